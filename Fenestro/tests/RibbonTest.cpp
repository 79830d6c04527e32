/*
 * Drives a ribbon bar inside a live main window and checks what comes out: commands, button
 * states, layout, tooltips, key tips, stored state and screenshot pixels. The fixture opens the
 * frame, creates the ribbon in it and fills it from one button table, so the tests start from the
 * same two categories. They act through synthetic mouse and key events, window resizes or direct
 * calls, and pump messages where layout or command delivery has to happen before the check. The
 * frame is the receiving end: its handlers append command ids to a list, and its update handlers
 * decide which buttons are enabled.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QDateTimeEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <vector>

#include "BCGKit.h"
#include "CBGFrameWnd.h"
#include "CBGRibbonBar.h"
#include "CBGRibbonButton.h"
#include "CBGRibbonDateTimePicker.h"
#include "CBGToolTipCtrl.h"
#include "GuiTestEnv.h"
#include "RealDisplay.h"
#include "Resources.h"
#include "TestRegistry.h"

namespace {

// The order matters because the message map uses ranges. ID_SETTINGS to ID_PLUGIN_TUNASET is 32806
// to 32811, so an id inserted between them gets a handler without further notice.
enum : UINT {
    ID_LIVE_TV = 32800,
    ID_RECORD,
    ID_STOP,
    ID_EPG,
    ID_TIMER_LIST,
    ID_CHANNELS,
    ID_SETTINGS,
    ID_UPDATE,
    ID_PLUGIN_TAPARO,
    ID_PLUGIN_SCHEDIX,
    ID_PLUGIN_PLANNEX,
    ID_PLUGIN_TUNASET,
    ID_DATE,
    // Range handed to the user tools manager in IsCommandAllowedCases; ID_TOOL_FIRST + 2, that is
    // 33002, lies inside it and so counts as a user tool there.
    ID_TOOL_FIRST = 33000,
    ID_TOOL_LAST = 33009,
};

// What a plug-in hands the main frame for one button: where it goes and its command string.
struct PluginButtonRecord {
    UINT id;
    const char16_t* category;
    const char16_t* panel;
    // Without a line break the whole string is the label and the description stays empty, as with
    // "Timer".
    const char16_t* command;  // "Label\nDescription"
    // AddButton turns this into the large image index: 0 for a large button, -1 for a small one.
    BOOL large;
};

// Row order is the order on screen. "Start" comes first and so becomes category 0, "Plug-ins"
// category 1, and the popup of a collapsed panel lists its buttons in this order too. Several
// tests depend on these positions.
const PluginButtonRecord kButtons[] = {
    {ID_LIVE_TV, u"Start", u"Fernsehen", u"Live-TV\nZeigt das laufende Programm des Receivers.", TRUE},
    {ID_RECORD, u"Start", u"Fernsehen", u"Aufnahme\nNimmt die laufende Sendung auf.", TRUE},
    {ID_STOP, u"Start", u"Fernsehen", u"Stopp\nBeendet die laufende Aufnahme.", FALSE},
    {ID_EPG, u"Start", u"Fernsehen", u"Programm\nDie elektronische Programmzeitschrift.", FALSE},
    {ID_TIMER_LIST, u"Start", u"Fernsehen", u"Timer", FALSE},
    {ID_CHANNELS, u"Start", u"Receiver", u"Senderliste\nBearbeitet die Senderliste des Receivers.", TRUE},
    {ID_SETTINGS, u"Start", u"Receiver", u"Einstellungen\nVerbindung und Verhalten.", TRUE},
    {ID_UPDATE, u"Start", u"Receiver", u"Aktualisieren\nLiest Bouquets und Timer neu.", FALSE},
    {ID_PLUGIN_TAPARO, u"Plug-ins", u"Aufnahmen", u"Archiv\nDie Aufnahmen auf dem PC.", TRUE},
    {ID_PLUGIN_SCHEDIX, u"Plug-ins", u"Aufnahmen", u"Kalender\nGeplante Aufnahmen im Kalender.", TRUE},
    {ID_PLUGIN_PLANNEX, u"Plug-ins", u"Planung", u"Planer\nSerien und Suchaufträge.", FALSE},
    {ID_PLUGIN_TUNASET, u"Plug-ins", u"Planung", u"Sendersuchlauf\nSucht neue Sender.", FALSE},
};

// The main frame: its state handlers decide what the ribbon lets through.
class MainFrame : public CBGFrameWnd {
public:
    // Ids in the order their commands arrived, so a test can check both that a command ran and
    // that it ran just once.
    std::vector<UINT> commands;
    // Read only when OnUpdateRecord runs. After changing it, a test has to call UpdateCmdUI or
    // IsCommandAllowed before the button's state follows.
    BOOL recordAllowed = FALSE;
    int systemUpdates = 0;
    BOOL Open(int width = 820, int height = 330)
    {
        // The frame is a member of the fixture and not a heap object, so it must not delete itself
        // when its window is destroyed.
        SetAutoDelete(FALSE);
        return Create(nullptr, u"QanvisNG HD", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, width, height));
    }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLiveTv() { commands.push_back(ID_LIVE_TV); }
    afx_msg void OnRecord() { commands.push_back(ID_RECORD); }
    afx_msg void OnChannels() { commands.push_back(ID_CHANNELS); }
    // ON_COMMAND_RANGE passes the id along, which lets one handler serve many commands. ID_STOP is
    // mapped as a range of one id for that reason.
    afx_msg void OnOther(UINT id) { commands.push_back(id); }
    afx_msg void OnUpdateRecord(CCmdUI* ui) { ui->Enable(recordAllowed); }
    afx_msg void OnUpdateLiveTv(CCmdUI* ui) { ui->Enable(TRUE); }
    // Refuses whatever it is asked about. If the ribbon consulted the frame for SC_CLOSE (0xF060)
    // or 0xFF00, the command would come back as not allowed and the counter would no longer be 0.
    afx_msg void OnUpdateSystem(CCmdUI* ui)
    {
        ++systemUpdates;
        ui->Enable(FALSE);
    }
};

// ID_EPG and ID_TIMER_LIST have no entry here, and IsCommandAllowedCases needs them as commands
// without a handler. ID_CHANNELS has a command handler but no update handler, which is another of
// its cases.
BEGIN_MESSAGE_MAP(MainFrame, CBGFrameWnd)
ON_COMMAND(ID_LIVE_TV, OnLiveTv)
ON_COMMAND(ID_RECORD, OnRecord)
ON_COMMAND(ID_CHANNELS, OnChannels)
ON_COMMAND_RANGE(ID_STOP, ID_STOP, OnOther)
ON_COMMAND_RANGE(ID_SETTINGS, ID_PLUGIN_TUNASET, OnOther)
ON_UPDATE_COMMAND_UI(ID_RECORD, OnUpdateRecord)
ON_UPDATE_COMMAND_UI(ID_LIVE_TV, OnUpdateLiveTv)
ON_UPDATE_COMMAND_UI_RANGE(0xF000, 0xFFFF, OnUpdateSystem)
END_MESSAGE_MAP()

class RibbonTest : public ::testing::Test {
protected:
    // The order counts: the frame exists before the ribbon that is created in it, and the buttons
    // exist before the quick-access list names their ids. A failed ASSERT here makes gtest skip
    // the test body, while TearDown still runs.
    void SetUp() override
    {
        AfxUiInitialize();
        // Registered before the ribbon is created, so that the tooltip the ribbon makes later is
        // of this class.
        BGGetTooltipManager()->SetTooltipParams(BCGP_TOOLTIP_TYPE_RIBBON, RUNTIME_CLASS(CBGRibbonTooltipCtrl));
        ASSERT_TRUE(frame.Open());
        ASSERT_TRUE(ribbon.Create(&frame));
        auto* mw = static_cast<QMainWindow*>(frame.GetWidget());
        mw->setMenuWidget(ribbon.GetWidget());
        auto* central = new QLabel(QStringLiteral("Kein Receiver verbunden"));
        central->setAlignment(Qt::AlignCenter);
        central->setStyleSheet(QStringLiteral("background: #FAFAFA; color: #888;"));
        mw->setCentralWidget(central);
        ribbon.SetApplicationButtonLabel(u"Datei");
        for (const PluginButtonRecord& r : kButtons) AddButton(r);
        // The position in this list sets the key tip digit: ID_LIVE_TV gets 1, ID_RECORD 2 and
        // ID_UPDATE 3.
        ribbon.SetQuickAccessCommands({ID_LIVE_TV, ID_RECORD, ID_UPDATE});
        // Elements need their rectangles before a test can aim the mouse at them through CentreOf.
        ribbon.RecalcLayout();
        AfxPumpMessages(10);
    }
    // IsCommandAllowedCases points this global at an object on its own stack. Clearing it here
    // keeps a dangling pointer out of the next test, even when the body returned early from an
    // ASSERT.
    void TearDown() override { g_pUserToolsManager = nullptr; }

    // Finds the category and the panel by name and creates them when they are missing, so rows
    // with equal names share one. The first row makes "Start" and "Fernsehen"; the second finds
    // both and only adds its button.
    CBGRibbonButton* AddButton(const PluginButtonRecord& r)
    {
        CBCGPRibbonCategory* category = ribbon.FindRibbonCategoryByName(r.category);
        if (!category) category = ribbon.AddCategory(r.category);
        CBCGPRibbonPanel* panel = CBGRibbonBar::FindRibbonPanelByName(category, r.panel);
        if (!panel) panel = category->AddPanel(r.panel);
        // Created without text, because CheckToolTipMessage takes label and description from the
        // command string. After Add the panel holds the button, and nothing here deletes it.
        auto* button = new CBGRibbonButton(r.id, u"", -1, r.large ? 0 : -1);
        button->CheckToolTipMessage(r.command);
        panel->Add(button);
        return button;
    }
    // Centre of the button in ribbon coordinates, as Mouse expects. gtest's ASSERT macros need a
    // void function, so a missing id is reported by EXPECT and yields the point (0, 0) instead of
    // a null dereference.
    QPoint CentreOf(UINT id)
    {
        CBCGPBaseRibbonElement* e = ribbon.FindByID(id, TRUE);
        EXPECT_NE(e, nullptr);
        const CRect r = e ? e->GetRect() : CRect(0, 0, 0, 0);
        return QPoint(r.CenterPoint().x, r.CenterPoint().y);
    }
    void Mouse(QEvent::Type type, QPoint at)
    {
        // Qt wants the button that changed and, separately, the buttons held afterwards: a press
        // is Left and Left, a release is Left and none, a move is none and none.
        QMouseEvent e(type, QPointF(at), ribbon.GetWidget()->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(ribbon.GetWidget(), &e);
    }
    // No move event comes first, so the ribbon has to find the element from the press position
    // alone. The pump lets queued work finish before the caller looks at the results.
    void Click(QPoint at)
    {
        Mouse(QEvent::MouseButtonPress, at);
        Mouse(QEvent::MouseButtonRelease, at);
        AfxPumpMessages(20);
    }

    // Members are destroyed in reverse order: the ribbon goes first, while the frame and the
    // registry still exist.
    TestRegistry registry;
    MainFrame frame;
    CBGRibbonBar ribbon;
};

}  // namespace

TEST_F(RibbonTest, TwoCategoriesOfPluginButtonsLookLikeARibbon)
{
    // The Record button would otherwise be drawn disabled in the screenshot.
    frame.recordAllowed = TRUE;
    ribbon.UpdateCmdUI(&frame, TRUE);
    // Hover over a large button, as the user would see it.
    Mouse(QEvent::MouseMove, CentreOf(ID_CHANNELS));
    const std::string path = SaveScreenshot(frame.GetWidget(), "ribbon_start");
    // Read back from the saved file, so a failed save shows up as a null image before any pixel is
    // compared.
    const QImage img(QString::fromStdString(path));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(ribbon.GetCategoryCount(), 2);
    EXPECT_EQ(ribbon.GetCategory(0)->GetPanelCount(), 2);
    // The hovered button is framed in the hover colour; a button nobody hovers is not.
    const CRect hot = ribbon.FindByID(ID_CHANNELS, TRUE)->GetRect();
    // Ribbon coordinates serve directly as image coordinates here, which holds as long as the
    // ribbon starts at the frame's top left corner.
    EXPECT_EQ(img.pixelColor(hot.left + 3, hot.bottom - 3), QColor(0xE5, 0xF1, 0xFB));
    const CRect cold = ribbon.FindByID(ID_SETTINGS, TRUE)->GetRect();
    EXPECT_EQ(img.pixelColor(cold.left + 3, cold.bottom - 3), QColor(0xFF, 0xFF, 0xFF));

    // The other category, and the tooltip of one of its buttons: label above description.
    Click(QPoint(ribbon.GetWidget()->width() / 2, 40));  // on no tab: nothing changes
    // The CString makes this a comparison of text; two plain character pointers would be compared
    // by address.
    EXPECT_EQ(CString(ribbon.GetActiveCategory()->GetName()), u"Start");
    ribbon.SetActiveCategory(ribbon.FindRibbonCategoryByName(u"Plug-ins"));
    SaveScreenshot(frame.GetWidget(), "ribbon_plugins");
    // Asks for the tip directly, so the test depends on neither a hover delay nor the cursor's
    // position.
    ribbon.ShowTipFor(ribbon.FindByID(ID_PLUGIN_SCHEDIX, TRUE));
    CBCGPToolTipCtrl* tip = ribbon.GetToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->IsTipVisible());
    EXPECT_EQ(tip->GetLabel(), u"Kalender");
    EXPECT_EQ(tip->GetDescription(), u"Geplante Aufnahmen im Kalender.");
    SaveScreenshot(tip->GetWidget(), "ribbon_tooltip");
}

TEST_F(RibbonTest, BusyCountDropsAClickAndKeepsThePopupMenuOpen)
{
    auto* menu = new CBCGPPopupMenu;
    ASSERT_TRUE(menu->CreateEx(0, nullptr, u"menu", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), nullptr, 0));
    // Registers the menu by hand as the open popup, the one a click on the ribbon is expected to
    // close.
    CBCGPPopupMenu::m_pActivePopupMenu = menu;
    // Kept aside because the window is destroyed further down, and IsWindow needs the old handle
    // to show it.
    const HWND hMenu = menu->m_hWnd;

    ribbon.SetBussy(TRUE);
    EXPECT_TRUE(ribbon.IsBussy());
    Click(CentreOf(ID_LIVE_TV));
    EXPECT_TRUE(frame.commands.empty());
    EXPECT_TRUE(IsWindow(hMenu));

    ribbon.SetBussy(FALSE);
    EXPECT_FALSE(ribbon.IsBussy());
    // The same click as before, now with a busy count of 0, both runs the command and closes the
    // popup. This shows that the busy state alone held the first click back.
    Click(CentreOf(ID_LIVE_TV));
    EXPECT_EQ(frame.commands, std::vector<UINT>{ID_LIVE_TV});
    EXPECT_FALSE(IsWindow(hMenu));
    // Cleared before the delete so that the static pointer never refers to a freed menu.
    CBCGPPopupMenu::m_pActivePopupMenu = nullptr;
    delete menu;

    // Nested busy states: the count must go back to 0.
    ribbon.SetBussy(TRUE);
    // The count goes 1, 2, 1, 0. After the first FALSE it is still 1 and the ribbon stays busy,
    // which a simple on/off flag would get wrong.
    ribbon.SetBussy(TRUE);
    ribbon.SetBussy(FALSE);
    EXPECT_TRUE(ribbon.IsBussy());
    ribbon.SetBussy(FALSE);
    EXPECT_FALSE(ribbon.IsBussy());
}

TEST_F(RibbonTest, ADisabledButtonFiresNothing)
{
    frame.recordAllowed = FALSE;
    // The flag alone changes nothing on screen; this pass calls the frame's update handler and
    // carries its answer to the button.
    ribbon.UpdateCmdUI(&frame, TRUE);
    Click(CentreOf(ID_RECORD));
    EXPECT_TRUE(frame.commands.empty());
}

TEST_F(RibbonTest, IsCommandAllowedCases)
{
    // With this manager in place, ids 33000 to 33009 count as user tools, which stay enabled
    // although no handler exists for them.
    CBCGPUserToolsManager tools(0, ID_TOOL_FIRST, ID_TOOL_LAST, nullptr);
    g_pUserToolsManager = &tools;
    CBCGPRibbonPanel* panel = ribbon.FindRibbonPanelByName(u"Planung");
    ASSERT_NE(panel, nullptr);
    auto* tool = new CBGRibbonButton(ID_TOOL_FIRST + 2, u"Werkzeug");
    panel->Add(tool);

    // The returned permission and the button's look are separate results. ID_EPG is allowed yet
    // its button turns disabled, because nothing handles it and the switch is on; ID_TIMER_LIST,
    // with the switch off, keeps its button enabled.
    struct Case {
        const char* what;
        UINT id;
        BOOL disableWithoutHandler;
        BOOL allowed;
        int elementDisabled;  // -1: not checked
    } cases[] = {
        {"state handler disables", ID_RECORD, TRUE, FALSE, 1},
        {"state handler enables", ID_LIVE_TV, TRUE, TRUE, 0},
        {"command handler, no state handler", ID_CHANNELS, TRUE, TRUE, 0},
        {"no handler at all: not handled, so allowed", ID_EPG, TRUE, TRUE, 1},
        {"no handler, switch off", ID_TIMER_LIST, FALSE, TRUE, 0},
        {"user tool without handler", ID_TOOL_FIRST + 2, TRUE, TRUE, 0},
        {"no ribbon element", 40000, TRUE, TRUE, -1},
        {"close", SC_CLOSE, TRUE, TRUE, -1},
        {"0xFF00", 0xFF00, TRUE, TRUE, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ribbon.IsCommandAllowed(c.id, &frame, c.disableWithoutHandler), c.allowed) << c.what;
        // Ids such as 40000 have no element to dereference, so their rows carry -1 and skip this
        // check.
        if (c.elementDisabled >= 0) EXPECT_EQ(ribbon.FindByID(c.id)->IsDisabled(), c.elementDisabled) << c.what;
    }
    EXPECT_EQ(frame.systemUpdates, 0);  // system commands are allowed without asking anyone
    frame.recordAllowed = TRUE;
    // The first row left this button disabled. Asking again runs the update handler anew, and the
    // changed flag both allows the command and enables the button.
    EXPECT_TRUE(ribbon.IsCommandAllowed(ID_RECORD, &frame, TRUE));
    EXPECT_FALSE(ribbon.FindByID(ID_RECORD)->IsDisabled());
}

TEST_F(RibbonTest, FindsAreExact)
{
    EXPECT_NE(ribbon.FindRibbonCategoryByName(u"Start"), nullptr);
    EXPECT_EQ(ribbon.FindRibbonCategoryByName(u"start"), nullptr);
    EXPECT_EQ(ribbon.FindRibbonCategoryByName(nullptr), nullptr);
    // This form searches across the categories: "Planung" is found although "Start" is the active
    // one.
    CBCGPRibbonPanel* p = ribbon.FindRibbonPanelByName(u"Planung");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(CString(p->GetParentCategory()->GetName()), u"Plug-ins");
    EXPECT_EQ(ribbon.FindRibbonPanelByName(u"planung"), nullptr);
    EXPECT_EQ(CBGRibbonBar::FindRibbonPanelByName(nullptr, u"Planung"), nullptr);
    // The static form looks only inside the category it is given, and "Planung" belongs to
    // "Plug-ins". A null category gives null as well.
    EXPECT_EQ(CBGRibbonBar::FindRibbonPanelByName(ribbon.FindRibbonCategoryByName(u"Start"), u"Planung"), nullptr);
}

TEST_F(RibbonTest, CommandStringsOfButtons)
{
    // The text is split at the line break: "Aufnahme\nNimmt auf." gives the label "Aufnahme" and
    // the description "Nimmt auf.". Empty and null strings both leave the button without texts and
    // not initialised.
    struct Case {
        const char16_t* command;
        const char16_t* label;
        const char16_t* description;
        BOOL initialised;
    } cases[] = {
        {u"Aufnahme\nNimmt auf.", u"Aufnahme", u"Nimmt auf.", TRUE},
        {u"Timer", u"Timer", u"", TRUE},
        {u"", u"", u"", FALSE},
        {nullptr, u"", u"", FALSE},
    };
    for (const Case& c : cases) {
        // A new button for each case, since the initialised state of an earlier one would hide a
        // failure. It is never added to a panel, so it can live on the stack.
        CBGRibbonButton b(1, u"");
        b.CheckToolTipMessage(c.command);
        EXPECT_EQ(CString(b.GetText()), c.label);
        EXPECT_EQ(CString(b.GetToolTip()), c.label);
        EXPECT_EQ(CString(b.GetDescription()), c.description);
        EXPECT_EQ(b.IsToolTipInitialized(), c.initialised);
    }
}

TEST_F(RibbonTest, StateGoesToTheStorePath)
{
    ribbon.SetStorePath(u"Workspace\\");
    EXPECT_FALSE(ribbon.LoadState());  // nothing stored: the ribbon stays as made
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(ribbon.GetQuickAccessCommands(), (std::vector<UINT>{ID_LIVE_TV, ID_RECORD, ID_UPDATE}));
    ribbon.SetQuickAccessCommands({ID_EPG, ID_PLUGIN_SCHEDIX});
    ribbon.SetActiveCategory(ribbon.GetCategory(1));
    ASSERT_TRUE(ribbon.SaveState());

    // Both settings are moved away from what was saved, to an empty list and category 0, so the
    // checks below can pass only if LoadState really restores them.
    ribbon.SetQuickAccessCommands({});
    ribbon.SetActiveCategory(ribbon.GetCategory(0));
    ASSERT_TRUE(ribbon.LoadState());
    EXPECT_EQ(ribbon.GetQuickAccessCommands(), (std::vector<UINT>{ID_EPG, ID_PLUGIN_SCHEDIX}));
    EXPECT_EQ(ribbon.GetActiveCategory(), ribbon.GetCategory(1));
}

TEST_F(RibbonTest, TooltipsAreTheRegisteredClassAndKnowTheHotElement)
{
    ribbon.UpdateToolTips();
    CBCGPToolTipCtrl* tip = ribbon.GetToolTip();
    ASSERT_NE(tip, nullptr);
    // Must be fatal: the static_cast below is valid only if the tip really is of this class.
    ASSERT_TRUE(tip->IsKindOf(RUNTIME_CLASS(CBGRibbonTooltipCtrl)));
    auto* rtip = static_cast<CBGRibbonTooltipCtrl*>(tip);
    EXPECT_EQ(rtip->m_pRibbonBar, &ribbon);
    // The cursor and the element passed to ShowTipFor point at the same button, so the hot id is
    // ID_SETTINGS whichever of the two it is taken from.
    QCursor::setPos(ribbon.GetWidget()->mapToGlobal(CentreOf(ID_SETTINGS)));
    ribbon.ShowTipFor(ribbon.FindByID(ID_SETTINGS, TRUE));
    EXPECT_EQ(rtip->m_nHotElementID, static_cast<UINT>(ID_SETTINGS));

    MSG move{ribbon.m_hWnd, WM_MOUSEMOVE, 0, 0, 0, {0, 0}};
    MSG key{ribbon.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
    // The return value tells whether the message concerned the tooltip: mouse messages do, key
    // messages do not. A button press also hides the tip.
    EXPECT_TRUE(ribbon.RelayEvent(&move));
    EXPECT_FALSE(ribbon.RelayEvent(&key));
    MSG press{ribbon.m_hWnd, WM_LBUTTONDOWN, 0, 0, 0, {0, 0}};
    EXPECT_TRUE(ribbon.RelayEvent(&press));
    EXPECT_FALSE(tip->IsTipVisible());
}

namespace {
// Makes redraws countable, so a test can prove that one did not happen. It still calls the base
// class, so the element draws as usual.
class CountingPicker : public CBGRibbonDateTimePicker {
public:
    CountingPicker(UINT id, const COleDateTime& d) : CBGRibbonDateTimePicker(id, d) {}
    int redraws = 0;
    void Redraw() override
    {
        ++redraws;
        CBGRibbonDateTimePicker::Redraw();
    }
};
}  // namespace

TEST_F(RibbonTest, DateElementCopiesAgree)
{
    COleDateTime start;
    start.SetDateTime(2026, 12, 14, 20, 15, 0);
    // Two elements with the same id on panels of different categories: they are copies of one date
    // and have to stay in step.
    auto* a = new CountingPicker(ID_DATE, start);
    auto* b = new CountingPicker(ID_DATE, start);
    ribbon.FindRibbonPanelByName(u"Receiver")->Add(a);
    ribbon.FindRibbonPanelByName(u"Planung")->Add(b);
    ribbon.RecalcLayout();
    ASSERT_NE(a->GetEmbeddedWnd(), nullptr);  // laid out on the active category
    EXPECT_EQ(b->GetEmbeddedWnd(), nullptr);  // its category is not shown
    EXPECT_FALSE(a->CanBeAddedToQAT());

    COleDateTime later;
    later.SetDateTime(2026, 12, 24, 18, 0, 0);
    // Set on the copy that has no window yet. The date has to reach the other copy and also the
    // control embedded in it.
    b->SetDate(later);
    EXPECT_TRUE(a->GetDate() == later);
    EXPECT_TRUE(static_cast<CBCGPDateTimeCtrl*>(a->GetEmbeddedWnd())->GetDate() == later);

    const int before = a->redraws + b->redraws;
    // Adding a zero span gives an equal date, and SetDate must notice that before it redraws
    // either copy.
    a->SetDate(later + COleDateTimeSpan(0, 0, 0, 0) );
    EXPECT_EQ(a->redraws + b->redraws, before);  // the same date again: nothing redraws

    ribbon.SetActiveCategory(ribbon.FindRibbonCategoryByName(u"Plug-ins"));
    ASSERT_NE(b->GetEmbeddedWnd(), nullptr);
    // This control is created only now that its category is shown, and it has to start with the
    // date set while it did not exist. The other copy keeps its window, merely hidden.
    EXPECT_TRUE(static_cast<CBCGPDateTimeCtrl*>(b->GetEmbeddedWnd())->GetDate() == later);
    EXPECT_FALSE(a->GetEmbeddedWnd()->IsWindowVisible());
    SaveScreenshot(frame.GetWidget(), "ribbon_date_element");
}

HINSTANCE FenestroTestModuleHandle();

// Buttons show their own icons (the record button a red disc, the stop button a grey square)
// instead of letter tiles; a button that owns its icons frees them when it goes.
TEST_F(RibbonTest, ButtonsShowTheirIconsAndFreeThemOnRequest)
{
    // Icon 2004 is the red disc and 2005 the grey square; the colours compared below come from
    // these two.
    const HICON record = LoadIcon(FenestroTestModuleHandle(), MAKEINTRESOURCE(2004));
    const HICON stop = LoadIcon(FenestroTestModuleHandle(), MAKEINTRESOURCE(2005));
    ASSERT_NE(record, nullptr);
    ASSERT_NE(stop, nullptr);
    CBCGPRibbonPanel* panel = ribbon.FindRibbonCategoryByName(u"Start")->AddPanel(u"Aufnahme");
    auto* start = new CBGRibbonButton(ID_PLUGIN_TAPARO + 100, u"Aufnahme", record);
    auto* end = new CBGRibbonButton(ID_PLUGIN_TAPARO + 101, u"Aufnahme beenden", -1, -1);
    end->SetSmallIcon(stop);
    end->SetIcon(stop);
    // From here on the button frees the stop icon, so the test does not. The start button was not
    // told to own its icon, which leaves the record icon for the test to destroy.
    end->SetAutoDestroyIcon(TRUE);
    panel->Add(start);
    panel->Add(end);
    ribbon.SetQuickAccessCommands({ID_LIVE_TV, ID_PLUGIN_TAPARO + 100});
    ribbon.RecalcLayout();
    AfxPumpMessages(10);
    const QImage img(QString::fromStdString(SaveScreenshot(frame.GetWidget(), "ribbon_icons")));
    ASSERT_FALSE(img.isNull());
    // GetRect is relative to the ribbon, while the screenshot shows the whole frame; this offset
    // converts between the two.
    const QPoint origin = ribbon.GetWidget()->mapTo(frame.GetWidget(), QPoint(0, 0));
    const auto at = [&](const CRect& r, int dy) { return img.pixelColor(origin.x() + r.CenterPoint().x, origin.y() + r.top + dy); };
    // Large: the icon's centre 6 + 16 pixels below the button's top; small: in its 16-pixel box.
    EXPECT_EQ(at(start->GetRect(), 22), QColor(220, 30, 30));
    const CRect small = end->GetRect();
    EXPECT_EQ(img.pixelColor(origin.x() + small.left + 13, origin.y() + small.CenterPoint().y + 1), QColor(60, 60, 60));
    // The quick-access copy of the record button shows the icon too.
    const CRect qat = ribbon.GetQuickAccessElements().back()->GetRect();
    EXPECT_EQ(img.pixelColor(origin.x() + qat.CenterPoint().x + 1, origin.y() + qat.CenterPoint().y + 1), QColor(220, 30, 30));

    // Owned icons go with the button, others stay.
    auto* owner = new CBGRibbonButton(1, u"owner", LoadIcon(FenestroTestModuleHandle(), MAKEINTRESOURCE(2004)), FALSE, nullptr, TRUE);
    // Read before the delete, after which the button can no longer be asked.
    const HICON owned = owner->m_hIcon;
    auto* borrower = new CBGRibbonButton(2, u"borrower", record);
    delete owner;
    delete borrower;
    // Destroying a handle fails once it has been freed, so FALSE proves that the owner's
    // destructor did it.
    EXPECT_FALSE(DestroyIcon(owned));
    // Has to be the last step: the start button and its quick-access copy still refer to this
    // icon, and nothing may paint them afterwards.
    EXPECT_TRUE(DestroyIcon(record));  // the borrower left it alone
}

// A narrow window collapses panels from the right into buttons whose popup offers the panel's
// commands; widened again, the panels come back.
TEST_F(RibbonTest, NarrowWindowCollapsesPanelsIntoPopupButtons)
{
    frame.recordAllowed = TRUE;
    ribbon.UpdateCmdUI(&frame, TRUE);
    CBCGPRibbonPanel* tv = ribbon.FindRibbonPanelByName(u"Fernsehen");
    CBCGPRibbonPanel* receiver = ribbon.FindRibbonPanelByName(u"Receiver");
    EXPECT_FALSE(tv->IsCollapsed());
    EXPECT_FALSE(receiver->IsCollapsed());
    frame.GetWidget()->resize(300, 330);
    // The resize takes effect on the panels only once its messages have been handled.
    AfxPumpMessages(20);
    EXPECT_TRUE(receiver->IsCollapsed());
    EXPECT_LE(receiver->GetRect().right, ribbon.GetWidget()->width());
    // Buttons of a collapsed panel can still be found by id, but have an empty rectangle, so there
    // is no place on the bar to click them.
    EXPECT_TRUE(ribbon.FindByID(ID_CHANNELS)->GetRect().IsRectEmpty());
    SaveScreenshot(frame.GetWidget(), "ribbon_narrow");

    const CRect r = receiver->GetRect();
    Click(QPoint(r.CenterPoint().x, r.CenterPoint().y));
    auto* popup = qobject_cast<QMenu*>(ribbon.GetCollapsedPanelPopup());
    ASSERT_NE(popup, nullptr);
    QStringList entries;
    for (QAction* a : popup->actions()) entries << a->text();
    // Only labels appear, without descriptions, in the order in which the buttons were added to
    // the panel.
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Senderliste"), QStringLiteral("Einstellungen"), QStringLiteral("Aktualisieren")}));
    SaveScreenshot(popup, "ribbon_narrow_popup");
    // Triggers the first entry, "Senderliste", without a mouse. Qt does not close a menu for this,
    // hence the close() below.
    popup->actions().at(0)->trigger();
    AfxPumpMessages(20);
    EXPECT_EQ(frame.commands, std::vector<UINT>{ID_CHANNELS});
    popup->close();

    frame.GetWidget()->resize(820, 330);
    AfxPumpMessages(20);
    EXPECT_FALSE(receiver->IsCollapsed());
    EXPECT_FALSE(ribbon.FindByID(ID_CHANNELS)->GetRect().IsRectEmpty());
}

// The date element writes the date as the interface language does, always has spin buttons
// (and the calendar's drop button) and does not take the focus when the window opens.
TEST_F(RibbonTest, DateElementFollowsTheLanguageHasSpinButtonsAndLeavesTheFocus)
{
    COleDateTime when;
    when.SetDateTime(2026, 12, 24, 18, 5, 0);
    // (English puts a space of its locale's choice before "PM".)
    for (const auto& [lang, text] : {std::pair{LANGID(1033), "12/24/2026 6:05 PM"}, std::pair{LANGID(1031), "24.12.2026 18:05"}}) {
        SCOPED_TRACE(lang);
        // Set before the picker is made, so that the control is built with this language's date
        // format.
        SetUILanguageForTesting(lang);
        auto* picker = new CBGRibbonDateTimePicker(ID_DATE, when);
        ribbon.FindRibbonPanelByName(u"Receiver")->Add(picker);
        ribbon.RecalcLayout();
        AfxPumpMessages(10);
        // A missing embedded window becomes a null pointer here, so the ASSERT reports it instead
        // of the test crashing.
        auto* edit = qobject_cast<QDateTimeEdit*>(picker->GetEmbeddedWnd() ? picker->GetEmbeddedWnd()->GetWidget() : nullptr);
        ASSERT_NE(edit, nullptr);
        // U+202F is the narrow no-break space that some locale data puts before "PM". Turned into
        // a plain space, either form matches the expected text.
        EXPECT_EQ(edit->text().simplified().replace(QChar(0x202F), QChar(' ')).toStdString(), text);
        EXPECT_EQ(edit->buttonSymbols(), QAbstractSpinBox::UpDownArrows);
        auto* drop = edit->findChild<QToolButton*>(QStringLiteral("dropCalendar"));
        ASSERT_NE(drop, nullptr);
        // isVisibleTo asks only about the way up to the edit, so the state of the windows around
        // it has no influence.
        EXPECT_TRUE(drop->isVisibleTo(edit));
        // Only the Tab bit has to be missing. A click may still give the control the focus, but
        // the Tab order, and with it the window's first focus, passes it by.
        EXPECT_NE(edit->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        SaveScreenshot(frame.GetWidget(), lang == 1031 ? "ribbon_date_de" : "ribbon_date_en");
    }
    // The language is set through a free function and not held by the fixture, so it is put back
    // for the tests that follow.
    SetUILanguageForTesting(0);
}

// The Home tab of the program: the frame's View panel, which every plug-in gives a large button,
// and the Receiver panel. A narrower window first shows the large buttons small (with their small
// icons, in columns of three), and collapses a panel only when even that does not fit.
TEST_F(RibbonTest, PanelsShrinkInStepsBeforeTheyCollapse)
{
    // Set when the test already runs at another scale. The last line checks it so that such a run
    // does not start yet another one.
    const bool scaled = getenv("QANVIS_TEST_SCALE") != nullptr;
    CBCGPRibbonCategory* home = ribbon.AddCategory(u"Home");
    CBCGPRibbonPanel* view = home->AddPanel(u"View");
    CBCGPRibbonPanel* receiver = home->AddPanel(u"Receiver");
    const char16_t* viewButtons[] = {u"Mini TV",          u"TV / Radio",      u"Reboot receiver",  u"OSCam Monitor",
                                     u"Mini TV Settings", u"Calendarview recording events", u"Open Web Interface",
                                     u"EPG View",         u"Recording Manager", u"Transcoder",    u"Receiver Settings"};
    UINT id = ID_TOOL_FIRST;
    // The only button made small from the start. It is element 0 of the panel and later gives the
    // height that a shrunken large button must have.
    view->Add(new CBGRibbonButton(id++, u"Status bar", -1, -1));
    for (const char16_t* text : viewButtons) view->Add(new CBGRibbonButton(id++, text, -1, 0));
    receiver->Add(new CBGRibbonButton(id++, u"Standby", -1, 0));
    receiver->Add(new CBGRibbonButton(id++, u"Wake up", -1, 0));
    ribbon.SetActiveCategory(home);

    // Tells whether the bar really took the requested width; a minimum width of the frame would
    // make the result false and the later checks meaningless.
    const auto laidOut = [&](int width) {
        frame.GetWidget()->resize(width, 330);
        AfxPumpMessages(20);
        return ribbon.GetWidget()->width() == width;
    };
    // Every element that shows lies on the bar, and none covers another.
    const auto tidy = [&] {
        std::vector<CRect> shown;
        // Empty rectangles belong to buttons that are not shown, such as those of a collapsed
        // panel, and must not take part in the comparison.
        for (CBCGPRibbonPanel* p : {view, receiver})
            for (int i = 0; i < p->GetCount(); ++i)
                if (!p->GetElement(i)->GetRect().IsRectEmpty()) shown.push_back(p->GetElement(i)->GetRect());
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i].right > ribbon.GetWidget()->width()) return false;
            for (size_t j = i + 1; j < shown.size(); ++j) {
                const CRect& a = shown[i];
                const CRect& b = shown[j];
                // Two rectangles overlap only if they do so in both directions. The comparisons
                // are strict, so neighbours may touch: 0 to 40 beside 40 to 80 fails at 40 < 40
                // and is fine.
                if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) return false;
            }
        }
        return true;
    };
    // From wide to narrow: no panel collapses while another still shows its large buttons.
    for (int width = 2200; width >= 300; width -= 20) {
        // The widths run from 2200 down to 300 in steps of 20 and hit both ends exactly, which the
        // two checks for 2200 and 300 need.
        SCOPED_TRACE(width);
        ASSERT_TRUE(laidOut(width));
        EXPECT_TRUE(tidy());
        const bool anyCollapsed = view->IsCollapsed() || receiver->IsCollapsed();
        const bool allSmall = view->IsIntermediate() && receiver->IsIntermediate();
        // Reads as "if any panel is collapsed, both are small". A collapsed panel therefore has to
        // go on reporting itself as intermediate.
        EXPECT_TRUE(!anyCollapsed || allSmall);
        EXPECT_TRUE(width != 2200 || !(view->IsIntermediate() || receiver->IsIntermediate()));
        EXPECT_TRUE(width != 300 || view->IsCollapsed());
    }
    // The first-start width: every button shows, View's large ones small with their small icons;
    // Receiver, which fits once View has shrunk, keeps its large buttons.
    ASSERT_TRUE(laidOut(1140));
    // The loop ended at 300 with View collapsed, so this state is reached by widening and also
    // shows that the panels come back.
    EXPECT_FALSE(view->IsCollapsed() || receiver->IsCollapsed());
    EXPECT_TRUE(view->IsIntermediate());
    EXPECT_FALSE(receiver->IsIntermediate());
    CBCGPBaseRibbonElement* miniTv = view->GetElement(1);
    EXPECT_TRUE(miniTv->IsIntermediateMode());
    EXPECT_EQ(miniTv->GetRect().Height(), view->GetElement(0)->GetRect().Height());
    SaveScreenshot(frame.GetWidget(), scaled ? "ribbon_home_1140_x2" : "ribbon_home_1140");
    if (!scaled) EXPECT_TRUE(RerunAtScale("2")) << "the layout at a device pixel ratio of 2";
}

// The ribbon by keys: F10 or Alt alone shows the tips (digits on the quick-access toolbar, a free
// letter of each label, never the prompt after a label's line break), a category's letter shows
// its buttons' tips, a button's letter runs its command, Esc steps back, Alt with a letter runs
// that tip at once.
TEST_F(RibbonTest, KeyTipsRunTheButtonsAndEscStepsBack)
{
    frame.recordAllowed = TRUE;
    QWidget* main = frame.GetWidget();
    main->activateWindow();
    QApplication::setActiveWindow(main);
    // Activation is asynchronous, and keys sent before it completes could miss the window.
    ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == main; }));
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Looked up anew for each key, because showing or leaving the tips may move the focus.
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : main;
        // Sends both press and release, which is what makes a lone Alt count as pressed and let
        // go.
        QTest::keyClick(to, k, mods);
        AfxPumpMessages(10);
    };
    CBCGPRibbonCategory* start = ribbon.FindRibbonCategoryByName(u"Start");
    CBCGPRibbonCategory* plugins = ribbon.FindRibbonCategoryByName(u"Plug-ins");
    ASSERT_TRUE(start && plugins);

    key(Qt::Key_F10);
    ASSERT_EQ(ribbon.GetKeyTipLevel(), 1);
    EXPECT_EQ(ribbon.GetShownKeyTip(ribbon.GetQuickAccessElements()[0].get()), u"1");
    EXPECT_EQ(ribbon.GetShownKeyTip(ribbon.GetQuickAccessElements()[2].get()), u"3");
    EXPECT_EQ(ribbon.GetShownKeyTip(start), u"S");
    EXPECT_EQ(ribbon.GetShownKeyTip(plugins), u"P");
    SaveScreenshot(main, "ribbon_keytips");
    key(Qt::Key_P);
    EXPECT_EQ(ribbon.GetActiveCategory(), plugins);
    ASSERT_EQ(ribbon.GetKeyTipLevel(), 2);
    // Each tip is the first letter of its label: Archiv, Kalender, Planer, Sendersuchlauf. P also
    // stands for the "Plug-ins" category, without a clash because the two belong to different
    // levels.
    const struct {
        UINT id;
        const char16_t* tip;
    } tips[] = {{ID_PLUGIN_TAPARO, u"A"}, {ID_PLUGIN_SCHEDIX, u"K"}, {ID_PLUGIN_PLANNEX, u"P"}, {ID_PLUGIN_TUNASET, u"S"}};
    for (const auto& t : tips) EXPECT_EQ(ribbon.GetShownKeyTip(ribbon.FindByID(t.id, TRUE)), t.tip) << t.id;
    key(Qt::Key_Escape);
    EXPECT_EQ(ribbon.GetKeyTipLevel(), 1);
    key(Qt::Key_Escape);
    EXPECT_FALSE(ribbon.IsKeyTipsShown());
    // Walking through the tips and back out must not have run a command on the way.
    EXPECT_TRUE(frame.commands.empty());

    // Alt pressed and let go alone; a button's letter runs it and the tips go.
    key(Qt::Key_Alt);
    ASSERT_EQ(ribbon.GetKeyTipLevel(), 1);
    key(Qt::Key_P);
    key(Qt::Key_K);
    AfxPumpMessages(20);
    EXPECT_EQ(frame.commands, std::vector<UINT>{ID_PLUGIN_SCHEDIX});
    EXPECT_FALSE(ribbon.IsKeyTipsShown());

    // Alt with a toolbar digit runs that button at once; a key with no tip does nothing.
    frame.commands.clear();
    // The second quick-access entry is ID_RECORD, which the frame lets through because
    // recordAllowed was set at the start.
    key(Qt::Key_2, Qt::AltModifier);
    AfxPumpMessages(20);
    EXPECT_EQ(frame.commands, std::vector<UINT>{ID_RECORD});
    EXPECT_FALSE(ribbon.IsKeyTipsShown());
    key(Qt::Key_F10);
    // No tip uses Q, so the level stays at 1; a second F10 then hides the tips, and the command
    // list is still the one from before.
    key(Qt::Key_Q);
    EXPECT_EQ(ribbon.GetKeyTipLevel(), 1);
    key(Qt::Key_F10);
    EXPECT_FALSE(ribbon.IsKeyTipsShown());
    EXPECT_EQ(frame.commands, std::vector<UINT>{ID_RECORD});
}

// Alt counts as pressed alone only when nothing came between its press and its release: after a
// click with Alt held (in the window, or the window manager's Alt+click or Alt+drag, which the
// program never sees as clicks) the tips stay hidden and the next key goes where it was going.
TEST_F(RibbonTest, AltWithAClickOrADragShowsNoKeyTips)
{
    auto* mw = static_cast<QMainWindow*>(frame.GetWidget());
    auto* edit = new QLineEdit;
    // The main window deletes the label that stood here. A text field is used because it shows
    // whether a typed key reached it.
    mw->setCentralWidget(edit);
    mw->activateWindow();
    ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::activeWindow() == mw; }));
    // execute waits for the tool to end and returns its exit code, where 0 means success.
    const auto xdotool = [](const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; };
    const auto typeP = [&] {
        // A failed ASSERT leaves only this lambda and not the test; the wait after the call then
        // fails as well, since no key arrived.
        if (RealKeyboard()) ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("p")}));
        else QTest::keyClick(QApplication::focusWidget(), Qt::Key_P);
    };
    struct Case {
        const char* what;
        bool drag;   // Alt + left drag of the window, else Alt + click
        bool alone;  // nothing between (the tips show; P opens a category)
    } cases[] = {
        {"Alt alone", false, true},
        {"Alt + click", false, false},
        {"Alt + drag", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit->clear();
        edit->setFocus();
        ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::focusWidget() == edit && mw->isActiveWindow(); }));
        // Position before the drag, used both to see that the window moved and to put it back.
        const QPoint at = mw->frameGeometry().topLeft();
        const QPoint from = edit->mapToGlobal(edit->rect().center());
        if (RealKeyboard()) {
            if (c.alone) {
                ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt")}));
            } else {
                // With --sync the tool returns only after the pointer has arrived, so the press
                // that follows lands in the field.
                ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(from.x()),
                                     QString::number(from.y())}));
                ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("mousedown"),
                                     QStringLiteral("1")}));
                // Four steps of 15 and 10 pixels, 60 and 40 in all. For a plain click the
                // condition is false at once and the pointer stays put.
                for (int step = 1; c.drag && step <= 4; ++step)
                    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(from.x() + 15 * step),
                                         QString::number(from.y() + 10 * step)}));
                // The mouse button goes up before Alt does, so the release of Alt comes last and
                // would show the tips if the click between were forgotten.
                ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1"), QStringLiteral("keyup"),
                                     QStringLiteral("alt")}));
                // The window manager moves the window in its own time. Waiting for a new position
                // also proves that the drag really took place.
                if (c.drag) ASSERT_TRUE(DisplayPumpUntil([&] { return mw->frameGeometry().topLeft() != at; }));
            }
        } else {
            QTest::keyPress(edit, Qt::Key_Alt);
            // Without a real keyboard the drag case sends the same click as the click case, since
            // no window manager takes part.
            if (!c.alone) QTest::mouseClick(edit, Qt::LeftButton, Qt::AltModifier);
            // The focus is looked up again because the press or the click may have moved it.
            QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt);
        }
        typeP();
        // The key came where it went: into the field, or to the tips (the category).
        ASSERT_TRUE(DisplayPumpUntil([&] { return edit->text() == QStringLiteral("p") || ribbon.GetKeyTipLevel() == 2; }));
        // Alone, Alt has opened the tips, so P chooses the "Plug-ins" category and the field stays
        // empty. Two Escapes, from level 2 to 1 and then out, leave no tips behind for the next
        // case.
        if (c.alone) {
            EXPECT_EQ(ribbon.GetKeyTipLevel(), 2);
            EXPECT_EQ(edit->text(), QString());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            EXPECT_FALSE(ribbon.IsKeyTipsShown());
        } else {
            EXPECT_EQ(edit->text(), QStringLiteral("p")) << "the key went to the key tips";
            EXPECT_FALSE(ribbon.IsKeyTipsShown());
        }
        if (c.drag) mw->move(at);
    }
}
