// The Mini TV settings page in-process on the test host: the enable rules of the renderer and
// colour groups, the colour table both ways, the default button, and the save with its level-4
// reload request (none when released, none after a refused write).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>

#include "GucklingenPanel.h"
#include "GuiTestEnv.h"
#include "NuvPipconf.h"
#include "PluginTestHost.h"
#include "RegFile.h"
#include "RemoteCall.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "Wnd.h"

namespace {

// Has no control behind it, so BeforePanelDestroy skips its notification.
class TestPanel : public CGucklingenPanel {
public:
    TestPanel() : CGucklingenPanel(nullptr) {}
    void SetActive(BOOL active) { m_bViewActive = active; }
};

class PipconfPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        // The language is set before the panel exists because BuildControls loads the captions
        // while the window is being created.
        SetUILanguageForTesting(1033);
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 760, 420), nullptr, 0));
        MakePanel();
    }
    void TearDown() override
    {
        // The child panel goes before its parent window. This also runs when SetUp failed early,
        // which is why DropPanel accepts a null panel.
        DropPanel();
        parent.DestroyWindow();
        SetUILanguageForTesting(0);
    }
    void MakePanel()
    {
        panel = new TestPanel;
        // Must precede Create, since OnCreate already loads message strings for the captions.
        panel->SetResourceInstance(ThisModuleResourceHandle());
        ASSERT_TRUE(panel->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 760, 420), &parent, 800));
        tagBASEPARAM block{};
        host.BuildBaseParam(block);
        panel->SetBaseParam(&block, 1);
        panel->OnInitialUpdate();
    }
    void DropPanel()
    {
        if (!panel) return;
        // The window is destroyed first and the object deleted separately, so a test may destroy
        // the window itself and still leave the rest to this method.
        panel->DestroyWindow();
        delete panel;
        panel = nullptr;
    }
    QAbstractButton* Button(int id) const
    {
        CWnd* item = panel->GetDlgItem(id);
        return item ? qobject_cast<QAbstractButton*>(item->GetWidget()) : nullptr;
    }
    // A user's click: the button takes it and tells the panel.
    void Click(int id)
    {
        QAbstractButton* b = Button(id);
        ASSERT_NE(b, nullptr) << id;
        // Qt ignores click() on a disabled button, so a test has to enable a control through the
        // page's own rules first. The command is sent synchronously, so the panel has handled it
        // when this returns.
        b->click();
    }
    bool Enabled(int id) const { return panel->GetDlgItem(id)->IsWindowEnabled() != FALSE; }
    bool Checked(int id) const { return Button(id)->isChecked(); }
    // Not the opposite of AllColorsEnabled: a group with only some radios enabled fails both the
    // all-off and the all-on expectation.
    bool AnyColorEnabled() const
    {
        for (int id = 902; id <= 909; ++id)
            if (Enabled(id)) return true;
        return false;
    }
    bool AllColorsEnabled() const
    {
        for (int id = 902; id <= 909; ++id)
            if (!Enabled(id)) return false;
        return true;
    }
    int ReloadRequests() const
    {
        int n = 0;
        // Adds 1 for each request whose action is a parameter reload and 0 for the others.
        for (const auto& r : host.GetRequests()) n += r.nAction == PluginReloadParams;
        return n;
    }
    // Reads through a fresh CNuvPipconf, so the result comes from the store and not from the
    // panel's own copy.
    static int StoredColorFormat()
    {
        CNuvPipconf stored;
        EXPECT_TRUE(stored.LoadSettings());
        return stored.GetColorFormat();
    }
    // Writes past the panel, which shows the values only after its next LoadContent.
    static void Store(int colorFormat, BOOL avSync = TRUE, int deinterlace = 0)
    {
        CNuvPipconf s;
        s.SetColorFormat(colorFormat);
        s.SetAVSync(avSync);
        s.SetDeinterlaceMode(deinterlace);
        ASSERT_TRUE(s.SaveSettings());
    }

    // Declared first, so it is constructed before the host and the windows and destroyed after
    // them.
    TestRegistry registry;
    CPluginTestHost host;
    CWnd parent;
    TestPanel* panel = nullptr;
};

}  // namespace

TEST_F(PipconfPanelTest, RendererAndAutoDetectionRuleTheColourControls)
{
    // Automatic detection implies DirectX: the checkbox is on and usable while the colour radios
    // are locked.
    Store(CNuvPipconf::GetValueRGB_AUTO());
    ASSERT_TRUE(panel->LoadContent());
    EXPECT_TRUE(Checked(912));
    EXPECT_TRUE(Enabled(901));
    EXPECT_TRUE(Checked(901));
    EXPECT_FALSE(AnyColorEnabled());

    // GDI clears automatic detection as well as disabling it, so the page shows no setting that
    // GDI would ignore.
    Click(911);  // GDI
    EXPECT_FALSE(Enabled(901));
    EXPECT_FALSE(Checked(901));
    EXPECT_FALSE(AnyColorEnabled());
    EXPECT_TRUE(panel->IsContentChanged());

    // Coming back from GDI switches automatic detection on again, although GDI had cleared it.
    Click(912);  // DirectX
    EXPECT_TRUE(Enabled(901));
    EXPECT_TRUE(Checked(901));
    EXPECT_FALSE(AnyColorEnabled());

    Click(901);  // auto detection off
    EXPECT_FALSE(Checked(901));
    EXPECT_TRUE(AllColorsEnabled());
    Click(901);
    EXPECT_FALSE(AnyColorEnabled());
}

