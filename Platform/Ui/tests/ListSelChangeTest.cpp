// The user's change of a list's selection is told to the parent (WM_COMMAND, LBN_SELCHANGE) once
// the selection has moved: the handler's LB_GETCURSEL answers the row just chosen. Clicked with the
// mouse on the row inside the program's own loop, as a user does; the program's own changes and a
// list without LBS_NOTIFY tell nothing.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "GuiTestEnv.h"
#include "KitList.h"
#include "RunInLoop.h"
#include "WinApp.h"
#include "Wnd.h"

namespace {

const UINT kSelList = 41;

// The panel of the list: writes down, at each notification, what the list answers then.
class SelChangeOwner : public CWnd {
public:
    std::vector<int> seen;  // LB_GETCURSEL at each LBN_SELCHANGE

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSelChange()
    {
        CWnd* list = GetDlgItem(kSelList);
        seen.push_back(list ? static_cast<int>(list->SendMessage(LB_GETCURSEL)) : -99);
    }
};

BEGIN_MESSAGE_MAP(SelChangeOwner, CWnd)
ON_CONTROL(LBN_SELCHANGE, kSelList, OnSelChange)
END_MESSAGE_MAP()

QWidget* SelChangeViewport(CBCGPListBox& list)
{
    return static_cast<QAbstractScrollArea*>(list.GetWidget())->viewport();
}

void ClickRow(CBCGPListBox& list, int row)
{
    CRect rc;
    ASSERT_NE(list.GetItemRect(row, &rc), LB_ERR);
    const QPoint at(rc.CenterPoint().x, rc.CenterPoint().y);
    QTest::mouseClick(SelChangeViewport(list), Qt::LeftButton, Qt::NoModifier, at);
}

}  // namespace

TEST(ListSelChange, AClickOrAKeyTellsTheRowNowChosenAndTheProgramsOwnChangesTellNothing)
{
    AfxUiInitialize();
    CWinApp app;
    struct Case {
        const char* what;
        DWORD style;
        std::vector<int> expected;
    } cases[] = {
        // clicks on rows 2 and 0, Down, the program's SetCurSel(3), a click on the chosen row
        {"single selection", LBS_NOTIFY, {2, 0, 1}},
        {"extended selection", LBS_NOTIFY | LBS_EXTENDEDSEL, {2, 0, 1}},
        {"owner-drawn", LBS_NOTIFY | LBS_OWNERDRAWVARIABLE, {2, 0, 1}},
        {"without LBS_NOTIFY", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelChangeOwner owner;
        ASSERT_TRUE(
            owner.CreateEx(0, nullptr, u"Lists", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 240), nullptr, 0));
        CBCGPListBox list;
        ASSERT_TRUE(
            list.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | c.style, CRect(10, 10, 280, 220), &owner, kSelList));
        for (const char16_t* t : {u"one", u"two", u"three", u"four"}) list.AddString(t);
        list.SetItemHeight(0, 24);
        list.SetCurSel(1);  // chosen by the program before the user comes
        owner.ShowWindow(SW_SHOW);
        RunInLoop(app,
                  {
                      [&] { ClickRow(list, 2); },
                      [&] { ClickRow(list, 0); },
                      [&] { QTest::keyClick(list.GetWidget(), Qt::Key_Down); },
                      [&] { list.SetCurSel(3); },
                      [&] { ClickRow(list, 3); },
                  },
                  20);
        EXPECT_EQ(owner.seen, c.expected);
        EXPECT_EQ(list.GetCurSel(), 3);
        list.DestroyWindow();
        owner.DestroyWindow();
    }
}
