// Choosing a planned recording brings mode, bouquet, channel and event to it; the panel's and the
// lists' context menus as the host receives them; the command states of the panel.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>

#include "CBGPopupWindow.h"
#include "CDlgRecInfoManual.h"
#include "ListBoxRecInfo.h"
#include "Menu.h"
#include "TaparoTestPanel.h"

namespace {

class Selection : public TaparoPanelTest {
protected:
    // A planned recording of event `index` of the chosen channel.
    CRecordInfo RecordOf(int index, _ReceiverDispalyMode mode)
    {
        CChannel* channel = panel->GetChannelList().GetSelectedItem();
        EXPECT_NE(channel, nullptr);
        CEPG* event = channel->GetEPGArray()->GetAt(index);
        return CRecordInfo(panel->GetBouquetCombo().GetSelectedItem()->GetID(), channel, event, 0, REC_OUTSTREAM_MPG,
                           mode, u"");
    }
    // The record list holds exactly this entry and the user clicks it.
    void ChooseRecord(const CRecordInfo& record)
    {
        panel->GetRecordListBox().FillRecordList(nullptr);
        panel->m_RecordingInfo.RemoveAll();
        panel->m_RecordingInfo.Add(new CRecordInfo(record));
        panel->GetRecordListBox().FillRecordList(&panel->m_RecordingInfo);
        panel->GetRecordListBox().SetCurSel(0);
        panel->OnLbItemSelectedListRecinfo(nullptr, nullptr);
    }
    // The state of a command in the last menu handed to the host: MF_ bits, or -1 when absent.
    int MenuState(UINT id) const
    {
        for (const PluginHostMenuItem& item : host.GetLastPopupMenu())
            if (item.nID == id) return static_cast<int>(item.nState & (MF_GRAYED | MF_DISABLED));
        return -1;
    }
    void PanelMenu()
    {
        panel->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(panel->GetSafeHwnd()), MAKELONG(300, 200));
    }
    void RecordListMenu()
    {
        RECINFO_NOTIFY note{};
        note.hdr.hwndFrom = panel->GetRecordListBox().GetSafeHwnd();
        note.hdr.idFrom = IDC_LIST_RECORDLIST;
        note.hdr.code = WM_CONTEXTMENU;
        note.x = 420;
        note.y = 80;
        panel->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note));
    }
};

}  // namespace

// A radio recording chosen while the panel shows TV (Neutrino: the mode switch is a request of its
// own): the receiver and the combo go to radio before the radio bouquets are read.
TEST_F(Selection, ARadioEntryChosenWhileTVShowsSwitchesBeforeTheBouquetsFill)
{
    Restart(ReceiverSim::Family::NeutrinoSD);
    Choose(1, 0, 1);
    const CRecordInfo record = RecordOf(2, DisplayModeRadio);
    panel->m_BouquetsRadio.RemoveAll();
    Choose(0, 1, 0);
    sim->ClearRequests();
    host.ClearRequests();
    ChooseRecord(record);
    const int setMode = SimIndex("/control/setmode?radio");
    const int bouquets = SimIndex("/control/getbouquets");
    ASSERT_GE(setMode, 0);
    ASSERT_GE(bouquets, 0);
    EXPECT_LT(setMode, bouquets);
    EXPECT_EQ(panel->m_nDisplayMode, 1);
    EXPECT_EQ(panel->GetModeCombo().GetDisplayMode(), 1);
    EXPECT_EQ(HostRequests("SetReceiverMode(1, 1, 0, 1)").size(), 1u);
    EXPECT_EQ(panel->m_CurrentRecordInfo, record);
    ASSERT_NE(panel->GetChannelList().GetSelectedItem(), nullptr);
    EXPECT_EQ(CString(panel->GetChannelList().GetSelectedItem()->GetID()), record.GetChannelID());
    ASSERT_NE(panel->GetEPGList().GetSelectedItem(), nullptr);
    EXPECT_EQ(CString(panel->GetEPGList().GetSelectedItem()->GetID()), record.GetEPGID());
    EXPECT_FALSE(panel->GetDetailEdit().GetText().IsEmpty());
    EXPECT_FALSE(panel->m_bRecordSelecting);
    EXPECT_EQ(HostRequests("SetCurrentSelectedChannel").size(), 1u);
}