TEST_F(PipconfPanelTest, SavedColourFormatFollowsRendererAutoAndRadio)
{
    // One path through the page: the renderer click, whether automatic detection stays on, an
    // optional colour click and the number expected in the store.
    struct Case {
        const char* what;
        int renderer;  // radio id
        bool autoColor;
        int colorRadio;  // 0: none clicked
        int stored;
    };
    const Case cases[] = {
        {"GDI", 911, false, 0, CNuvPipconf::GetValueRGB_GDI()},
        {"DirectX automatic", 912, true, 0, CNuvPipconf::GetValueRGB_AUTO()},
        {"YV12", 912, false, 902, 0},
        {"YUY2", 912, false, 903, 2},
        {"UYVY", 912, false, 904, 3},
        {"NV12", 912, false, 905, 1},
        {"RGB16 555", 912, false, 906, 14},
        {"RGB16 565", 912, false, 907, 13},
        {"RGB24", 912, false, 908, 12},
        {"RGB32", 912, false, 909, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the automatic format, so the choice saved by the previous case
        // does not decide the outcome.
        Store(CNuvPipconf::GetValueRGB_AUTO());
        ASSERT_TRUE(panel->LoadContent());
        Click(c.renderer);
        // The DirectX click has just turned automatic detection on, so one click turns it off.
        // Without it the colour radio would be disabled and the next click would do nothing.
        if (!c.autoColor && c.renderer == 912) Click(901);
        if (c.colorRadio) Click(c.colorRadio);
        EXPECT_TRUE(panel->SaveContent(TRUE));
        EXPECT_EQ(StoredColorFormat(), c.stored);
        // Loading the stored value shows the same choice again.
        ASSERT_TRUE(panel->LoadContent());
        EXPECT_TRUE(Checked(c.renderer));
        if (c.colorRadio) EXPECT_TRUE(Checked(c.colorRadio));
    }
}

TEST_F(PipconfPanelTest, ColourTableAndValuesOutsideIt)
{
    const int table[] = {0, 2, 3, 1, 14, 13, 12, 11};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(CGucklingenPanel::IndexFromColorFormat(table[i]), i);
        // Index 7 is left to the fallback loop below, where it gives the same 11 as its table
        // entry.
        if (i <= 6) EXPECT_EQ(CGucklingenPanel::ColorFormatFromIndex(i), table[i]);
    }
    // An index the radios cannot give saves RGB32.
    for (int index : {-1, 7, 8, 100}) EXPECT_EQ(CGucklingenPanel::ColorFormatFromIndex(index), 11) << index;
    EXPECT_EQ(CGucklingenPanel::IndexFromColorFormat(5), -1);

    // A stored 5 (none of the eight) under DirectX without automatic detection keeps the radio.
    Store(1);  // NV12
    ASSERT_TRUE(panel->LoadContent());
    EXPECT_TRUE(Checked(905));
    Store(5);
    // 5 is neither the GDI nor the automatic value, so the page shows DirectX with detection off.
    // The lookup gives -1 and the colour index stays at 3, which is radio 905.
    ASSERT_TRUE(panel->LoadContent());
    EXPECT_TRUE(Checked(912));
    EXPECT_FALSE(Checked(901));
    EXPECT_TRUE(Checked(905));
    EXPECT_TRUE(AllColorsEnabled());
}

TEST_F(PipconfPanelTest, DefaultButtonChangesOnlyTheSynchronisation)
{
    // All three values differ from the members' initial ones, so a button that reset more than the
    // synchronisation would show up.
    Store(3, FALSE, 4);  // UYVY, sync off, edge detect
    ASSERT_TRUE(panel->LoadContent());
    EXPECT_FALSE(Checked(899));
    EXPECT_FALSE(panel->IsContentChanged());
    Click(894);
    // The expected state comes from a new CNuvPipconf, the same source the button uses, so the
    // test holds whatever that default is.
    EXPECT_EQ(Checked(899), CNuvPipconf().GetAvSync() != FALSE);
    EXPECT_TRUE(panel->IsContentChanged());
    // Mode 4 is the fifth deinterlacing radio, 859, and format 3 is the third colour radio, 904;
    // both must survive the click.
    EXPECT_TRUE(Checked(859));
    EXPECT_TRUE(Checked(912));
    EXPECT_TRUE(Checked(904));
}

