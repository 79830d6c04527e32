// The program in its real loop with the main window's timers and waits run 50 times faster, the
// probe plug-in telling what reached it, and the receiver settings pointing at a simulator.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppRun.h"
#include "CoreTools.h"
#include "FrameRuntime.h"
#include "NHttpReader.h"
#include "PoolThread.h"
#include "Profile.h"
#include "ReceiverSim.h"

class FrameRunFixture : public AppRunFixture {
protected:
    static constexpr DWORD kScale = 50;

    FrameRunFixture()
    {
        CNHttpReader::ResetAppQuit();
        CNHttpReader::Reset();
        CMainFrame::SetTimeScale(kScale);
        // The receiver's start-up synchronisation keeps its own pace.
        m_runGuardMs = 60000;
        std::filesystem::copy_file(PLUGIN_PROBE, m_plugins + "/Tracivo.so");
    }
    ~FrameRunFixture() override
    {
        CMainFrame::SetTimeScale(1);
        CNHttpReader::Reset();
        CNHttpReader::ResetAppQuit();
    }

    static void Seed(uint16_t port) { SeedReceiver(port); }

    // Runs the program; the script runs in the top-level loop once the start-up is over ("started").
    AppRunResult RunStarted(std::function<void(CQanvisApp&)> script)
    {
        QTimer poll;
        return Run("", [&, script](CQanvisApp& app) {
            QObject::connect(&poll, &QTimer::timeout, [&, script] {
                const std::vector<CString> steps = app.GetStepTrace();
                if (steps.empty() || steps.back() != CString(u"started")) return;
                poll.stop();
                script(app);
            });
            poll.start(20);
        });
    }

    static CQanvisFrameRuntime* Frame(CQanvisApp& app) { return dynamic_cast<CQanvisFrameRuntime*>(app.m_pMainWnd); }

    // Runs the program's messages until the condition holds or the real-time bound has passed.
    static bool PumpUntil(const std::function<bool()>& done, DWORD dwMilliseconds = 10000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return done();
            MSG msg{};
            CPoolThread::WaitPumpMessage(&msg, 10);
        }
        return true;
    }

    // The probe plug-in's reports ("P1 OnLevelSystemSuspend").
    void Watch(CQanvisApp& app) { WatchPluginTexts(app, m_said); }
    int Said(const std::string& what) const
    {
        return static_cast<int>(std::count_if(m_said.begin(), m_said.end(),
                                              [&](const std::string& s) { return s.find(what) != std::string::npos; }));
    }

    static bool AnyRequest(const ReceiverSim& sim, const std::string& part)
    {
        for (const std::string& r : sim.Requests())
            if (r.find(part) != std::string::npos) return true;
        return false;
    }

    // A window that stands for a streaming live window: it goes on WM_CLOSE and takes itself out of
    // the application.
    class FakeLive : public CFrameWnd {
    public:
        explicit FakeLive(CQanvisApp& app) : m_app(app) {}
        void PostNcDestroy() override
        {
            m_app.m_pMiniTV = nullptr;
            m_app.m_sigGrabbing.Reset();
            CFrameWnd::PostNcDestroy();
        }

    private:
        CQanvisApp& m_app;
    };
    static HWND FakeLiveWindow(CQanvisApp& app)
    {
        auto* live = new FakeLive(app);
        if (!live->Create(nullptr, u"live", WS_OVERLAPPEDWINDOW, CRect(0, 0, 160, 90))) {
            delete live;
            return nullptr;
        }
        app.m_pMiniTV = live;
        app.m_sigGrabbing.Set();
        return live->m_hWnd;
    }

    std::vector<std::string> m_said;
};
