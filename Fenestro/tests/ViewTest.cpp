/*
 * Tests splitters, views, form views and popup windows below a plain host window. The splitter
 * tests plant or read back the stored value as raw bytes: row count, column count, then a pair of
 * current and minimum size for each column and after those for each row. The other tests grab a
 * view's picture, send a key to a list, or close a popup, and check what the view or form was
 * told. The fixture brings up the UI layer before it opens the host, and each test creates its
 * windows on that host.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <cstring>
#include <vector>

#include "CBGListBox.h"
#include "CBGPopupWindow.h"
#include "CBGSplitterWnd.h"
#include "CBGView.h"
#include "FenestroModule.h"
#include "GuiTestEnv.h"
#include "RegFile.h"
#include "TestRegistry.h"

namespace {

class Host : public CWnd {
public:
    BOOL Open() { return CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0); }
};

// A splitter of a plug-in, storing below the settings key.
class StoredSplitter : public CBGSplitterWnd {
public:
    // A member and not a constant, so that a test can change it; that has to happen before the
    // splitter is created.
    CString name = u"SETTINGS\\ChannelSplitter";
    LPCTSTR GetArchiveName() override { return name; }
};

// Builds the expected or planted bytes, four for each number: Ints({1, 2}) gives 01 00 00 00 02 00
// 00 00.
std::vector<BYTE> Ints(std::initializer_list<int32_t> values)
{
    std::vector<BYTE> out;
    for (int32_t v : values) {
        BYTE b[4];
        std::memcpy(b, &v, 4);  // little-endian, as the archive writes
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

// A value that cannot be opened gives an empty vector, just like a value of length zero, so
// callers cannot tell the two apart.
std::vector<BYTE> ReadValue(LPCTSTR name)
{
    CRegFile file;
    if (!file.Open(name, CRegFile::modeReadReg, nullptr)) return {};
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// ASSERT_TRUE needs a function returning void, and a failure leaves only this helper: the calling
// test runs on.
void WriteValue(LPCTSTR name, const std::vector<BYTE>& bytes)
{
    CRegFile file;
    ASSERT_TRUE(file.Open(name, CRegFile::modeWriteReg, nullptr));
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.Close();
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        ASSERT_TRUE(host.Open());
    }
    // Declared before host, so it is built first and destroyed last and is in place for the host's
    // whole life.
    TestRegistry registry;
    Host host;
};

}  // namespace

TEST_F(ViewTest, SplitterOfOneRowAndTwoColumnsStores32Bytes)
{
    StoredSplitter splitter;
    ASSERT_TRUE(splitter.CreateStatic(&host, 1, 2));
    EXPECT_FALSE(splitter.IsAutoSerializationFailed());  // a name exists (nothing stored yet)
    ASSERT_TRUE(splitter.CreateView(0, 0, RUNTIME_CLASS(CBGView), CSize(100, 100), nullptr));
    ASSERT_TRUE(splitter.CreateView(0, 1, RUNTIME_CLASS(CBGView), CSize(200, 100), nullptr));
    EXPECT_NE(splitter.GetPane(0, 1), nullptr);
    splitter.SetColumnInfo(0, 100, 20);
    splitter.SetColumnInfo(1, 200, 30);
    splitter.SetRowInfo(0, 250, 40);
    splitter.RecalcLayout();
    // Destroying the window is what writes the value, so it has to come before the read below.
    splitter.DestroyWindow();
    EXPECT_FALSE(splitter.IsAutoSerializationFailed());
    // One row and two columns, then the columns 100/20 and 200/30, then the row 250/40: eight
    // numbers of four bytes make the 32.
    EXPECT_EQ(ReadValue(u"SETTINGS\\ChannelSplitter"), Ints({1, 2, 100, 20, 200, 30, 250, 40}));

    // A new splitter takes the stored sizes as soon as it exists, before its panes.
    StoredSplitter again;
    ASSERT_TRUE(again.CreateStatic(&host, 1, 2));
    again.RecalcLayout();
    int cur = 0, min = 0;
    again.GetColumnInfo(1, cur, min);
    EXPECT_EQ(cur, 200);
    EXPECT_EQ(min, 30);
    again.GetRowInfo(0, cur, min);
    EXPECT_EQ(cur, 250);
    EXPECT_EQ(min, 40);
}

TEST_F(ViewTest, SplitterArchivesThatDoNotFit)
{
    // A pair counts only if it is complete: in the first case 200 has no minimum after it, so the
    // second column and the row stay at 0. In the second case the surplus pair 300/40 must be read
    // and skipped, or the row would get 300 instead of 250. The last two values are too short to
    // hold even the row count.
    struct Case {
        const char* what;
        std::vector<BYTE> stored;
        int col0, col1, row0;  // current sizes after loading (0: not applied)
    } cases[] = {
        {"truncated after the first column", Ints({1, 2, 100, 20, 200}), 100, 0, 0},
        {"a column more than the splitter has", Ints({1, 3, 100, 20, 200, 30, 300, 40, 250, 40}), 100, 200, 250},
        {"empty value", {}, 0, 0, 0},
        {"three bytes", {1, 0, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        WriteValue(u"SETTINGS\\ChannelSplitter", c.stored);
        StoredSplitter splitter;
        ASSERT_TRUE(splitter.CreateStatic(&host, 1, 2)) << c.what;
        // Contents that do not fit are no failure; the flag stays clear as long as the splitter
        // has an archive name.
        EXPECT_FALSE(splitter.IsAutoSerializationFailed()) << c.what;
        splitter.RecalcLayout();
        int cur = 0, min = 0;
        splitter.GetColumnInfo(0, cur, min);
        EXPECT_EQ(cur, c.col0) << c.what;
        splitter.GetColumnInfo(1, cur, min);
        EXPECT_EQ(cur, c.col1) << c.what;
        splitter.GetRowInfo(0, cur, min);
        EXPECT_EQ(cur, c.row0) << c.what;
    }
}

TEST_F(ViewTest, SplitterWithoutArchiveNameStoresNothing)
{
    StoredSplitter splitter;
    splitter.name = u"";
    ASSERT_TRUE(splitter.CreateStatic(&host, 2, 1));
    EXPECT_TRUE(splitter.IsAutoSerializationFailed());
    splitter.DestroyWindow();
    EXPECT_TRUE(splitter.IsAutoSerializationFailed());
    // An absent value reads as empty, so this holds if nothing was written under the name the
    // other tests use.
    EXPECT_TRUE(ReadValue(u"SETTINGS\\ChannelSplitter").empty());
}

namespace {
// A view that tells what it was given to draw on.
class ProbeView : public CBGView {
public:
    bool drewOnImage = false;
    int draws = 0;
    void OnDraw(CDC* pDC) override
    {
        ++draws;
        QPainter* p = pDC->GetPainter();
        // An image as paint device means that OnDraw was given the off-screen buffer and not the
        // window's own surface.
        drewOnImage = p && p->device()->devType() == QInternal::Image;
        pDC->FillSolidRect(CRect(0, 0, 400, 300), RGB(10, 120, 200));
    }
};
}  // namespace

TEST_F(ViewTest, ViewDrawsDoubleBufferedUnlessSwitchedOff)
{
    ProbeView view;
    ASSERT_TRUE(view.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 120, 80), &host, 1));
    EXPECT_TRUE(view.IsDoubleBuffered());
    // grab paints the widget at once, so OnDraw has run by the time it returns and no messages
    // need pumping.
    QImage img = view.GetWidget()->grab().toImage();
    EXPECT_GT(view.draws, 0);
    EXPECT_TRUE(view.drewOnImage);
    EXPECT_EQ(img.pixelColor(60, 40), QColor(10, 120, 200));
    // Switched off, OnDraw paints straight onto the window's surface (grab's pixmap here).
    view.EnableDoubleBuffered(FALSE);
    img = view.GetWidget()->grab().toImage();
    EXPECT_FALSE(view.drewOnImage);
    EXPECT_EQ(img.pixelColor(60, 40), QColor(10, 120, 200));
}

namespace {
// Shared by the message map and the list's creation; if the two differ, the notification finds no
// handler.
const UINT kFormListId = 300;

class ChannelForm : public CBGFormViewEx {
public:
    ChannelForm() : CBGFormViewEx(12345u) {}
    int notes = 0;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnItemSelected(NMHDR*, LRESULT*) { ++notes; }
};

BEGIN_MESSAGE_MAP(ChannelForm, CBGFormViewEx)
ON_NOTIFY(LB_ITEMSELECTED, kFormListId, OnItemSelected)
END_MESSAGE_MAP()
}  // namespace

TEST_F(ViewTest, EnterInAFormListNotifiesOnlyWithASelection)
{
    ChannelForm form;
    ASSERT_TRUE(form.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), &host, 2));
    UINT id = 0;
    EXPECT_TRUE(form.GetIntResource(id));
    EXPECT_EQ(id, 12345u);
    // The form is its own dialog: no separate dialog window lies between it and its controls.
    EXPECT_EQ(form.GetDialog(), &form);
    CBGListBox list;
    ASSERT_TRUE(list.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | LBS_NOTIFY, CRect(10, 10, 200, 150), &form, kFormListId));
    list.AddString(u"ARD");
    list.AddString(u"ZDF");
    // Qt gives keyboard focus only within the active window, so the host is activated before the
    // list asks for focus.
    QApplication::setActiveWindow(host.GetWidget());
    list.SetFocus();
    ASSERT_EQ(AfxGetFocusWnd(), &list);

    struct Case {
        int selection;
        int notes;
    } cases[] = {{-1, 0}, {1, 1}};
    for (const Case& c : cases) {
        list.SetCurSel(c.selection);
        // Reset after SetCurSel, so that anything the selection itself sends at once is not
        // counted as an answer to Enter.
        form.notes = 0;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(list.GetWidget(), &enter);
        // Pumping lets a posted notification arrive too, and gives the case that expects none the
        // same time to go wrong.
        AfxPumpMessages(30);
        EXPECT_EQ(form.notes, c.notes) << "selection " << c.selection;
    }
}

TEST_F(ViewTest, DynamicSplitterRestoresColumnsAndRowsItDoesNotShowYet)
{
    // Saved while the splitter showed two rows and two columns; a third column is beyond its maximum.
    WriteValue(u"SETTINGS\\ChannelSplitter", Ints({2, 3, 100, 20, 200, 30, 300, 40, 250, 40, 150, 25}));
    StoredSplitter splitter;
    // The maximum is two by two, but a dynamic splitter starts with a single pane, so the second
    // row and column are known only from the stored value.
    ASSERT_TRUE(splitter.Create(&host, 2, 2, CSize(10, 10), nullptr));
    EXPECT_EQ(splitter.GetColumnCount(), 1);
    EXPECT_EQ(splitter.GetRowCount(), 1);
    const struct {
        bool column;
        int index, cur, min;
    } expected[] = {{true, 1, 200, 30}, {false, 1, 150, 25}, {true, 2, 0, 0}};
    for (const auto& e : expected) {
        // Starting at -1 makes the 0/0 expected for column 2 a real answer and not just untouched
        // variables.
        int cur = -1, min = -1;
        if (e.column) splitter.GetColumnInfo(e.index, cur, min);
        else splitter.GetRowInfo(e.index, cur, min);
        EXPECT_EQ(cur, e.cur) << (e.column ? "column " : "row ") << e.index;
        EXPECT_EQ(min, e.min) << (e.column ? "column " : "row ") << e.index;
    }
    // The shown column and row take theirs at the next layout.
    splitter.RecalcLayout();
    int cur = 0, min = 0;
    splitter.GetColumnInfo(0, cur, min);
    EXPECT_EQ(cur, 100);
    splitter.GetRowInfo(0, cur, min);
    EXPECT_EQ(cur, 250);
}

namespace {
// A popup dialog that a view opens; it closes itself through its popup window.
class ViewTestPopupDlg : public CBGPopupDlg {
protected:
    BOOL OnInitDialog() override
    {
        GetWidget()->setFixedSize(120, 40);
        return TRUE;
    }
};

// What a view finds open while it is told that its popup closed.
class ViewTestPopupView : public CBGView {
public:
    int told = 0;
    // A marker that is never dereferenced: it is not null, so a null found later proves that the
    // callback ran and saw no active popup.
    CBCGPPopupWindow* openWhileTold = reinterpret_cast<CBCGPPopupWindow*>(1);
    void OnPopupWindowClosed() override
    {
        ++told;
        // Looked up inside the callback, because the test is about what is visible at that moment
        // and not after the closing is over.
        openWhileTold = CBGPopupWindow::GetActivePopupWindow();
    }
};

class ViewTestPopupForm : public CBGFormView {
public:
    ViewTestPopupForm() : CBGFormView(12346u) {}
    int told = 0;
    CBCGPPopupWindow* openWhileTold = reinterpret_cast<CBCGPPopupWindow*>(1);
    void OnPopupWindowClosed() override
    {
        ++told;
        openWhileTold = CBGPopupWindow::GetActivePopupWindow();
    }
};
}  // namespace

TEST_F(ViewTest, ClosedPopupIsNoLongerTheActiveOneWhenTheViewHearsOfIt)
{
    ViewTestPopupView view;
    ASSERT_TRUE(view.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 150), &host, 3));
    ViewTestPopupForm form;
    ASSERT_TRUE(form.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(200, 0, 400, 150), &host, 4));
    // The view and the form have no common type that holds these fields, so the table points at
    // the members of each.
    const struct {
        const char* what;
        CWnd* owner;
        const int* told;
        CBCGPPopupWindow* const* open;
    } cases[] = {{"view", &view, &view.told, &view.openWhileTold}, {"form", &form, &form.told, &form.openWhileTold}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* dlg = new ViewTestPopupDlg;
        ASSERT_TRUE(CBGPopupWindow::PopupCenter(dlg, 0, c.owner));
        ASSERT_NE(CBGPopupWindow::GetActivePopupWindow(), nullptr);
        // The handle is taken while the popup still exists; afterwards only IsWindow is asked
        // about it, and the popup object is not touched again.
        const HWND popup = CBGPopupWindow::GetActivePopupWindow()->GetSafeHwnd();
        ASSERT_TRUE(dlg->CloseWindow());
        // Closing may finish in later messages, so the test pumps until the window is gone before
        // it reads the counter, which must then be exactly 1.
        ASSERT_TRUE(GuiPumpUntil([&] { return !IsWindow(popup); }));
        EXPECT_EQ(*c.told, 1);
        EXPECT_EQ(*c.open, nullptr) << "the closing popup still looked open";
    }
}
