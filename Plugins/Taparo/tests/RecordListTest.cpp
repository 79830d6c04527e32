// The record list box on its own: the card's texts and logo geometry, the selection operations,
// Delete and double click, the notifications, and the drop side of the EPG list's drag (the drag
// itself started with the mouse in a real EPG list, its data handed over as Qt's drag events).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>

#include "Channel.h"
#include "RecordCardText.h"
#include "CoreTools.h"
#include "DragDropObject.h"
#include "GuiTestEnv.h"
#include "ListBoxEPG.h"
#include "ListBoxRecInfo.h"
#include "OleDateTime.h"
#include "Resources.h"
#include "Wnd.h"

#ifndef MAKELPARAM
// Low word is l and high word is h: MAKELPARAM(410, 60) is 60 * 65536 + 410 = 3932570. The WORD
// casts cut each coordinate to 16 bits, so a negative x cannot spill into y.
#define MAKELPARAM(l, h) \
    static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(l) | (static_cast<DWORD>(static_cast<WORD>(h)) << 16)))
#endif

namespace {

// The owner takes WM_NOTIFY from this id only, so notifications of the EPG list, a child of the
// same owner, never enter its notes.
constexpr UINT kRecordList = 4063;
constexpr UINT kEPGList = 4049;

// The list's parent: keeps the commands, notifications and drops it gets.
class Owner : public CWnd {
public:
    std::vector<UINT> commands;
    std::vector<RECINFO_NOTIFY> notes;
    // Pointers as they came in lParam, not copies: read them while the list that holds the dropped
    // event is alive.
    std::vector<const CEPG*> drops;