// The event is found by its ID and start, else by start and duration; with neither the entry does
// not stay current, so the next click tries again.
TEST_F(Selection, TheEventIsFoundByIDAndStartElseByStartAndDuration)
{
    Choose(0, 1, 0);
    const CRecordInfo planned = RecordOf(3, DisplayModeTV);
    const CEPG* event = panel->GetChannelList().GetSelectedItem()->GetEPGArray()->GetAt(3);
    const CString eventID = event->GetID();
    struct Case {
        const char* name;
        const char16_t* epgID;
        double shift;  // days added to the start
        bool found;
    };
    const Case cases[] = {
        {"ID and start", nullptr, 0, true},
        {"ID changed, start and duration", u"99999", 0, true},
        {"neither", u"99999", 2.0 / 1440, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordInfo record(planned);
        if (c.epgID) record.SetEPGID(c.epgID);
        record.SetStartTime(planned.GetStartTime() + c.shift);
        panel->m_CurrentRecordInfo = CRecordInfo();
        ChooseRecord(record);
        if (c.found) {
            EXPECT_EQ(panel->m_CurrentRecordInfo, record);
            ASSERT_NE(panel->GetEPGList().GetSelectedItem(), nullptr);
            EXPECT_EQ(CString(panel->GetEPGList().GetSelectedItem()->GetID()), eventID);
        } else {
            EXPECT_TRUE(panel->m_CurrentRecordInfo.IsInvalid());
        }
    }
    // The entry already current: the guide is redrawn and the receiver not asked.
    ChooseRecord(planned);
    ASSERT_EQ(panel->m_CurrentRecordInfo, planned);
    sim->ClearRequests();
    host.ClearRequests();
    panel->OnLbItemSelectedListRecinfo(nullptr, nullptr);
    EXPECT_EQ(sim->RequestCount(), 0u);
    EXPECT_TRUE(HostRequests("SetReceiverMode").empty());
}

TEST_F(Selection, MenuStatesAsTheHostReceivesThem)
{
    Choose(0, 1, 0);
    // The running event: too late to plan.
    panel->GetEPGList().SetCurSel(0);
    PanelMenu();
    std::vector<PluginHostMenuItem> menu = host.GetLastPopupMenu();
    ASSERT_EQ(menu.size(), 12u);
    EXPECT_EQ(U8(menu[0].strText), "zapto ...");
    EXPECT_EQ(menu[2].nID, 0u);
    EXPECT_EQ(menu[11].nID, 4128u);
    // The open popup is closed first, then the menu goes to the host with the panel as owner.
    const std::vector<std::string> popups = HostRequests("Popup(");
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0], "Popup(menu 0, window 0, 0, 0, 0, 0)");
    EXPECT_NE(popups[1].find(", 0, 300, 200, 0)"), std::string::npos) << popups[1];
    EXPECT_EQ(MenuState(ID_TAPARO_ADD_EPG), 3);
    EXPECT_EQ(MenuState(ID_TAPARO_ADD_MANUAL), 0);
    EXPECT_EQ(MenuState(ID_TAPARO_REMOVE), 3);  // nothing chosen in the record list
    // A later event, not yet planned: offered.
    panel->GetEPGList().SetCurSel(2);
    PanelMenu();
    EXPECT_EQ(MenuState(ID_TAPARO_ADD_EPG), 0);
    EXPECT_EQ(MenuState(ID_TAPARO_ZAP), 0);
    // Planned: no more.
    const CRecordInfo planned = RecordOf(2, DisplayModeTV);
    panel->m_RecordingInfo.Add(new CRecordInfo(planned));
    panel->GetRecordListBox().FillRecordList(&panel->m_RecordingInfo);
    panel->GetRecordListBox().SetCurSel(0);
    PanelMenu();
    EXPECT_EQ(MenuState(ID_TAPARO_ADD_EPG), 3);
    EXPECT_EQ(MenuState(ID_TAPARO_REMOVE), 0);
    // The entry being recorded cannot be removed.
    panel->m_RecordingInfo.GetAt(0)->SetIsRecording(TRUE);
    RecordListMenu();
    EXPECT_EQ(MenuState(ID_TAPARO_REMOVE), 3);
    panel->m_RecordingInfo.GetAt(0)->SetIsRecording(FALSE);

    // With a recording running "zapto ..." is grayed in both menus.
    host.SetRecording(TRUE, u"Tatort");
    PanelMenu();
    EXPECT_EQ(MenuState(ID_TAPARO_ZAP), 3);
    host.ClearRequests();
    RecordListMenu();
    EXPECT_EQ(MenuState(ID_TAPARO_ZAP), 3);
    EXPECT_NE(HostRequests("Popup(")[1].find(", 0, 420, 80, 0)"), std::string::npos);
    host.SetRecording(FALSE, nullptr);

    // A busy host gets no menu at all.
    host.SetDisplayItem(11, 1);
    host.ClearRequests();
    PanelMenu();
    RecordListMenu();
    EXPECT_EQ(HostRequests("Popup(").size(), 2u);  // the two closing requests only
    for (const std::string& p : HostRequests("Popup(")) EXPECT_EQ(p, "Popup(menu 0, window 0, 0, 0, 0, 0)");
    host.SetDisplayItem(11, 0);
}