TEST_F(PipconfPanelTest, SaveAsksForLevelFourUnlessReleased)
{
    Store(CNuvPipconf::GetValueRGB_GDI());
    ASSERT_TRUE(panel->LoadContent());
    Click(857);  // blend
    ASSERT_TRUE(panel->IsContentChanged());
    // Drops earlier requests so that the count covers this save alone.
    host.ClearRequests();
    EXPECT_TRUE(panel->SaveContent(TRUE));
    EXPECT_FALSE(panel->IsContentChanged());
    EXPECT_EQ(ReloadRequests(), 1);
    CNuvPipconf stored;
    ASSERT_TRUE(stored.LoadSettings());
    // 857 is third in the deinterlacing list, so its mode is 2.
    EXPECT_EQ(stored.GetDeinterlaceMode(), 2);

    // Release saves once more, without a reload request.
    Click(861);  // Cavt
    host.ClearRequests();
    // The base class call comes first inside, so the panel counts as released by the time it
    // saves, and SaveContent skips the reload.
    panel->BeforeRelease();
    EXPECT_EQ(ReloadRequests(), 0);
    ASSERT_TRUE(stored.LoadSettings());
    EXPECT_EQ(stored.GetDeinterlaceMode(), 6);
}

TEST_F(PipconfPanelTest, RefusedWriteAnswersFalseAndKeepsTheChanges)
{
    Store(CNuvPipconf::GetValueRGB_GDI());
    ASSERT_TRUE(panel->LoadContent());
    Click(858);  // median
    // A value that could not be read is never written over.
    CRegFile::MarkUnreadable(CNuvPipconf::szRegistryLocation);
    host.ClearRequests();
    EXPECT_FALSE(panel->SaveContent(TRUE));
    // The save returns before ResetContentChanged, so neither the changed state nor the click on
    // 858 is replaced by stored values.
    EXPECT_TRUE(panel->IsContentChanged());
    EXPECT_TRUE(Checked(858));
    EXPECT_EQ(ReloadRequests(), 0);
}

TEST_F(PipconfPanelTest, WithoutItsControlsTheSaveWritesNothing)
{
    Store(CNuvPipconf::GetValueRGB_GDI(), TRUE, 3);
    // Takes the controls away while the object lives on. UpdateData(TRUE) then fails, and
    // SaveContent returns before it touches the settings.
    panel->DestroyWindow();
    EXPECT_FALSE(panel->SaveContent(TRUE));
    CNuvPipconf stored;
    ASSERT_TRUE(stored.LoadSettings());
    EXPECT_EQ(stored.GetDeinterlaceMode(), 3);
}

TEST_F(PipconfPanelTest, Screenshot)
{
    Store(1, TRUE, 2);
    ASSERT_TRUE(panel->LoadContent());
    parent.ShowWindow(SW_SHOW);
    AfxPumpMessages(50);
    // The test runs at normal and at double scale, and the separate names keep one picture from
    // overwriting the other.
    const bool scaled = parent.GetWidget()->devicePixelRatio() > 1;
    const std::string path = SaveScreenshot(parent.GetWidget(), scaled ? "pipconf_panel_x2" : "pipconf_panel");
    // What a user looks for: the stored deinterlacing choice (the third) is the one drawn checked,
    // and every choice has its label. The indicator of a checked radio differs from an unchecked one's.
    const QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    // The picture is in device pixels and widget geometry in logical ones: a 760 wide widget saved
    // 1520 wide gives 2. crop multiplies position and size by it.
    const double scale = shot.width() / static_cast<double>(parent.GetWidget()->width());
    auto crop = [&](int id) {
        QWidget* w = panel->GetDlgItem(id)->GetWidget();
        const QRect r(w->mapTo(parent.GetWidget(), QPoint(0, 0)) * scale, w->size() * scale);
        return shot.copy(r);
    };
    // The square at the left edge, as wide as the button is high, holds the radio's indicator; the
    // label lies to its right.
    auto indicator = [](const QImage& button) { return button.copy(0, 0, button.height(), button.height()); };
    // Counts dark pixels (grey below 128) right of that square, so a missing label gives a count
    // near zero.
    auto inked = [](const QImage& button) {
        int n = 0;
        for (int y = 0; y < button.height(); ++y)
            for (int x = button.height(); x < button.width(); ++x) n += qGray(button.pixel(x, y)) < 128;
        return n;
    };
    // Stored mode 2 is radio 857. The others must differ from it yet match each other, so the
    // difference comes from the check mark and not from the drawing position.
    const QImage checked = crop(857), unchecked[] = {crop(847), crop(855), crop(861)};
    for (const QImage& other : unchecked) {
        EXPECT_NE(indicator(checked), indicator(other));
        EXPECT_EQ(indicator(unchecked[0]), indicator(other));
        EXPECT_GT(inked(other), 10);
    }
    EXPECT_GT(inked(checked), 10);
    // Only the unscaled run starts the scaled one, so the rerun does not start another.
    if (!scaled) EXPECT_TRUE(RerunAtScale("2"));
}