    // Records first, then passes every message on to CWnd, so the window's normal handling stays
    // in place.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Only the low word is the command id; a notification code in the high word would spoil
        // the comparison with 4045 and 4046.
        if (message == WM_COMMAND) commands.push_back(static_cast<UINT>(LOWORD(wParam)));
        if (message == WM_NOTIFY && lParam) {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            // The cast to the larger struct is valid only for the record list's own notifications,
            // hence the id check before it. The struct is copied, as the sender's need not outlive
            // the message.
            if (hdr->idFrom == kRecordList) notes.push_back(*reinterpret_cast<const RECINFO_NOTIFY*>(lParam));
        }
        if (message == WM_LISTBOXRECINFO_ONDROP) drops.push_back(reinterpret_cast<const CEPG*>(lParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Keeps the drag gate open, so that a drag refused in the test is refused because of the event
// itself.
class AllowAll : public IBGDragAllowed {
public:
    BOOL IsDragAllowed() override { return TRUE; }
};

// The EPG list whose drag runs over the record list: the packed event enters, moves over and is
// dropped on the record list's items as Qt delivers a drag.
class DraggingEPGList : public CListBoxEPG {
public:
    // Must be set before the first drag: DoDragDrop uses it without a check.
    CListBoxRecInfo* target = nullptr;

protected:
    // Stands in for the blocking drag loop: all three events go out through sendEvent, so the drop
    // has been handled when this returns. The result is a copy only if both the enter and the drop
    // were accepted.
    DROPEFFECT DoDragDrop(const std::vector<BYTE>& data) override
    {
        // The three Qt events only point to this data, so it has to live until the drop has been
        // handled.
        std::unique_ptr<QMimeData> mime(CreateDragData(data));
        // A Qt scroll area receives mouse and drag events on its viewport, and the positions below
        // are in viewport coordinates.
        QWidget* vp = static_cast<QAbstractScrollArea*>(target->GetWidget())->viewport();
        const QPoint at(20, 20);
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &enter);
        // Qt sends no move or drop to a widget that refused the enter, so the sequence ends here
        // too.
        if (!enter.isAccepted()) return DROPEFFECT_NONE;
        QDragMoveEvent move(at + QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &drop);
        return drop.isAccepted() ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    }
};

// Makes a heap record that the caller takes over: one test wraps it in a unique_ptr, the others
// add it to the records array.
CRecordInfo* NewRecord(LPCTSTR channelID, double start, LPCTSTR title)
{
    auto* r = new CRecordInfo();
    r->SetChannelID(channelID);
    r->SetChannelName(u"Kanal Eins HD");
    r->SetTitle(title);
    r->SetStartTime(start);
    // Times and durations are in days, so 1.0 / 24 is 60 minutes, the base of the 75 minutes
    // expected with corrections.
    r->SetDuration(1.0 / 24);
    return r;
}

class RecordList : public ::testing::Test {
protected:
    // The module's resources and the language are set before any window exists. The expected
    // texts, such as "Duration: 75 Minute(s)", need English (1033). A failed ASSERT here makes
    // gtest skip the test body.
    void SetUp() override
    {
        AfxUiInitialize();
        AfxSetResourceHandle(ThisModuleResourceHandle());
        SetUILanguageForTesting(1033);
        ASSERT_TRUE(
            owner.CreateEx(0, nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 700, 500), nullptr, 0));
        list = std::make_unique<CListBoxRecInfo>();
        ASSERT_TRUE(list->Create(WS_VISIBLE, CRect(350, 10, 690, 490), &owner, kRecordList));
        // A date as a count of days: 20:15 is the fraction 1215 / 1440 = 0.84375. The tests add
        // seconds as n / 86400 and minutes as n / 1440.
        start = COleDateTime(2026, 12, 14, 20, 15, 0).m_dt;
    }
    // The child list goes while its parent window still exists, then the owner's window is
    // destroyed.
    void TearDown() override
    {
        list.reset();
        owner.DestroyWindow();
        SetUILanguageForTesting(0);
    }
    // Sends a left button event straight to the list's viewport. Qt reports the buttons still held
    // after the event, so a release carries NoButton while a press carries the left one.
    void Mouse(QEvent::Type type, QPoint at)
    {
        QWidget* vp = static_cast<QAbstractScrollArea*>(list->GetWidget())->viewport();
        QMouseEvent e(type, QPointF(at), vp->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }

    Owner owner;
    std::unique_ptr<CListBoxRecInfo> list;
    CRecordInfoArray records;
    double start = 0;
};

}  // namespace

TEST(RecordListCard, LogoKeysAndLogoPlaces)
{
    // The colons become underscores and the trailing one disappears. The id below without colons
    // is cut to its last nine characters, "15-abcdef", and a shorter or empty one stays as it is.
    EXPECT_EQ(CListBoxRecInfo::GetLogoKey(u"1:0:19:EF10:421:1:C00082:0:0:0:"),
              CString(u"1_0_19_EF10_421_1_C00082_0_0_0"));
    EXPECT_EQ(CListBoxRecInfo::GetLogoKey(u"channel-0815-abcdef"), CString(u"815-abcdef").Right(9));
    EXPECT_EQ(CListBoxRecInfo::GetLogoKey(u"short"), CString(u"short"));
    EXPECT_EQ(CListBoxRecInfo::GetLogoKey(u""), CString());

    struct Case {
        CSize image;
        int line;
        CRect expected;
    };
    // The logo takes the line's height and keeps its proportions until it gets too wide. In the
    // second case 75 x 25 leaves 5 of 30 pixels, and half of that, rounded down, is the offset of
    // 2.
    const Case cases[] = {
        {CSize(200, 120), 24, CRect(10, 100, 50, 124)},  // 40 x 24 at the line's top
        {CSize(300, 100), 30, CRect(10, 102, 85, 127)},  // 90 wide: 75 x 25, two pixels down
        {CSize(100, 100), 30, CRect(10, 100, 40, 130)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.cx);
        EXPECT_EQ(CListBoxRecInfo::GetLogoRect(c.image, CRect(10, 100, 300, 100 + c.line), c.line), c.expected);
    }
}

TEST_F(RecordList, CardTextsLengthCorrectionsAndPeriod)
{
    std::unique_ptr<CRecordInfo> r(NewRecord(u"1:0:1:0:0:0:0:0:0:0:", start, u"Tatort"));
    // Corrections are minutes, a negative start meaning earlier: 60 + 5 + 10 gives the 75 minutes
    // below.
    r->SetKorrekturStart(-5);
    r->SetKorrekturEnd(10);
    r->SetPeriod(CRecordInfo::periodMonthly);
    r->SetAudioRecord(3);
    r->SetBlockBuster(2);
    r->SetShutdownBox(TRUE);
    // Six detail lines; with the channel and title lines they make up the eight that the row
    // height is checked for.
    CString lines[6];
    list->BuildDetailLines(*r, lines);
    EXPECT_TRUE(lines[0].Right(9) == CString(u"(monthly)")) << QString::fromUtf16(lines[0].GetString()).toStdString();
    EXPECT_EQ(lines[1], CString(u"Duration: 75 Minute(s)"));
    EXPECT_EQ(lines[2], CString(u"Audio: All"));
    EXPECT_EQ(lines[3], CString(u"Record correction: Start -5 Min. Finish 10 Min."));
    EXPECT_EQ(lines[4], CString(u"Blockbuster Feature: splitt on format change"));
    EXPECT_EQ(lines[5], CString(u"Shutdown: PC=no, Box=yes"));
    // A one-off entry ends its time line with the blank; unknown choices leave their lines empty.
    r->SetPeriod(CRecordInfo::periodOnce);
    // One value above the known choices and one below them, so both ends of the range are covered.
    r->SetAudioRecord(7);
    r->SetBlockBuster(-1);
    list->BuildDetailLines(*r, lines);
    EXPECT_EQ(lines[0].Right(1), CString(u" "));
    EXPECT_TRUE(lines[2].IsEmpty());
    EXPECT_TRUE(lines[4].IsEmpty());
    // The start and end shown are the corrected ones.
    EXPECT_EQ(lines[0].Left(lines[0].Find(u" - ")), CCoreTools::GetFormatedDateTimeString(start - 5.0 / 1440, 2));

    // The row holds the eight lines.
    UINT cx = 0, cy = 0;
    list->MeasureItem(cx, cy);
    // A lower bound of 8 pixels for each of the 8 lines, 64 in all, which does not tie the test to
    // a font size.
    EXPECT_GT(cy, 8u * 8u);
    EXPECT_GT(cx, 2u);
}

TEST_F(RecordList, SelectionOperations)
{
    records.Add(NewRecord(u"A", start, u"first"));
    records.Add(NewRecord(u"B", start, u"other channel"));
    // 0.4 s away still counts as the same start, 1 s away does not. With channel A, records 0 and
    // 2 therefore match, and 2 is the expected result.
    records.Add(NewRecord(u"A", start + 0.4 / 86400, u"same second"));
    records.Add(NewRecord(u"A", start + 1.0 / 86400, u"a second later"));
    list->FillRecordList(&records);
    ASSERT_EQ(list->GetCount(), 4);
    EXPECT_EQ(list->SelectRecordByStart(start, u"A"), 2);  // the last match stays selected
    EXPECT_EQ(list->GetCurSel(), 2);
    EXPECT_EQ(list->SelectRecordByStart(start, u"a"), -1);  // channel ids compare exactly
    // A null channel id clears the selection, which the next checks rely on.
    list->SelectRecordByStart(start, nullptr);
    EXPECT_EQ(list->GetCurSel(), -1);

    CRecordInfo out;
    EXPECT_EQ(list->GetSelectedRecord(out), 0);
    EXPECT_TRUE(out.IsInvalid());
    EXPECT_EQ(list->SelectRecord(records.GetAt(3)), 3);
    EXPECT_EQ(list->GetSelectedRecord(out), 1);
    EXPECT_EQ(out.GetTitel(), CString(u"a second later"));
    // The list hands back the very pointer held in the array, whereas GetSelectedRecord fills the
    // caller's own object.
    EXPECT_EQ(list->GetSelectedRecordPtr(), records.GetAt(3));
    CRecordInfo stranger;
    EXPECT_EQ(list->SelectRecord(&stranger), -1);
    list->SelectRecord(nullptr);
    EXPECT_EQ(list->GetCurSel(), -1);

    list->ClearRecordList();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetRecord(0), nullptr);
    list->FillRecordList(nullptr);
    EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(RecordList, DeleteAndDoubleClickSendTheirCommandsOnlyWithASelection)
{
    records.Add(NewRecord(u"A", start, u"first"));
    list->FillRecordList(&records);
    // Cleared explicitly, so the test does not depend on what selection filling the list leaves.
    list->SetCurSel(-1);
    list->SendMessage(WM_KEYDOWN, VK_DELETE);
    list->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(400, 400));
    EXPECT_TRUE(owner.commands.empty());
    list->SetCurSel(0);
    list->SendMessage(WM_KEYDOWN, VK_DELETE);
    list->SendMessage(WM_KEYDOWN, 'A');
    list->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10));
    // The exact vector also proves that the 'A' key sent nothing: 4045 comes from Delete, 4046
    // from the double click.
    EXPECT_EQ(owner.commands, (std::vector<UINT>{4045, 4046}));
}