TEST_F(Selection, CommandStates)
{
    Choose(0, 1, 0);
    panel->GetEPGList().SetCurSel(2);
    EXPECT_EQ(State(ID_TAPARO_ADD_EPG), 1);
    EXPECT_EQ(State(ID_TAPARO_ADD_MANUAL), 1);
    EXPECT_EQ(State(ID_TAPARO_MINITV), 0);  // no mini TV
    Level(1, [](tagBASEPARAM& b) { b.bMiniTVCreated = TRUE; });
    EXPECT_EQ(State(ID_TAPARO_MINITV), 1);
    EXPECT_EQ(State(ID_TAPARO_REMOVE), 0);
    EXPECT_EQ(State(ID_TAPARO_PROPERTIES), 0);
    EXPECT_EQ(State(ID_TAPARO_OPEN_PANEL), 0);  // the view is active
    // The running event cannot be planned.
    panel->GetEPGList().SetCurSel(0);
    EXPECT_EQ(State(ID_TAPARO_ADD_EPG), 0);
    panel->GetEPGList().SetCurSel(2);

    const CRecordInfo planned = RecordOf(2, DisplayModeTV);
    panel->m_RecordingInfo.Add(new CRecordInfo(planned));
    panel->GetRecordListBox().FillRecordList(&panel->m_RecordingInfo);
    panel->GetRecordListBox().SetCurSel(0);
    EXPECT_EQ(State(ID_TAPARO_ADD_EPG), 0);
    EXPECT_EQ(State(ID_TAPARO_MINITV), 0);
    EXPECT_EQ(State(ID_TAPARO_REMOVE), 1);
    EXPECT_EQ(State(ID_TAPARO_PROPERTIES), 1);
    panel->m_RecordingInfo.GetAt(0)->SetChannelChanged(TRUE);  // pending: stays, but no removal
    EXPECT_EQ(State(ID_TAPARO_REMOVE), 0);
    EXPECT_EQ(State(ID_TAPARO_PROPERTIES), 1);
    panel->m_RecordingInfo.GetAt(0)->SetChannelChanged(FALSE);

    // A channel from the network (ICAM) is planned only with the host's support.
    CBouquet* bouquet = panel->GetBouquetCombo().GetSelectedItem();
    panel->GetChannelList().SetData(nullptr);
    bouquet->GetChannels()->Add(new CChannel(bouquet->GetID(), u"4097:0:1:1:1:1:0:0:0:0:http%3a//127.0.0.1/x", u"Netz",
                                             u"", COleDateTime(), 0, 0, 0));
    panel->GetChannelList().SetData(bouquet->GetChannels());
    panel->GetChannelList().SetCurSel(panel->GetChannelList().GetCount() - 1);
    ASSERT_TRUE(panel->GetChannelList().GetSelectedItem()->IsICAM());
    EXPECT_EQ(State(ID_TAPARO_ADD_MANUAL), 0);
    Level(1, [](tagBASEPARAM& b) { b.bICAMSupport = TRUE; });
    EXPECT_EQ(State(ID_TAPARO_ADD_MANUAL), 1);

    // The panel command while the view is left.
    CPluginTestHost::ActivatePanel(*panel, FALSE);
    EXPECT_EQ(State(ID_TAPARO_OPEN_PANEL), 1);
    EXPECT_EQ(State(ID_TAPARO_ADD_MANUAL), 0);
    EXPECT_EQ(State(ID_TAPARO_PROPERTIES), 0);
    Level(1, [](tagBASEPARAM& b) { b.bReceiverOnline = FALSE; });
    EXPECT_EQ(State(ID_TAPARO_OPEN_PANEL), 0);
    Level(1, [](tagBASEPARAM& b) { b.bReceiverOnline = TRUE; });
    CPluginTestHost::ActivatePanel(*panel, TRUE);

    // Hibernation waits for the scheduler's word.
    Level(1, [](tagBASEPARAM& b) {
        b.bHibernateAllowed = TRUE;
        b.bHibernateSupported = TRUE;
    });
    EXPECT_EQ(State(ID_TAPARO_HIBERNATE), 0);
    panel->m_bNextRecordCanHibernate = true;
    EXPECT_EQ(State(ID_TAPARO_HIBERNATE), 1);
    host.SetRecording(TRUE, u"Tatort");
    EXPECT_EQ(State(ID_TAPARO_HIBERNATE), 0);
    host.SetRecording(FALSE, nullptr);
    Level(1, [](tagBASEPARAM& b) { b.bHibernateSupported = FALSE; });
    EXPECT_EQ(State(ID_TAPARO_HIBERNATE), 0);
}

