// Starts the program in-process, inside its real message loop, against a registry store, a state
// folder and a runtime folder of its own, and runs a test's steps once the start-up has finished.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "CoreTools.h"
#include "GuiTestEnv.h"
#include "Profile.h"
#include "Qanvis.h"
#include "TestEnv.h"
#include "TestRegistry.h"

struct AppRunResult {
    int exitCode = -1;
    std::vector<std::string> steps;
    bool during = false;  // the steps ran
};

// Receiver settings for 127.0.0.1:port (display mode nMode, the live streams on nStreamingPort
// when given) in the store the program reads.
inline void SeedReceiver(uint16_t port, int nMode = 0, uint16_t nStreamingPort = 0)
{
    AppProfile::SetRegistryKey(u"QanvisNG HD\\_Linux");
    CReceiverSettings rs;
    rs.SetReceiverAdress(u"127.0.0.1");
    rs.SetDBoxIP(0x7F000001);
    rs.SetHttpPort(port);
    rs.SetReceiverMode(nMode);
    rs.SetChannelSwitchWaitTime(CReceiverSettings::DEFAULT_CHANNEL_SWITCH_TIMEOUT_MIN);
    if (nStreamingPort) rs.SetStreamingPort(nStreamingPort);
    ASSERT_TRUE(rs.SaveSettings());
}

// Collects the texts of every request the plug-ins make (the probe plug-in reports that way).
inline void WatchPluginTexts(CQanvisApp& app, std::vector<std::string>& said)
{
    app.SetRemoteObserver([&said](int, SAFEARRAY** pp) {
        if (!pp || !*pp) return;
        const LONG n = CCoreTools::GetSafeArrayParamCount(*pp);
        for (LONG i = 0; i < n; ++i) {
            VARIANT v;
            VariantInit(&v);
            if (CCoreTools::GetVariantParamFromSafeArray(pp, i, v)) {
                if (v.vt == VT_BSTR && v.bstrVal) said.push_back(TextConv::ToUtf8(std::u16string(v.bstrVal)));
                VariantClear(&v);
            }
        }
    });
}

class AppRunFixture : public testing::Test {
protected:
    AppRunFixture()
        : m_state("XDG_STATE_HOME", m_dir.path().c_str()),
          m_runtime("XDG_RUNTIME_DIR", m_dir.path().c_str()),
          m_stderr("QANVIS_TRACE_STDERR", getenv("QANVIS_TEST_TRACE"))
    {
        m_plugins = m_dir.path() + "/Plugins";
        std::filesystem::create_directories(m_plugins);
    }

    static std::vector<std::string> Steps(const CQanvisApp& app)
    {
        std::vector<std::string> out;
        for (const CString& s : app.GetStepTrace()) out.push_back(TextConv::ToUtf8(static_cast<LPCTSTR>(s)));
        return out;
    }

    // Runs the program with the command line; `during` runs on the UI thread once the start-up
    // has finished and decides how it ends (the default: the exit command to the main window).
    AppRunResult Run(const char* cmdLine, std::function<void(CQanvisApp&)> during = nullptr,
                     std::function<void(CQanvisApp&)> before = nullptr)
    {
        AppRunResult result;
        CQanvisApp app;
        app.m_lpCmdLine = CString(TextConv::FromUtf8(cmdLine).c_str());
        app.SetPluginFolder(CString(TextConv::FromUtf8(m_plugins).c_str()));
        if (before) before(app);
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!app.m_bStartupFinished || result.during) return;
            result.during = true;
            timer.stop();
            if (during) during(app);
            else if (app.m_pMainWnd) app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        });
        timer.start();
        // A start that hangs must not hang the test program.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { AfxPostQuitMessage(99); });
        guard.start(m_runGuardMs);
        result.exitCode = app.RunProgram();
        result.steps = Steps(app);
        return result;
    }

    // Runs `after` once the start-up, its wait included, is over (the step trace ends in "started").
    AppRunResult RunAfterStartup(std::function<void(CQanvisApp&)> after,
                                 std::function<void(CQanvisApp&)> before = nullptr)
    {
        QTimer poll;
        return Run(
            "",
            [&](CQanvisApp& app) {
                QObject::connect(&poll, &QTimer::timeout, [&] {
                    const std::vector<CString> steps = app.GetStepTrace();
                    if (steps.empty() || steps.back() != CString(u"started")) return;
                    poll.stop();
                    after(app);
                });
                poll.start(20);
            },
            std::move(before));
    }

    TempDir m_dir;
    TestRegistry m_registry;
    ScopedEnv m_state;
    ScopedEnv m_runtime;
    ScopedEnv m_stderr;
    std::string m_plugins;
    // How long a run may take before it is ended with exit code 99: it only catches a hang, so it
    // leaves room for a run of many steps on busy cores.
    int m_runGuardMs = 120000;
};