TEST_F(RecordList, ClicksAndContextMenusNotifyTheParent)
{
    records.Add(NewRecord(u"A", start, u"first"));
    list->FillRecordList(&records);
    Mouse(QEvent::MouseButtonPress, QPoint(30, 12));
    Mouse(QEvent::MouseButtonRelease, QPoint(30, 12));
    list->SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(410, 60));
    // Press and release together give one note, the context menu the second. The ASSERT guards the
    // indexing below.
    ASSERT_EQ(owner.notes.size(), 2u);
    EXPECT_EQ(owner.notes[0].hdr.code, 0x201u);
    EXPECT_EQ(owner.notes[0].hdr.hwndFrom, list->GetSafeHwnd());
    EXPECT_EQ(owner.notes[0].x, 30);
    EXPECT_EQ(owner.notes[0].y, 12);
    EXPECT_EQ(owner.notes[1].hdr.code, 0x7Bu);
    EXPECT_EQ(owner.notes[1].x, 410);
    EXPECT_EQ(owner.notes[1].y, 60);
    EXPECT_EQ(owner.notes[1].nReserved1, 0);
}

TEST_F(RecordList, AnEventDraggedWithTheMouseFromTheEPGListArrivesEqual)
{
    DraggingEPGList epgList;
    AllowAll allow;
    epgList.target = list.get();
    epgList.SetCheckDragAllowed(&allow);
    ASSERT_TRUE(epgList.Create(WS_VISIBLE, CRect(10, 10, 340, 490), &owner, kEPGList));
    CEPGArray events;
    events.Add(new CEPG(u"30000", start, 1.0 / 24, u"Nachrichten", u"Folge 1"));
    events.Add(new CEPG(u"30001", start + 1.0 / 24, 1.0 / 48, u"Wetter", u""));
    events.GetAt(0)->SetMarked(TRUE);
    epgList.SetData(&events);

    QWidget* vp = static_cast<QAbstractScrollArea*>(epgList.GetWidget())->viewport();
    // Presses at the item's centre, moves down three times Qt's drag threshold (30 pixels for a
    // distance of 10) and releases. In the move event the button is NoButton, as none changed,
    // while the left one is still held.
    auto drag = [&](int index) {
        CRect rc;
        epgList.GetItemRect(index, &rc);
        const QPoint from(rc.CenterPoint().x, rc.CenterPoint().y);
        const QPoint to = from + QPoint(0, 3 * QApplication::startDragDistance());
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), vp->mapToGlobal(QPointF(from)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), vp->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), vp->mapToGlobal(QPointF(to)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &release);
        // The drop reaches the owner as a posted message, so it is seen only once the queue is
        // pumped.
        AfxPumpMessages(20);
    };
    drag(1);
    ASSERT_EQ(owner.drops.size(), 1u);
    // The message carries the address of the list's own dropped event, so the fields below are
    // read from the list, not from the source array.
    ASSERT_EQ(owner.drops[0], &list->GetDroppedEPG());
    const CEPG& dropped = *owner.drops[0];
    EXPECT_EQ(CString(dropped.GetID()), CString(u"30001"));
    EXPECT_EQ(CString(dropped.GetTitle()), CString(u"Wetter"));
    EXPECT_DOUBLE_EQ(dropped.GetTime(), events.GetAt(1)->GetTime());
    EXPECT_DOUBLE_EQ(dropped.GetDuration(), events.GetAt(1)->GetDuration());

    // The running (marked) event is refused: nothing is posted.
    drag(0);
    // The count is cumulative: the 1 is still the first drag's drop.
    EXPECT_EQ(owner.drops.size(), 1u);
    // events is declared after epgList and so is destroyed first; the list must let go of it
    // before that.
    epgList.SetData(nullptr);
}

