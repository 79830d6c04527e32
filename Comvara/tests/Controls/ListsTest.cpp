/*
 * Checks the channel, bouquet, mode and EPG controls against the small model in ControlsFixture,
 * using real Qt widgets. The fixture creates the four controls as children of a Panel, which logs
 * the notifications they send. Tests fill the controls with SetData, select through their methods
 * or window messages, or send synthetic mouse events, and then compare indices, item pointers and
 * logs. Drags end in a list class that captures the packed bytes, which are then unpacked and
 * compared with the event that was sent.
 */
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QMimeData>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>

#include <cstring>
#include <memory>
#include <vector>

#include "ComboBouquest.h"
#include "ComboBoxDboxDisplay.h"
#include "ControlsFixture.h"
#include "DragDropObject.h"
#include "FenestroModule.h"
#include "GlobalMemory.h"
#include "GuiTestEnv.h"
#include "ListBoxChannels.h"
#include "ListBoxEPG.h"
#include "NuvGradientHeaderStatic.h"
#include "SysColor.h"

namespace {

const UINT kBouquetCombo = 4047, kModeCombo = 4054, kChannelList = 4048, kEPGList = 4049;

// The panel that owns the controls: notes the combo choices and the drag flags it is told.
class Panel : public CWnd {
public:
    std::vector<UINT> choices;
    // The first value is 1 when a drag begins and 0 when it has ended; the second is the window of
    // the list it came from.
    std::vector<std::pair<WPARAM, HWND>> dragFlags;

