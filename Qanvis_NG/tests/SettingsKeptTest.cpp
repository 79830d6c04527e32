// The receiver settings a user stored stay stored, in the program's own order with its real
// plug-ins: start, end by SIGTERM, start again and read back; type a change on the settings page,
// save it with Save (Ctrl+S), quit, start again and read back.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <signal.h>
#include <unistd.h>

#include "AppRun.h"
#include "BuildPlugins.h"
#include "NHttpReader.h"
#include "NuvMultiView.h"
#include "PluginManager.h"
#include "ReceiverSim.h"

namespace {

constexpr int kOwnPort = 8123;  // a streaming port of the user's, no firmware's default

// The settings page's streaming-port edit (control 1023) below the main window.
QLineEdit* StreamingPortEdit(CWnd* frame)
{
    if (!frame || !frame->GetWidget()) return nullptr;
    for (auto* edit : frame->GetWidget()->findChildren<QLineEdit*>()) {
        CWnd* wnd = CWnd::FromWidget(edit);
        if (wnd && wnd->GetDlgCtrlID() == 1023 && edit->isVisibleTo(frame->GetWidget())) return edit;
    }
    return nullptr;
}

int StoredStreamingPort()
{
    CReceiverSettings s;
    return s.LoadSettings() ? s.GetStreamingPort() : -1;
}

class SettingsKeptTest : public AppRunFixture {
protected:
    void SetUp() override
    {
        CNHttpReader::ResetAppQuit();
        CNHttpReader::Reset();
        LinkBuildPlugins(m_plugins, m_dir.path());
        ASSERT_TRUE(m_sim.Start()) << m_sim.LastError();
        SeedReceiver(m_sim.Port());
        CReceiverSettings rs;
        ASSERT_TRUE(rs.LoadSettings());
        rs.SetStreamingPort(kOwnPort);
        ASSERT_TRUE(rs.SaveSettings());
        m_runGuardMs = 60000;
    }
    void TearDown() override
    {
        m_sim.Stop();
        CNHttpReader::ResetAppQuit();
        CNHttpReader::Reset();
    }

    // Starts the program, shows the settings page and hands it to `use`, which decides the end.
    AppRunResult RunWithSettingsPage(std::function<void(CQanvisApp&, QLineEdit*)> use)
    {
        return RunAfterStartup([&](CQanvisApp& app) {
            app.m_pMainWnd->ShowWindow(SW_SHOWNORMAL);
            CPluginManager& plugins = app.GetMainFrame()->GetPluginManager();
            app.GetMainFrame()->GetMultiView()->SetActiveView(plugins.FindViewIndex(1040));
            AfxPumpMessages(50);
            use(app, StreamingPortEdit(app.m_pMainWnd));
        });
    }

    ReceiverSim m_sim{ReceiverSim::Family::Enigma2};
};

}  // namespace

// The session ends the program (SIGTERM) while nothing was typed: the plug-ins are asked to save,
// and the stored port of the user is neither set back to the firmware's default nor otherwise
// written over; the next start shows it.
TEST_F(SettingsKeptTest, ATerminationKeepsTheStoredStreamingPort)
{
    std::string shownFirst;
    const AppRunResult first = RunWithSettingsPage([&](CQanvisApp&, QLineEdit* edit) {
        if (edit) shownFirst = edit->text().toStdString();
        ::kill(::getpid(), SIGTERM);
    });
    ASSERT_TRUE(first.during);
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(shownFirst, std::to_string(kOwnPort));
    EXPECT_EQ(StoredStreamingPort(), kOwnPort);

    std::string shownAgain;
    int programsPort = -1;
    const AppRunResult again = RunWithSettingsPage([&](CQanvisApp& app, QLineEdit* edit) {
        if (edit) shownAgain = edit->text().toStdString();
        programsPort = app.m_ReceiverSettings.GetStreamingPort();
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(again.during);
    EXPECT_EQ(shownAgain, std::to_string(kOwnPort));
    EXPECT_EQ(programsPort, kOwnPort);
    EXPECT_EQ(StoredStreamingPort(), kOwnPort);
}

// A port typed on the settings page: Save is offered at once and stores it; the program's own save
// at the quit keeps it, and the next start reads it back.
TEST_F(SettingsKeptTest, ATypedPortIsSavedBySaveAndKeptOverQuitAndStart)
{
    struct Probe : CCmdUI {
        int enabled = -1;
        void Enable(BOOL b) override { enabled = b ? 1 : 0; }
    };
    Probe before, typed;
    int storedAfterSave = -1, programsAfterSave = -1;
    bool found = false;
    const AppRunResult first = RunWithSettingsPage([&](CQanvisApp& app, QLineEdit* edit) {
        found = edit != nullptr;
        before.m_nID = typed.m_nID = CQanvisApp::ID_FILE_SAVE;
        app.m_pMainWnd->OnCmdMsg(CQanvisApp::ID_FILE_SAVE, CN_UPDATE_COMMAND_UI, &before, nullptr);
        if (edit) edit->setText(QStringLiteral("8124"));
        app.m_pMainWnd->OnCmdMsg(CQanvisApp::ID_FILE_SAVE, CN_UPDATE_COMMAND_UI, &typed, nullptr);
        app.m_pMainWnd->SendMessage(WM_COMMAND, CQanvisApp::ID_FILE_SAVE, 0);
        storedAfterSave = StoredStreamingPort();
        programsAfterSave = app.m_ReceiverSettings.GetStreamingPort();
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(first.during);
    ASSERT_TRUE(found);
    EXPECT_EQ(before.enabled, 1);
    EXPECT_EQ(typed.enabled, 1);
    EXPECT_EQ(storedAfterSave, 8124);
    EXPECT_EQ(programsAfterSave, 8124);
    EXPECT_EQ(StoredStreamingPort(), 8124);

    int programsPort = -1;
    const AppRunResult again = RunAfterStartup([&](CQanvisApp& app) {
        programsPort = app.m_ReceiverSettings.GetStreamingPort();
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(again.during);
    EXPECT_EQ(programsPort, 8124);
    EXPECT_EQ(StoredStreamingPort(), 8124);
}