TEST_F(RecordList, ADropOfAnythingElseIsRefused)
{
    QMimeData foreign;
    foreign.setText(u"Tatort"_qs);
    EXPECT_EQ(list->OnDragEnter(&foreign), DROPEFFECT_NONE);
    EXPECT_FALSE(list->OnDrop(&foreign));
    // The right format, but a channel inside, or bytes that are no packed object.
    CChannel channel(u"B", u"1:0:1", u"Kanal", u"", COleDateTime(), 0, 0, 0);
    std::unique_ptr<QMimeData> channelData(
        CListBoxEPG::CreateDragData(CDragDropObject::SerializeDragAndDrop(&channel)));
    // Hovering is judged by the format alone, so a channel still gets the copy effect; only the
    // drop unpacks the bytes and refuses it.
    EXPECT_EQ(list->OnDragOver(channelData.get()), DROPEFFECT_COPY);
    EXPECT_FALSE(list->OnDrop(channelData.get()));
    const std::vector<BYTE> junk = {1, 2, 3, 4, 5};
    std::unique_ptr<QMimeData> junkData(CListBoxEPG::CreateDragData(junk));
    EXPECT_FALSE(list->OnDrop(junkData.get()));
    EXPECT_FALSE(list->OnDrop(nullptr));
    // Without pumping, a wrongly posted drop would still sit in the queue and the check below
    // would pass.
    AfxPumpMessages(20);
    EXPECT_TRUE(owner.drops.empty());
}

