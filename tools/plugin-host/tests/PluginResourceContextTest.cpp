// The real plug-in modules on the test host while the current resource module is the host's, as in
// the program: the texts their menus and cards load while a click or a paint is handled come from
// each plug-in's own resources, never from the host's, whatever module the event came through.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "GuiTestEnv.h"
#include "KitList.h"
#include "PlanTestStore.h"
#include "PluginTestHost.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "Wnd.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace PluginResourceContextTestFile {

namespace {

// The host's own resources carry texts under the ids of the plug-ins' menus, so a look-up in the
// wrong module shows the host's text instead of going unnoticed.
const ResourceString kHostStrings[] = {
    {42080, 1033, u"host 42080", 10}, {42081, 1033, u"host 42081", 10}, {42083, 1033, u"host 42083", 10},
    {42084, 1033, u"host 42084", 10}, {42085, 1033, u"host 42085", 10}, {42086, 1033, u"host 42086", 10},
    {42087, 1033, u"host 42087", 10}, {42088, 1033, u"host 42088", 10}, {45130, 1033, u"host 45130", 10},
    {45131, 1033, u"host 45131", 10}, {45132, 1033, u"host 45132", 10},
};
const ResourceModuleData kHostResources = {
    "ResourceContextHost", FALSE, kHostStrings, sizeof(kHostStrings) / sizeof(kHostStrings[0]), nullptr, 0, nullptr, 0};

const COleDateTime kNow(2026, 12, 14, 18, 0, 0);

std::string Narrow(const CString& s) { return QString::fromUtf16(s.GetString(), s.GetLength()).toStdString(); }

class ResourceContext : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        SetUILanguageForTesting(1033);
        hostResources = std::make_unique<ResourceRegistrar>(&kHostResources);
        previous = AfxGetResourceHandle();
        AfxSetResourceHandle(hostResources->Handle());
        tagBASEPARAM& block = host.BaseParamTemplate();
        block.nMergeInterval = 14;
        block.bReceiverOnline = TRUE;
        host.SetReceiverAwake(TRUE);
        host.SetReceiverTime(kNow.m_dt);
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 560), nullptr, 0));
        parent.ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        host.ReleasePlugins();
        parent.DestroyWindow();
        AfxSetResourceHandle(previous);
        hostResources.reset();
        SetUILanguageForTesting(0);
    }
    // Loads a plug-in module from the plug-in folder and lays its panel over the host's window.
    CWnd* Load(const char16_t* module)
    {
        const int index = host.AddPlugin(module, parent.GetSafeHwnd());
        if (index < 0) return nullptr;
        host.GetControlWnd(index)->MoveWindow(0, 0, 900, 560);
        AfxPumpMessages(10);
        return host.GetPanelWnd(index);
    }

    TestRegistry registry;
    CPluginTestHost host;
    CWnd parent;
    std::unique_ptr<ResourceRegistrar> hostResources;
    HINSTANCE previous = nullptr;
};

}  // namespace

// A right click on the guide chart and on the calendar: the host gets each plug-in's menu with
// every item's text from that plug-in's string table.
TEST_F(ResourceContext, ContextMenusShowThePluginsOwnTexts)
{
    struct Case {
        const char16_t* module;
        const char* resources;
        UINT firstText;
        size_t items;
    };
    const Case cases[] = {
        {u"" QANVIS_PLUGIN_DIR "/Schedix.so", "SchedixLib", 42080, 9},
        {u"" QANVIS_PLUGIN_DIR "/Plannex.so", "PlannexLib", 45130, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        CWnd* panel = Load(c.module);
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(AfxGetResourceHandle(), hostResources->Handle()) << "loading leaves the host's resources current";
        const HINSTANCE own = Resources::FindModule(c.resources);
        ASSERT_NE(own, nullptr);

        // The click lands on the innermost widget under the middle of the panel and travels up
        // as the window system's menu request does.
        QWidget* area = panel->GetWidget();
        const QPoint middle = area->rect().center();
        QWidget* target = area->childAt(middle) ? area->childAt(middle) : area;
        const QPoint local = target->mapFrom(area, middle);
        QContextMenuEvent click(QContextMenuEvent::Mouse, local, target->mapToGlobal(local));
        QApplication::sendEvent(target, &click);
        AfxPumpMessages(10);

        const std::vector<PluginHostMenuItem> menu = host.GetLastPopupMenu();
        ASSERT_EQ(menu.size(), c.items);
        for (size_t i = 0; i < menu.size(); ++i) {
            if (menu[i].nID == 0) continue;  // separator
            std::u16string text;
            ASSERT_TRUE(Resources::FindString(own, c.firstText + static_cast<UINT>(i), text)) << i;
            EXPECT_FALSE(text.empty()) << i;
            EXPECT_EQ(Narrow(menu[i].strText), Narrow(CString(text))) << "item " << i;
        }
        EXPECT_EQ(AfxGetResourceHandle(), hostResources->Handle()) << "the click gives the host its resources back";
        host.ReleasePlugins();
    }
}

// The recording manager's card of a planned entry, painted from the host's loop: its last three
// lines (corrections, blockbuster, shut-down), whose texts are loaded while the card is drawn,
// show text.
TEST_F(ResourceContext, RecordCardsDrawTheirLastThreeLines)
{
    CRecordInfo entry;
    entry.SetTitle(u"Tatort");
    entry.SetChannelName(u"Das Erste HD");
    entry.SetChannelID(u"1:0:19:283D:3FB:1:C00000:0:0:0:");
    entry.SetBouquetID(u"userbouquet.favourites.tv");
    entry.SetEPGID(u"4711");
    entry.SetStartTime(kNow.m_dt + 1.0 / 24);
    entry.SetDuration(1.5 / 24);
    entry.SetFirstDefinition(kNow.m_dt);
    entry.SetKorrekturStart(-5);
    entry.SetKorrekturEnd(10);
    entry.SetBlockBuster(1);
    entry.SetShutdownBox(TRUE);
    StorePlan({entry}, {});

    CWnd* panel = Load(u"" QANVIS_PLUGIN_DIR "/Taparo.so");
    ASSERT_NE(panel, nullptr);
    host.StartPlugins(FALSE);
    auto* list = dynamic_cast<CBCGPListBox*>(panel->GetDlgItem(4063));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 1);
    ASSERT_EQ(AfxGetResourceHandle(), hostResources->Handle());

    QWidget* viewport = static_cast<QAbstractScrollArea*>(list->GetWidget())->viewport();
    const QImage shot = viewport->grab().toImage();
    const double scale = shot.width() / static_cast<double>(viewport->width());
    CRect card;
    ASSERT_NE(list->GetItemRect(0, &card), LB_ERR);
    // The last three of the card's eight lines: its bottom 30 %, left half; the card's own colour
    // fills its empty right end.
    const QRect lines(QPoint(card.left + 4, card.bottom - card.Height() * 3 / 10) * scale,
                      QPoint(card.left + card.Width() / 2, card.bottom - 3) * scale);
    const QRgb back = shot.pixel(QPoint(card.right - 8, card.bottom - card.Height() / 6) * scale);
    int differing = 0;
    for (int y = lines.top(); y <= lines.bottom(); ++y)
        for (int x = lines.left(); x <= lines.right(); ++x) differing += shot.pixel(x, y) != back;
    EXPECT_GT(differing, lines.width() * lines.height() / 20) << "the card's last lines are empty";
    EXPECT_EQ(AfxGetResourceHandle(), hostResources->Handle());
}

}  // namespace PluginResourceContextTestFile