// The same while a record's channel list is read (Neutrino: a request per bouquet).
TEST_F(Selection, AResetDuringTheSelectionsChannelReadEndsCleanly)
{
    Restart(ReceiverSim::Family::NeutrinoSD);
    Choose(0, 1, 0);
    const CRecordInfo record = RecordOf(2, DisplayModeTV);
    Choose(0, 2, 0);
    // The record's bouquet has to be read again.
    panel->m_BouquetsTV.RemoveAll();
    for (int i = 0; i < panel->m_Bouquets.GetSize(); ++i) panel->m_Bouquets.GetAt(i)->GetChannels()->RemoveAll();
    std::atomic<bool> resetRan{false};
    ResetDuring("/control/getbouquet?", resetRan);
    ChooseRecord(record);
    EXPECT_TRUE(resetRan);
    EXPECT_TRUE(panel->m_CurrentRecordInfo.IsInvalid());
    EXPECT_EQ(panel->GetChannelList().GetCount(), 0);
    EXPECT_EQ(panel->GetEPGList().GetCount(), 0);
    EXPECT_FALSE(panel->m_bRecordSelecting);
}

// The receiver refuses the switch to radio: combo and mode stay TV, and the radio entry's bouquet
// (Neutrino numbers the bouquets of both modes alike) is not filled with radio channels in the TV
// lists and their cache.
TEST_F(Selection, AFailedModeSwitchKeepsTheTVListsTV)
{
    Restart(ReceiverSim::Family::NeutrinoSD);
    Choose(1, 0, 1);
    const CRecordInfo record = RecordOf(2, DisplayModeRadio);
    panel->m_BouquetsRadio.RemoveAll();
    Choose(0, 1, 0);
    sim->SetFault({ReceiverSim::FaultKind::WrongStatus, "/control/setmode", 0, 0, 0, 500});
    sim->ClearRequests();
    ChooseRecord(record);
    sim->ClearFault();
    EXPECT_EQ(panel->m_nDisplayMode, 0);
    EXPECT_EQ(panel->GetModeCombo().GetDisplayMode(), 0);
    EXPECT_EQ(SimRequests("mode=radio"), 0u);
    CBouquet* tvBouquet = panel->m_BouquetsTV.FindBouquet(record.GetBouquetID());
    ASSERT_NE(tvBouquet, nullptr);
    EXPECT_GT(tvBouquet->GetChannels()->GetSize(), 0);
    EXPECT_EQ(tvBouquet->GetChannels()->FindChannel(record.GetChannelID()), nullptr);
}

