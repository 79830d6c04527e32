// The recording manager's panel against the receiver simulator and the test host, for the tests of
// zap, mode, levels and record selection: a family of receiver, a panel made in a live window, the
// lists filled as a user fills them, and the request logs of host and simulator.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <QString>
#include <QTimer>

#include "CoreComVariant.h"
#include "CoreTools.h"
#include "FenestroModule.h"
#include "GuiTestEnv.h"
#include "NHttpReader.h"
#include "NuvFormViewAufnahme.h"
#include "OleDateTime.h"
#include "PluginTestHost.h"
#include "ReceiverSim.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "Trace.h"
#include "Wnd.h"

// The test's host window; it also runs work for the tests that a receiver's thread asks for.
class RelayWnd : public CWnd {
public:
    static constexpr UINT kRun = 0x8000 + 0x4A1;  // WM_APP-based
    std::function<void()> work;                   // set and run on the UI thread only

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kRun) {
            if (work) work();
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class TaparoPanelTest : public ::testing::Test {
public:
    // The fixture guide's first event: 04:00 UTC on 1 March 2024 (900 s), the next at +900 s.
    static constexpr time_t kFirstStart = 1709265600;
    // The OLE date of a receiver's Unix time, as the guide's times are read.
    static double OleOf(time_t t) { return COleDateTime(t).m_dt; }

protected:
    void SetUp() override { Start(ReceiverSim::Family::Enigma2); }
    void TearDown() override { Stop(); }

    void Start(ReceiverSim::Family family)
    {
        AfxUiInitialize();
        AfxSetResourceHandle(ThisModuleResourceHandle());
        SetUILanguageForTesting(language);
        sim = std::make_unique<ReceiverSim>(family);
        ASSERT_TRUE(sim->Start()) << sim->LastError();
        ASSERT_TRUE(host.ConnectReceiver(sim->Port()));
        tagBASEPARAM& t = host.BaseParamTemplate();
        t.nEPGRange = 7;
        t.nMinEPG = 1000;
        t.nEPGMaxRange = 14;
        t.nEPGRefreshTime = 60;
        t.bAutoEPG = TRUE;
        t.bForceEPGRefresh = FALSE;
        t.dwChannelSwitchWaitTime = 0;
        t.nPopupAnimationType = 0;
        host.SetReceiverTime(OleOf(kFirstStart + 600));
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 560), nullptr, 0));
        panel = new CNuvFormViewAufnahme(nullptr);
        panel->SetResourceInstance(ThisModuleResourceHandle());
        ASSERT_TRUE(panel->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 900, 560), &parent, 4014));
        Level(SETBASEPARAM_LEVEL_ONLY);
        panel->OnInitialUpdate();
        panel->m_nDisplayMode = 0;
        panel->GetModeCombo().SetDisplayMode(0);
        CPluginTestHost::ActivatePanel(*panel, TRUE);
        sim->ClearRequests();
        host.ClearRequests();
    }
    void Stop()
    {
        if (panel) {
            panel->DestroyWindow();
            delete panel;
            panel = nullptr;
        }
        parent.DestroyWindow();
        parent.work = nullptr;
        if (sim) {
            sim->SetHandler(nullptr);
            sim->ClearFault();
            sim->Stop();
        }
        CNHttpReader::Reset();
        SetUILanguageForTesting(0);
        // A log of this process alone goes with the test.
        const std::string log = KernwerkGetLogFilePath();
        const std::string own = "_" + std::to_string(::getpid()) + ".log";
        if (log.size() > own.size() && log.compare(log.size() - own.size(), own.size(), own) == 0) {
            KernwerkCloseTrace();
            std::remove(log.c_str());
        }
    }
    // Another receiver family for the rest of the test.
    void Restart(ReceiverSim::Family family)
    {
        Stop();
        Start(family);
    }

    void Level(WORD level, const std::function<void(tagBASEPARAM&)>& edit = {}) { host.SendLevel(*panel, level, edit); }
    // Bouquets of the mode from the receiver, then the bouquet and the channel chosen as a user does.
    void Choose(int mode, int bouquet, int channel)
    {
        panel->m_nDisplayMode = mode;
        panel->GetModeCombo().SetDisplayMode(mode);
        ASSERT_TRUE(panel->ReceiveBouquets(mode));
        panel->GetBouquetCombo().SetData(&panel->m_Bouquets);
        panel->GetBouquetCombo().SetCurSel(bouquet);
        panel->OnCbnSelchangeComboBouquets();
        panel->GetChannelList().SetCurSel(channel);
        panel->OnLbItemSelectedListbouquestschannels(nullptr, nullptr);
        ASSERT_NE(panel->GetChannelList().GetSelectedItem(), nullptr);
    }
    // While the receiver holds its answer to the first request for `path`, a reset broadcast
    // arrives and the bouquets go, as may happen while a handler waits for the receiver; the
    // answer leaves only once the reset has run (a bounded wait). `ran` tells that it did.
    void ResetDuring(const std::string& path, std::atomic<bool>& ran)
    {
        // Runs on the UI thread when the receiver's thread posts to the host window.
        parent.work = [this, &ran] {
            Level(SETBASEPARAM_LEVEL_RESET);
            panel->m_Bouquets.RemoveAll();
            panel->m_BouquetsTV.RemoveAll();
            std::lock_guard<std::mutex> lock(m_resetMutex);
            ran = true;
            m_resetDone.notify_all();
        };
        auto taken = std::make_shared<std::atomic<bool>>(false);
        const HWND relay = parent.GetSafeHwnd();
        sim->SetHandler(
            [this, path, taken, relay, &ran](const std::string& target) -> std::optional<ReceiverSim::Reply> {
                if (target.rfind(path, 0) != 0 || taken->exchange(true)) return std::nullopt;
                ::PostMessageW(relay, RelayWnd::kRun, 0, 0);
                std::unique_lock<std::mutex> lock(m_resetMutex);
                m_resetDone.wait_for(lock, std::chrono::seconds(10), [&ran] { return ran.load(); });
                return std::nullopt;
            });
    }
    // The host's stop notice through the panel's action table, with the stop's cause.
    BOOL HostStop(int cause)
    {
        SAFEARRAY* sa = nullptr;
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(cause)));
        const BOOL ok = panel->Execute(RecordingStop, &sa);
        CCoreTools::DestroySafeArray(&sa);
        return ok;
    }
    int State(UINT id)
    {
        CPluginCmdState ui;
        ui.m_nID = id;
        panel->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
        return ui.enabled;
    }

    // A trace log of this process alone: parallel runs of one test never read each other's lines.
    static CString ProcessLog(const char* stem)
    {
        const std::string name = std::string(stem) + "_" + std::to_string(::getpid()) + ".log";
        return CString(QString::fromStdString(name).toStdU16String().c_str());
    }
    static std::string U8(const CString& s) { return QString::fromUtf16(s.GetString(), s.GetLength()).toStdString(); }
    size_t SimRequests(const std::string& part) const
    {
        size_t n = 0;
        for (const std::string& r : sim->Requests())
            if (r.find(part) != std::string::npos) ++n;
        return n;
    }
    // The index of the first simulator request holding `part`, or -1.
    int SimIndex(const std::string& part) const
    {
        const std::vector<std::string> all = sim->Requests();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].find(part) != std::string::npos) return static_cast<int>(i);
        return -1;
    }
    // The host requests starting with `prefix`, as text.
    std::vector<std::string> HostRequests(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const PluginHostRequest& r : host.GetRequests()) {
            const std::string t = U8(r.strText);
            if (t.rfind(prefix, 0) == 0) out.push_back(t);
        }
        return out;
    }
    int HostIndex(const std::string& prefix) const
    {
        const std::vector<PluginHostRequest> all = host.GetRequests();
        for (size_t i = 0; i < all.size(); ++i)
            if (U8(all[i].strText).rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    }

    std::mutex m_resetMutex;
    std::condition_variable m_resetDone;
    TestRegistry registry;  // the plan's store and the settings stay the test's own
    LANGID language = 1033;
    std::unique_ptr<ReceiverSim> sim;
    CPluginTestHost host;
    RelayWnd parent;
    CNuvFormViewAufnahme* panel = nullptr;
};
