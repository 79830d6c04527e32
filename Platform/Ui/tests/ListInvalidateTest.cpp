// A list shows its rows in its viewport: invalidating or updating the list's window repaints them,
// so a row whose drawn state changed (a marked channel) shows the change without waiting for
// some other repaint.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QEvent>
#include <QObject>

#include "GuiTestEnv.h"
#include "KitList.h"
#include "UiThread.h"
#include "Wnd.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace ListInvalidateTestFile {

namespace {

// Counts the paints a widget gets.
class PaintCount : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// An owner-drawn list that counts the rows it draws.
class CountingList : public CBCGPListBox {
public:
    int drawn = 0;
    void OnDrawItemContent(CDC* pDC, CRect rect, int nIndex) override
    {
        ++drawn;
        CBCGPListBox::OnDrawItemContent(pDC, rect, nIndex);
    }
};

}  // namespace

TEST(ListInvalidate, InvalidateAndUpdateWindowRepaintTheRows)
{
    AfxUiInitialize();
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 300), nullptr, 0));
    CountingList list;
    ASSERT_TRUE(list.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 10, 290, 290), &owner, 77));
    for (const char16_t* row : {u"Kanal Eins", u"Kanal Zwei", u"Kanal Drei"}) list.AddString(row);
    QWidget* viewport = static_cast<QAbstractScrollArea*>(list.GetWidget())->viewport();
    PaintCount count;
    viewport->installEventFilter(&count);
    ASSERT_TRUE(GuiPumpUntil([&] { return list.drawn >= 3; }));
    AfxPumpMessages(20);

    struct Step {
        const char* what;
        void (*run)(CountingList&);
    };
    const Step steps[] = {
        {"Invalidate", [](CountingList& l) { l.Invalidate(TRUE); }},
        {"UpdateWindow", [](CountingList& l) { l.UpdateWindow(); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        count.paints = 0;
        list.drawn = 0;
        s.run(list);
        EXPECT_TRUE(GuiPumpUntil([&] { return count.paints > 0 && list.drawn >= 3; }))
            << count.paints << " paints, " << list.drawn << " rows drawn";
    }
    viewport->removeEventFilter(&count);
    list.DestroyWindow();
    owner.DestroyWindow();
}

}  // namespace ListInvalidateTestFile