// A right click in the record list as the window system delivers it opens one menu, the list's.
TEST_F(Selection, ARightClickInTheRecordListOpensOneMenu)
{
    Choose(0, 1, 0);
    QWidget* list = panel->GetRecordListBox().GetWidget();
    ASSERT_NE(list, nullptr);
    host.ClearRequests();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), list->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(list, &event);
    AfxPumpMessages(20);
    size_t menus = 0;
    for (const std::string& p : HostRequests("Popup(menu "))
        if (p.rfind("Popup(menu 0,", 0) != 0) ++menus;
    EXPECT_EQ(menus, 1u);
}

// The user-defined entry is for the channel the menu was opened on: a right-click in the channel
// list selects that channel without choosing it (the guide shown stays the chosen channel's), and
// the entry keeps it while the dialog is open and the user chooses yet another channel.
TEST_F(Selection, AUserDefinedEntryIsForTheChannelTheMenuWasOpenedOn)
{
    const struct {
        const char* name;
        int chosenWhileOpen;  // a channel the user chooses while the dialog is open; -1: none
    } cases[] = {{"menu on another channel", -1}, {"another channel chosen while the dialog is open", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Choose(0, 0, 1);
        auto* list = qobject_cast<QListWidget*>(panel->GetChannelList().GetWidget());
        ASSERT_NE(list, nullptr);
        const std::string chosen = U8(panel->GetChannelList().GetSelectedItem()->GetName());
        const CChannel* aimed = panel->m_Bouquets.GetAt(0)->GetChannels()->GetAt(2);
        const std::string target = U8(aimed->GetName()), targetID = U8(aimed->GetID());
        ASSERT_NE(chosen, target);
        // The right-click as the window system delivers it: the press, then the menu request.
        const QPoint at = list->visualItemRect(list->item(2)).center();
        QWidget* viewport = list->viewport();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &e);
        }
        host.ClearRequests();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &menu);
        AfxPumpMessages(20);
        ASSERT_EQ(MenuState(ID_TAPARO_ADD_MANUAL), 0);
        EXPECT_EQ(U8(panel->GetChannelList().GetSelectedItem()->GetName()), target);
        // The host routes the menu's item to the panel; the dialog opens.
        panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_MANUAL);
        CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
        auto* dlg = popup ? dynamic_cast<CDlgRecInfoManual*>(popup->GetPopupDlg()) : nullptr;
        ASSERT_NE(dlg, nullptr);
        if (c.chosenWhileOpen >= 0) {
            panel->GetChannelList().SetCurSel(c.chosenWhileOpen);
            panel->OnLbItemSelectedListbouquestschannels(nullptr, nullptr);
        }
        dlg->GetWidget()->findChild<QLineEdit*>(QStringLiteral("text"))->setText(QStringLiteral("Eigene"));
        dlg->SendMessage(WM_COMMAND, IDOK);
        ASSERT_TRUE(GuiPumpUntil([&] { return panel->m_RecordingInfo.GetSize() == 1; }));
        const CRecordInfo* entry = panel->m_RecordingInfo.GetAt(0);
        EXPECT_TRUE(entry->IsUserDefined());
        EXPECT_EQ(U8(entry->GetChannelName()), target);
        EXPECT_EQ(U8(entry->GetChannelID()), targetID);
        panel->GetRecordListBox().FillRecordList(nullptr);
        panel->m_RecordingInfo.RemoveAll();
    }
}