TEST_F(RecordList, PaintsItsCards)
{
    CRecordInfo* r = NewRecord(u"1:0:19:2B66:3F3:1:C00000:0:0:0:", start, u"Tatort & Co");
    r->SetKorrekturStart(-5);
    r->SetKorrekturEnd(10);
    records.Add(r);
    records.Add(NewRecord(u"X", start + 1, u"Zweite"));
    list->FillRecordList(&records);
    // One card selected and one not: CountCardText takes the background from the card itself, so
    // it works for both.
    list->SetCurSel(0);
    AfxPumpMessages(20);
    QImage shot = list->GetWidget()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The grab is in device pixels: a 340 wide widget grabbed 680 wide gives 2, by which all
    // logical positions are multiplied.
    const double scale = shot.width() / static_cast<double>(list->GetWidget()->width());
    // Each card carries its channel and title: the top third of its left half differs from the
    // card's own colour (which fills its empty right end) in a good share of its pixels.
    QWidget* viewport = static_cast<QAbstractScrollArea*>(list->GetWidget())->viewport();
    int lastBottom = 0;
    for (int i = 0; i < 2; ++i) {
        CRect item;
        ASSERT_NE(list->GetItemRect(i, &item), LB_ERR);
        // Item rectangles are relative to the viewport, but the grab shows the whole widget with
        // its frame, so the origin has to be shifted.
        const QPoint origin = viewport->mapTo(list->GetWidget(), QPoint(item.left, item.top));
        const CardTextPixels text = CountCardText(shot, origin, item.Width(), item.Height(), scale);
        EXPECT_GT(text.differing, text.needed) << "card " << i << " shows no text";
        lastBottom = origin.y() + item.Height();
    }
    // Below the cards nothing is drawn.
    const QRgb background = shot.pixel(QPoint(20, lastBottom + 20) * scale);
    int drawn = 0;
    // Compares 195 points of a row 10 pixels below the last card with a reference pixel another 10
    // further down.
    for (int x = 5; x < 200; ++x) drawn += shot.pixel(QPoint(x, lastBottom + 10) * scale) != background;
    EXPECT_EQ(drawn, 0);
    // The list holds pointers to these records, so it is emptied before the array is.
    list->ClearRecordList();
    records.RemoveAll();
}