    BOOL Open() { return CreateEx(0, nullptr, u"Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 640, 420), nullptr, 0); }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnBouquetChosen() { choices.push_back(kBouquetCombo); }
    afx_msg void OnModeChosen() { choices.push_back(kModeCombo); }
    afx_msg LRESULT OnDragging(WPARAM wParam, LPARAM lParam)
    {
        dragFlags.emplace_back(wParam, reinterpret_cast<HWND>(lParam));
        return 0;
    }
};

// WM_DRAGING is a registered message whose number is known only at run time, so it needs
// ON_REGISTERED_MESSAGE rather than an entry with a constant.
BEGIN_MESSAGE_MAP(Panel, CWnd)
ON_CBN_SELCHANGE(kBouquetCombo, OnBouquetChosen)
ON_CBN_SELCHANGE(kModeCombo, OnModeChosen)
ON_REGISTERED_MESSAGE(WM_DRAGING, OnDragging)
END_MESSAGE_MAP()

// The EPG list with the drag's modal loop replaced: it keeps what a drop target would get.
class RecordingEPGList : public CListBoxEPG {
public:
    std::vector<std::vector<BYTE>> drags;

protected:
    // Takes the place of the modal loop, which would wait for real mouse input. Returning a copy
    // effect lets the caller carry on as after an accepted drop.
    DROPEFFECT DoDragDrop(const std::vector<BYTE>& data) override
    {
        drags.push_back(data);
        return DROPEFFECT_COPY;
    }
};

// Answers the list's question whether a drag may start; a test changes allowed between two
// gestures to get the other answer.
class Check : public IBGDragAllowed {
public:
    BOOL allowed = TRUE;
    BOOL IsDragAllowed() override { return allowed; }
};

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The user interface has to be initialised before the first window is created. The
        // controls need an open panel as their parent, and a failed ASSERT here keeps the test
        // body from running at all.
        AfxUiInitialize();
        ASSERT_TRUE(panel.Open());
        ASSERT_TRUE(modeCombo.Create(WS_CHILD | WS_VISIBLE, CRect(8, 30, 200, 54), &panel, kModeCombo));
        ASSERT_TRUE(bouquetCombo.Create(WS_CHILD | WS_VISIBLE, CRect(8, 84, 200, 108), &panel, kBouquetCombo));
        ASSERT_TRUE(channels.Create(WS_CHILD | WS_VISIBLE, CRect(8, 138, 200, 410), &panel, kChannelList));
        ASSERT_TRUE(epg.Create(WS_CHILD | WS_VISIBLE, CRect(210, 30, 630, 410), &panel, kEPGList));
    }
    // A scroll area gets its mouse input through the viewport, so events are sent there and
    // positions are relative to it. The cast is unchecked: pass only the lists, not the combos.
    QWidget* Viewport(CWnd& list) { return static_cast<QAbstractScrollArea*>(list.GetWidget())->viewport(); }
    QPoint ItemCentre(CBGListBox& list, int index)
    {
        CRect rc;
        list.GetItemRect(index, &rc);
        return QPoint(rc.CenterPoint().x, rc.CenterPoint().y);
    }
    void Mouse(CWnd& list, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        // Qt separates the button that caused an event from the buttons held during it. A move has
        // no causing button, so only the held buttons tell a drag from plain hovering.
        QMouseEvent e(type, QPointF(at), Viewport(list)->mapToGlobal(QPointF(at)), type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(Viewport(list), &e);
    }
    // Presses on the item and moves the mouse away with the button held, as a drag begins.
    void DragItem(int index)
    {
        const QPoint from = ItemCentre(epg, index);
        Mouse(epg, QEvent::MouseButtonPress, from, Qt::LeftButton);
        // Twice Qt's start distance is clearly past the threshold: with a distance of 10 pixels
        // the mouse moves 20. The release that follows ends the gesture, so the next call begins
        // with no button held.
        Mouse(epg, QEvent::MouseMove, from + QPoint(0, 2 * QApplication::startDragDistance()), Qt::LeftButton);
        Mouse(epg, QEvent::MouseButtonRelease, from, Qt::NoButton);
    }

    // Members are destroyed in reverse order, so the model and the panel, declared first, outlive
    // the controls that refer to them.
    ControlsFixture data;
    Panel panel;
    CComboBoxDboxDisplay modeCombo;
    CComboBouquest bouquetCombo;
    CListBoxChannels channels;
    RecordingEPGList epg;
};

}  // namespace

TEST_F(ControlsTest, ListsAndCombosFillFromTheModelAndSelectByTheirKeys)
{
    // SetData returns the number of rows and leaves nothing selected, even when the list is not
    // empty.
    EXPECT_EQ(bouquetCombo.SetData(&data.bouquets), 2);
    EXPECT_EQ(bouquetCombo.GetSelectedItem(), nullptr);
    EXPECT_EQ(bouquetCombo.GetLBText(1), CString(u"Nachrichten"));
    EXPECT_EQ(bouquetCombo.SetSelectedItem(data.news->GetID()), 1);
    EXPECT_EQ(bouquetCombo.GetSelectedItem(), data.news);
    // Bouquet ids are exact: another case is another bouquet.
    CString lower(data.news->GetID());
    lower.MakeLower();
    EXPECT_EQ(bouquetCombo.SetSelectedItem(lower), -1);
    EXPECT_EQ(bouquetCombo.GetSelectedItem(), nullptr);

    CChannelArray* chans = data.favourites->GetChannels();
    // The comment line is a row too, so row numbers equal array indices and all four entries are
    // counted.
    ASSERT_EQ(channels.SetData(chans), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(channels.GetItem(i), chans->GetAt(i)) << i;
        EXPECT_EQ(channels.GetText(i), CString(chans->GetAt(i)->GetName())) << i;
    }
    struct Case {
        const char16_t* id;
        int index;
    } cases[] = {
        {u"1:0:19:2B7A:3F3:1:C00000:0:0:0:", 3},
        {u"1:0:19:2b66:3f3:1:c00000:0:0:0:", 1},  // channel ids ignore case, as the arrays do
        {u"1:0:19:FFFF:3F3:1:C00000:0:0:0:", -1},
        {u"", -1},
    };
    for (const Case& c : cases) {
        // Row 0 is selected before each lookup, so an unknown or empty id has to clear the
        // selection; leaving the old row in place would fail the next check.
        channels.SetCurSel(0);
        EXPECT_EQ(channels.SetSelectedItem(c.id), c.index) << (&c - cases);
        EXPECT_EQ(channels.GetCurSel(), c.index);
        EXPECT_EQ(channels.GetSelectedItem(), c.index < 0 ? nullptr : chans->GetAt(c.index));
    }

    CEPGArray* events = data.first->GetEPGArray();
    ASSERT_EQ(epg.SetData(events), 4);
    EXPECT_EQ(epg.GetItem(3), events->GetAt(3));
    // Refilling with another array drops what was shown.
    EXPECT_EQ(channels.SetData(data.news->GetChannels()), 1);
    EXPECT_EQ(channels.GetItem(0), data.news->GetChannels()->GetAt(0));
    // A null array is a valid argument that empties the list, and the selected item is then null
    // as well.
    EXPECT_EQ(channels.SetData(nullptr), 0);
    EXPECT_EQ(epg.SetData(nullptr), 0);
    EXPECT_EQ(epg.GetSelectedItem(), nullptr);
}

// The favourite groups of a Fortis satellite share its index as their id: the group is chosen by
// its favourite index too, and an index none has, or none, takes the first of the id.
TEST_F(ControlsTest, AFortisGroupIsSelectedByItsFavouriteIndex)
{
    CBouquetArray groups;
    const char16_t* const favs[] = {u"0", u"1", u"3"};
    for (const char16_t* fav : favs) {
        auto* group = new CBouquet(u"1", fav);
        group->SetFavId(fav);
        groups.Add(group);
    }
    ASSERT_EQ(bouquetCombo.SetData(&groups), 3);
    const struct {
        const char16_t* fav;
        int index;
    } cases[] = {{u"3", 2}, {u"1", 1}, {u"7", 0}, {nullptr, 0}, {u"", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(bouquetCombo.SetSelectedItem(u"1", c.fav), c.index);
        // The combo and the array have to resolve a group alike, also in the fallback: favourite
        // index 7 belongs to no group, so both give the first one with id 1.
        EXPECT_EQ(groups.FindBouquet(u"1", c.fav), groups.GetAt(c.index));
    }
    // The groups are local to this test and go before the fixture's combo does, so the combo has
    // to drop its pointers to them here.
    bouquetCombo.SetData(nullptr);
}

TEST_F(ControlsTest, EPGSelectionByTimeIdAndSpan)
{
    epg.SetData(data.first->GetEPGArray());
    // Times are fractions of a day, so one second is 1/86400.
    const double second = 1.0 / 86400.0;
    // The expected row is the first event that ends after the given time. At 19:30 the event from
    // 18:00 is over, so row 1 is next; at exactly 20:15 row 1 has just ended and row 2 is taken.
    struct Case {
        const char* what;
        double time;
        int index;
    } byTime[] = {
        {"inside the first event", ControlsFixture::At(18, 30), 0},
        {"in the gap: the next to start", ControlsFixture::At(19, 30), 1},
        {"at an event's start: that event", ControlsFixture::At(20, 15), 2},
        {"a second before the end", ControlsFixture::At(21, 44, 59), 2},
        {"before the first one", ControlsFixture::At(6, 0), 0},
        {"after the last one ended", ControlsFixture::At(23, 0), -1},
    };
    for (const Case& c : byTime) {
        // Row 1 is selected beforehand, so the 23:00 case, later than the last end at 22:15,
        // proves that the selection is cleared.
        epg.SetCurSel(1);
        EXPECT_EQ(epg.SetSelectionTime(c.time, FALSE), c.index) << c.what;
        EXPECT_EQ(epg.GetCurSel(), c.index) << c.what;
    }

    // Both the id and the start have to match. The start is compared with a tolerance, since times
    // are floating-point values: 0.4 seconds off still matches, a full minute does not.
    struct IdCase {
        const char* what;
        const char16_t* id;
        double start;
        int index;
    } byId[] = {
        {"id and start", u"5003", ControlsFixture::At(20, 15), 2},
        {"start off by less than half a second", u"5003", ControlsFixture::At(20, 15) + 0.4 * second, 2},
        {"start off by a minute", u"5003", ControlsFixture::At(20, 16), -1},
        {"another event's start", u"5003", ControlsFixture::At(20, 0), -1},
        {"unknown id", u"9999", ControlsFixture::At(20, 15), -1},
    };
    for (const IdCase& c : byId) {
        epg.SetCurSel(0);
        EXPECT_EQ(epg.SetSelectedItem(c.id, c.start), c.index) << c.what;
        EXPECT_EQ(epg.GetCurSel(), c.index) << c.what;
    }
    // This overload finds an event by start and duration, without an id: 30 minutes from 21:45 is
    // row 3, while 31 minutes matches nothing.
    EXPECT_EQ(epg.SetSelectedItem(ControlsFixture::At(21, 45), ControlsFixture::Minutes(30)), 3);
    EXPECT_EQ(epg.GetSelectedItem(), data.first->GetEPGArray()->GetAt(3));
    EXPECT_EQ(epg.SetSelectedItem(ControlsFixture::At(21, 45), ControlsFixture::Minutes(31)), -1);

    // Without a receiver time the PC's clock decides.
    CEPGArray now;
    // Both events are placed relative to the present, so the result does not depend on the time of
    // day: the first ended an hour ago, the second began 10 minutes ago and has 50 left.
    const double pcNow = COleDateTime::GetCurrentTime().m_dt;
    now.Add(new CEPG(u"1", pcNow - ControlsFixture::Minutes(120), ControlsFixture::Minutes(60), u"Vorher", u""));
    now.Add(new CEPG(u"2", pcNow - ControlsFixture::Minutes(10), ControlsFixture::Minutes(60), u"Jetzt", u""));
    epg.SetData(&now);
    EXPECT_EQ(epg.SetSelectionTime(0, TRUE), 1);
}

TEST_F(ControlsTest, ModeComboShowsTVRadioOrNothing)
{
    ASSERT_EQ(modeCombo.GetCount(), 2);
    // A mode other than 0 or 1 shows no item and reads back as -1. The last case repeats mode 0 to
    // prove that the combo recovers from the empty state.
    struct Case {
        int mode;
        int shown;
    } cases[] = {{0, 0}, {1, 1}, {2, -1}, {-1, -1}, {0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(modeCombo.SetDisplayMode(c.mode), c.shown) << c.mode;
        EXPECT_EQ(modeCombo.GetDisplayMode(), c.shown) << c.mode;
    }
}

TEST_F(ControlsTest, OnlyTheUsersChoiceNotifiesTheParent)
{
    bouquetCombo.SetData(&data.bouquets);
    bouquetCombo.SetSelectedItem(data.news->GetID());
    modeCombo.SetDisplayMode(1);
    // Selections made by the program stay silent; otherwise a panel that sets its own combos would
    // react to itself.
    EXPECT_TRUE(panel.choices.empty());

    auto* box = qobject_cast<QComboBox*>(bouquetCombo.GetWidget());
    ASSERT_NE(box, nullptr);
    // Qt emits activated only for a user's action and not for setCurrentIndex, so the test does
    // both steps itself.
    box->setCurrentIndex(0);
    emit box->activated(0);  // what the combo reports when the user picks an item
    auto* modes = qobject_cast<QComboBox*>(modeCombo.GetWidget());
    modes->setCurrentIndex(0);
    emit modes->activated(0);
    EXPECT_EQ(panel.choices, (std::vector<UINT>{kBouquetCombo, kModeCombo}));
    EXPECT_EQ(bouquetCombo.GetSelectedItem(), data.favourites);
}

TEST_F(ControlsTest, DraggedEventRebuildsAsAnEqualEPG)
{
    Check check;
    epg.SetCheckDragAllowed(&check);
    CEPGArray* events = data.first->GetEPGArray();
    // Quotes, an ampersand and an umlaut would reveal text that is cut or altered when it is
    // packed and unpacked.
    events->GetAt(1)->SetDetails(u"Mit Gebärdensprache \"live\" & Wetter");
    epg.SetData(events);

    DragItem(1);
    ASSERT_EQ(epg.drags.size(), 1u);
    // The parent hears of the drag before and after it, with the list as the window.
    EXPECT_EQ(panel.dragFlags, (std::vector<std::pair<WPARAM, HWND>>{{1, epg.m_hWnd}, {0, epg.m_hWnd}}));

    // What a drop target gets: a global block with the packed event.
    const std::vector<BYTE>& bytes = epg.drags[0];
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes.size());
    ASSERT_NE(block, nullptr);
    std::memcpy(block, bytes.data(), bytes.size());  // fixed blocks: the handle is the address
    std::unique_ptr<CObject> rebuilt(CDragDropObject::DeserializeDragAndDrop(block, TRUE));
    // The block is freed before the object is examined, so the comparisons below need an object
    // that holds its own copies of the data.
    GlobalFree(block);
    ASSERT_NE(rebuilt, nullptr);
    // This check is what allows the unchecked cast to CEPG below.
    ASSERT_TRUE(rebuilt->IsKindOf(RUNTIME_CLASS(CEPG)));
    const CEPG& got = *static_cast<CEPG*>(rebuilt.get());
    const CEPG& sent = *events->GetAt(1);
    EXPECT_EQ(CString(got.GetID()), CString(sent.GetID()));
    EXPECT_EQ(CString(got.GetTitle()), CString(sent.GetTitle()));
    EXPECT_EQ(CString(got.GetDetails()), CString(sent.GetDetails()));
    EXPECT_DOUBLE_EQ(got.GetTime(), sent.GetTime());
    EXPECT_DOUBLE_EQ(got.GetDuration(), sent.GetDuration());
    EXPECT_EQ(got.IsMarked(), sent.IsMarked());

    // Between Qt windows the same bytes travel under the format's MIME type.
    std::unique_ptr<QMimeData> mime(CListBoxEPG::CreateDragData(bytes));
    const QByteArray carried = mime->data(QString::fromUtf16(CListBoxEPG::GetClipboardMimeType().GetString()));
    EXPECT_EQ(std::vector<BYTE>(carried.begin(), carried.end()), bytes);
    EXPECT_TRUE(QString::fromUtf16(CListBoxEPG::GetClipboardMimeType().GetString())
                    .contains(QString::fromUtf16(CListBoxEPG::GetClipboardFormatGUID())));

    // The running event keeps its mark on the way (the drop side refuses marked events).
    DragItem(2);
    // The first drag is still recorded, so this one is the second entry.
    ASSERT_EQ(epg.drags.size(), 2u);
    // This overload takes an address and a length, so no global block is needed.
    std::unique_ptr<CObject> running(CDragDropObject::DeserializeDragAndDrop(epg.drags[1].data(), epg.drags[1].size(), TRUE));
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(static_cast<CEPG*>(running.get())->IsMarked());
    EXPECT_EQ(CString(static_cast<CEPG*>(running.get())->GetID()), CString(u"5003"));
}

TEST_F(ControlsTest, NoDragWithoutTheChecksConsent)
{
    epg.SetData(data.first->GetEPGArray());
    // No check installed: no drag, as the list box decides.
    DragItem(0);
    Check check;
    check.allowed = FALSE;
    epg.SetCheckDragAllowed(&check);
    DragItem(0);
    EXPECT_TRUE(epg.drags.empty());
    // A refused drag must not be announced either: the parent would get a 1 for something that
    // never starts.
    EXPECT_TRUE(panel.dragFlags.empty());
    // A move without the button held starts nothing either.
    check.allowed = TRUE;
    const QPoint from = ItemCentre(epg, 0);
    Mouse(epg, QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(epg, QEvent::MouseButtonRelease, from, Qt::NoButton);
    // The check consents by now and the button has been released, so only the missing button can
    // hold this drag back.
    Mouse(epg, QEvent::MouseMove, from + QPoint(0, 40), Qt::NoButton);
    EXPECT_TRUE(epg.drags.empty());
}

TEST_F(ControlsTest, PanelScreenshot)
{
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), face = GetSysColor(COLOR_BTNFACE);
    CNuvGradientHeaderStatic modeHeading(shadow, face), bouquetHeading(shadow, face), channelHeading(shadow, face), epgHeading(shadow, face);
    ASSERT_TRUE(modeHeading.Create(u"Box mode", WS_CHILD | WS_VISIBLE, CRect(8, 8, 200, 26), &panel, 4055));
    ASSERT_TRUE(bouquetHeading.Create(u"Bouquets", WS_CHILD | WS_VISIBLE, CRect(8, 62, 200, 80), &panel, 4050));
    ASSERT_TRUE(channelHeading.Create(u"Channel", WS_CHILD | WS_VISIBLE, CRect(8, 116, 200, 134), &panel, 4051));
    // MoveWindow takes a width and a height where CRect takes right and bottom: 210 plus 420 is
    // 630 and 30 plus 380 is 410, the same rectangle as in SetUp.
    epg.MoveWindow(210, 30, 420, 380);
    ASSERT_TRUE(epgHeading.Create(u"EPG", WS_CHILD | WS_VISIBLE, CRect(210, 8, 630, 26), &panel, 4052));
    modeCombo.SetDisplayMode(0);
    bouquetCombo.SetData(&data.bouquets);
    bouquetCombo.SetSelectedItem(data.favourites->GetID());
    channels.SetData(data.favourites->GetChannels());
    channels.SetSelectedItem(u"1:0:19:2B66:3F3:1:C00000:0:0:0:");
    epg.SetData(data.first->GetEPGArray());
    // 20:05 lies within the event from 20:00 to 20:15, so the picture shows row 1 selected.
    epg.SetSelectionTime(ControlsFixture::At(20, 5), FALSE);
    // Pending paint and layout events have to run before the panel is captured.
    AfxPumpMessages(50);
    const std::string path = SaveScreenshot(panel.GetWidget(), "Comvara_controls_panel");

    QImage img(QString::fromStdString(path));
    ASSERT_FALSE(img.isNull());
    // The heading runs from the shadow colour at its left to the face colour at its right.
    const QColor left = img.pixelColor(9, 24), right = img.pixelColor(198, 24);
    // Both samples lie in the top left heading, which spans x 8 to 200 and y 8 to 26, close to its
    // two ends. The tolerance of 12 allows for the gradient having moved on a little at those
    // points.
    EXPECT_NEAR(left.red(), GetRValue(shadow), 12);
    EXPECT_NEAR(right.red(), GetRValue(face), 12);
}

TEST_F(ControlsTest, CombosAnswerTheirMessagesAndListRowsFollowTheFont)
{
    bouquetCombo.SetData(&data.bouquets);
    // The messages have to act on the same state as the methods: a row selected by message is the
    // one GetSelectedItem returns, and the item data is the bouquet pointer itself.
    EXPECT_EQ(bouquetCombo.SendMessage(CB_SETMINVISIBLE, 15), 1);
    EXPECT_EQ(qobject_cast<QComboBox*>(bouquetCombo.GetWidget())->maxVisibleItems(), 15);
    EXPECT_EQ(bouquetCombo.SendMessage(CB_SETCURSEL, 1), 1);
    EXPECT_EQ(bouquetCombo.GetSelectedItem(), data.news);
    EXPECT_EQ(bouquetCombo.SendMessage(CB_GETITEMDATA, 0), reinterpret_cast<LRESULT>(data.favourites));
    EXPECT_EQ(bouquetCombo.SendMessage(CB_RESETCONTENT), 0);
    EXPECT_EQ(bouquetCombo.SendMessage(CB_GETCOUNT), 0);
    EXPECT_EQ(bouquetCombo.GetSelectedItem(), nullptr);

    // Rows: one line per channel, two per event, also for a list made without the class's Create.
    CListBoxEPG plain;
    ASSERT_TRUE(plain.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWVARIABLE, CRect(0, 0, 200, 200), &panel, 4999));
    plain.SetData(data.first->GetEPGArray());
    channels.SetData(data.favourites->GetChannels());
    CRect row, line;
    ASSERT_NE(plain.GetItemRect(0, &row), LB_ERR);
    ASSERT_NE(channels.GetItemRect(0, &line), LB_ERR);
    // The channel list's font serves as the measure for both lists: at a height of 16 pixels a
    // channel row needs at least 16 and an event row at least 32.
    const int fontHeight = QFontMetrics(channels.GetWidget()->font()).height();
    EXPECT_GE(line.Height(), fontHeight);
    EXPECT_GE(row.Height(), 2 * fontHeight);
    channels.SetFontHeight(2.0f, FALSE, TRUE);
    // The rectangle is read again because the earlier one was measured with the smaller font.
    ASSERT_NE(channels.GetItemRect(0, &line), LB_ERR);
    EXPECT_GE(line.Height(), QFontMetrics(channels.GetWidget()->font()).height());
    // Proves that the font really grew; without it the row check above would also pass with an
    // unchanged font.
    EXPECT_GT(QFontMetrics(channels.GetWidget()->font()).height(), fontHeight);
}