namespace {

// The service indexes of the simulator's Fortis service list whose favourites mask has bit `bit`,
// read straight from the fixture.
std::set<std::string> FortisServicesOfGroup(const std::string& directory, int bit)
{
    std::ifstream in(directory + "/svc_list.xml");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    static const std::regex svc(R"re(<svc idx="(\d+)" fav="(\d+)")re");
    std::set<std::string> ids;
    for (auto it = std::sregex_iterator(all.begin(), all.end(), svc); it != std::sregex_iterator(); ++it)
        if ((std::stoull((*it)[2].str()) >> bit) & 1) ids.insert((*it)[1].str());
    return ids;
}

std::set<std::string> ShownChannelIDs(CListBoxChannels& list, const CString& bouquetID)
{
    std::set<std::string> ids;
    for (int i = 0; i < list.GetCount(); ++i)
        if (CChannel* channel = list.GetItem(i)) {
            // The channels keep the satellite's ID: the receiver's requests need it.
            EXPECT_EQ(CString(channel->GetBouquetID()), bouquetID);
            ids.insert(QString::fromUtf16(channel->GetID()).toStdString());
        }
    return ids;
}

}  // namespace

// Fortis favourite groups all carry the satellite's ID: each chosen group shows its own channels,
// also when chosen again, and a group's channel can be chosen from the list.
TEST_F(Selection, EachFortisGroupShowsItsOwnChannels)
{
    Restart(ReceiverSim::Family::Fortis);
    ASSERT_TRUE(panel->ReceiveBouquets(0));
    CComboBouquest& combo = panel->GetBouquetCombo();
    combo.SetData(&panel->m_Bouquets);
    ASSERT_EQ(combo.GetCount(), 4);  // the group without a name is left out
    const std::string dir = sim->FamilyDirectory();
    struct Group {
        int item;
        const char16_t* name;
        int bit;
        size_t count;
    };
    const Group groups[] = {{0, u"Favoriten", 0, 22}, {1, u"Sim Sport", 1, 10}, {2, u"Sim Regional", 3, 40},
                            {3, u"Sim Kino", 4, 0},   {1, u"Sim Sport", 1, 10}, {0, u"Favoriten", 0, 22}};
    for (const Group& g : groups) {
        SCOPED_TRACE(U8(CString(g.name)));
        combo.SetCurSel(g.item);
        panel->OnCbnSelchangeComboBouquets();
        ASSERT_EQ(CString(combo.GetSelectedItem()->GetName()), CString(g.name));
        const std::set<std::string> expected = FortisServicesOfGroup(dir, g.bit);
        EXPECT_EQ(expected.size(), g.count);
        EXPECT_EQ(ShownChannelIDs(panel->GetChannelList(), u"1"), expected);
    }

    // A channel of Sim Sport alone: chosen there, it becomes the panel's channel.
    combo.SetCurSel(1);
    panel->OnCbnSelchangeComboBouquets();
    const std::set<std::string> favourites = FortisServicesOfGroup(dir, 0);
    int only = -1;
    for (int i = 0; only < 0 && i < panel->GetChannelList().GetCount(); ++i)
        if (!favourites.count(U8(CString(panel->GetChannelList().GetItem(i)->GetID())))) only = i;
    ASSERT_GE(only, 0);
    const CString id = panel->GetChannelList().GetItem(only)->GetID();
    panel->GetChannelList().SetCurSel(only);
    panel->OnLbItemSelectedListbouquestschannels(nullptr, nullptr);
    EXPECT_EQ(CString(panel->m_CurrentChannel.GetID()), id);
    EXPECT_EQ(CString(panel->m_CurrentChannel.GetBouquetID()), CString(u"1"));
    EXPECT_EQ(CString(combo.GetSelectedItem()->GetName()), CString(u"Sim Sport"));
    ASSERT_NE(panel->GetChannelList().GetSelectedItem(), nullptr);
    EXPECT_EQ(CString(panel->GetChannelList().GetSelectedItem()->GetID()), id);
}
