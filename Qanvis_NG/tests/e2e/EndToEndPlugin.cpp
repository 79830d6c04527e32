// The end-to-end test's plug-in: inside the real program it plays user and scheduler. Once the
// receiver is back it switches the receiver to the SD channel as a plug-in does (its own receiver
// client, then the host told), starts and stops a direct recording (392, 391), opens the live
// window (display item 4) and waits for its first picture, and, from its worker thread at a
// planned receiver time, starts a recording of its own and stops it 30 s later on the receiver's
// clock. Every step goes to the trace as "E2E <step> <answer>", which the test reads from the
// program's standard error. With QANVIS_E2E_SOFTWARE_UPDATE set it starts the software update
// instead, and only that.
#include <dlfcn.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "CaptureTypes.h"
#include "Channel.h"
#include "NuvReceiverClient.h"
#include "NuvViewPanel.h"
#include "PIDArray.h"
#include "PIDInfo.h"
#include "PluginShell.h"
#include "Trace.h"

namespace {
const PluginButtonDef kButtons[] = {{0, 100, 101, 102, 9001, 0}};

// The program's timers run fast for the test: the frame's divisor, reached by name so the plug-in
// needs none of the program's headers.
struct TimeScale {
    TimeScale()
    {
        const char* v = std::getenv("QANVIS_E2E_TIME_SCALE");
        if (!v || !*v) return;
        if (auto* scale = static_cast<uint32_t*>(dlsym(RTLD_DEFAULT, "_ZN10CMainFrame12m_nTimeScaleE")))
            *scale = static_cast<uint32_t>(std::atoi(v) > 0 ? std::atoi(v) : 1);
    }
} g_timeScale;

std::atomic<bool> g_started{false};

template <size_t N> void Put(char16_t (&dst)[N], const char16_t* src)
{
    size_t i = 0;
    for (; src[i] && i + 1 < N; ++i) dst[i] = src[i];
    dst[i] = 0;
}
}  // namespace

const PluginDefinition g_PluginDefinition = {
    u"EndToEnd",
    nullptr,
    u"ENDTOEND.EndToEndCtrl.1",
    u"ENDTOEND.EndToEndPropPage.1",
    {0x6A0F1C12, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE7, 0x01}},
    u"EndToEndLib",
    {0x6A0F1C12, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE7, 0x02}},
    {0x6A0F1C12, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE7, 0x03}},
    {0x6A0F1C12, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE7, 0x04}},
    {0x6A0F1C12, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE7, 0x05}},
    100,
    100,
    100,
    100,
    100,
    PanelKindView,
    FALSE,
    1,
    9001,
    102,
    FALSE,
    101,
    0,
    TRUE,
    kButtons,
    1,
};

namespace {
using namespace std::chrono_literals;

const char16_t* const kChannel = u"1:0:1:2B67:3F3:1:C00000:0:0:0:";
const char16_t* const kChannelName = u"Kanal Zwei";

// Waits until `done` holds, asking every 100 ms, at most `bound`; whether it held.
template <typename F> bool WaitUntil(F done, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// Runs `job` on the UI thread and waits at most `bound` for its answer (`fallback` without one).
template <typename T, typename F> T OnUiThread(F job, T fallback, std::chrono::milliseconds bound)
{
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> answer = promise->get_future();
    QMetaObject::invokeMethod(
        qApp, [promise, job] { promise->set_value(job()); }, Qt::QueuedConnection);
    return answer.wait_for(bound) == std::future_status::ready ? answer.get() : fallback;
}

// The live window's picture as it would appear on the screen: per mille of its pixels that are not
// black, -1 without a live window. The picture goes to `path` when one is given.
int LivePicturePerMille(const char* path)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        CWnd* wnd = w->isVisible() ? CWnd::FromWidget(w) : nullptr;
        const CRuntimeClass* rc = wnd ? wnd->GetRuntimeClass() : nullptr;
        if (!rc || std::strcmp(rc->m_lpszClassName, "CNuvMiniTV") != 0) continue;
        const QImage shot = w->grab().toImage();
        if (shot.isNull()) return 0;
        long lit = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) lit += qGray(shot.pixel(x, y)) > 40 ? 1 : 0;
        if (path && *path) shot.save(QString::fromUtf8(path), "PNG");
        return static_cast<int>(lit * 1000 / (static_cast<long>(shot.width()) * shot.height()));
    }
    return -1;
}

class CEndToEndPanel : public CNuvViewPanel {
public:
    explicit CEndToEndPanel(CPluginCtrl* control) : m_pControl(control) {}
    ~CEndToEndPanel() override
    {
        if (m_worker.joinable()) m_worker.join();
    }

    void BeforePanelDestroy() override
    {
        if (m_worker.joinable()) m_worker.join();
        if (m_pControl) m_pControl->OnPanelDestroy(this);
        CNuvViewPanel::BeforePanelDestroy();
    }

    // The receiver came back (the reconnection resets every plug-in): the scenario starts once.
    BOOL OnLevelSystemWakeup(tagBASEPARAM* p) override
    {
        Begin();
        return CNuvViewPanel::OnLevelSystemWakeup(p);
    }
    BOOL OnLevelResetBaseParam(tagBASEPARAM* p) override
    {
        Begin();
        return CNuvViewPanel::OnLevelResetBaseParam(p);
    }

private:
    static void Step(const char16_t* what, long answer) { CTRACE(CTRACE_LEVEL_PROGRESS, u"E2E %s %ld", what, answer); }

    void Begin()
    {
        if (!IsReceiverOnline() || g_started.exchange(true)) return;
        Step(u"begin", 1);
        m_worker = std::thread([this] { Run(); });
    }

    bool Recording()
    {
        int running = 0;
        return IsRecording(running) && running != 0;
    }

    // The receiver to the SD channel and the host told, as a plug-in's zap does.
    BOOL SwitchChannel()
    {
        std::unique_ptr<CNHttpReader> reader = NuvNewReceiverClient(*this, 5000, 15000, nullptr);
        CString bouquet;
        if (!reader || !GetCurrentBouquetID(bouquet, 0)) return FALSE;
        CChannel channel(bouquet, kChannel, kChannelName, u"", COleDateTime(), 0, 0, 0);
        if (!reader->SetChannel(&channel, GetChannelSwitchWaitTime())) return FALSE;
        SetCurrentBouquetID(bouquet, FALSE);
        SetCurrentChannelID(kChannel, FALSE);
        SetCurrentChannelName(kChannelName, FALSE);
        SetCurrentChannelSatIdx(u"");
        SetCurrentSelectedChannel(kChannel, 0);
        CNHttpReader::ResetPIDCache();
        CPIDArray pids;
        if (!reader->GetAllPIDs(pids, 0, 0, 0, 0)) return FALSE;
        BOOL ac3 = FALSE, stereo = FALSE, hd = FALSE;
        for (int i = 0; i < pids.GetSize(); ++i)
            if (const CPID* pid = pids.GetAt(i)) {
                ac3 = ac3 || pid->IsDigital(0);
                stereo = stereo || pid->IsStereo();
                hd = hd || pid->IsHD();
            }
        DisplayCurrentChannelAC3(ac3);
        DisplayCurrentChannelStereo(stereo);
        DisplayCurrentChannelHD(hd);
        RemarkChannel();
        return NotifyChannelSwitched(1) && PluginReloadParams(SETBASEPARAM_LEVEL_ONLY, 1);
    }

    void Run()
    {
        const HWND frame = GetMainFrame();
        // The software update as the user starts it (463): the program starts the Installer,
        // which closes the program; nothing else happens in this run.
        if (const char* update = std::getenv("QANVIS_E2E_SOFTWARE_UPDATE"); update && *update) {
            Step(u"settled", WaitUntil([&] { return !IsBussy(); }, 20s));
            Step(u"463", ::PostMessage(frame, WM_COMMAND, 463, 0));
            return;
        }
        // The wake-up reaches the plug-ins in the middle of the program's reconnection, which then
        // tunes the receiver to the program's channel; the switch waits until that is over (the
        // main window is busy till then).
        Step(u"settled", WaitUntil([&] { return !IsBussy(); }, 20s));
        Step(u"channel", SwitchChannel());

        // The direct recording, as the user starts and stops it with the commands (while the main
        // window is busy they are dropped, as a click would be).
        WaitUntil([&] { return !IsBussy(); }, 10s);
        Step(u"392", ::PostMessage(frame, WM_COMMAND, 392, 0));
        Step(u"direct recording", WaitUntil([&] { return Recording(); }, 20s));
        // what the recording holds
        std::this_thread::sleep_for(3s);
        WaitUntil([&] { return !IsBussy(); }, 10s);
        Step(u"391", ::PostMessage(frame, WM_COMMAND, 391, 0));
        Step(u"direct recording stopped", WaitUntil([&] { return !Recording(); }, 20s));

        // The live window and its first picture.
        Step(u"display item 4", PluginEnableDisplayItem(4, 1, nullptr, TRUE));
        Step(u"live running", WaitUntil([&] { return IsMiniTVRunning() != FALSE; }, 10s));
        const char* shot = std::getenv("QANVIS_E2E_LIVE_SHOT");
        int lit = -1;
        WaitUntil(
            [&] {
                lit = OnUiThread<int>([shot] { return LivePicturePerMille(shot); }, -1, 2s);
                return lit > 100;
            },
            10s);
        Step(u"live picture", lit);

        // The scheduler: a recording planned two seconds ahead on the receiver's clock, stopped 30 s
        // later on the same clock. The program learns that clock now and then, and a machine busy
        // with other work delays it: the waits below allow for that, they time nothing.
        double now = 0;
        const BOOL timeRead = GetReceiverTime(&now);
        Step(u"receiver time", timeRead);
        const double planned = now + 2.0 / 86400.0;
        auto reached = [this](double when) {
            double t = 0;
            return GetReceiverTime(&t) && t >= when;
        };
        if (timeRead) WaitUntil([&] { return reached(planned); }, 20s);
        tagPIDINFO r{};
        Put(r.szPID[0], u"256");
        Put(r.szPIDName[0], u"Video");
        Put(r.szPID[1], u"257");
        Put(r.szPIDName[1], u"Deutsch");
        Put(r.szPID[2], u"4096");
        Put(r.szPIDName[2], u"pmt");
        r.nPIDIndex[0] = 0;
        r.nPIDIndex[1] = -1;
        r.wPIDCount = 2;
        Put(r.szTitle, u"Geplant");
        Put(r.szChannelName, kChannelName);
        Put(r.szChannelID, kChannel);
        Put(r.szRecordID, u"{6F9619FF-8B86-D011-B42D-00C04FC964FE}");
        r.dwReceiverIP = 0x7F000001;
        r.nOutputFormat = REC_OUTSTREAM_MPG;
        r.bPeriodical = 1;
        r.nHttpPort = GetHttpPort();
        r.nStreamingPort = GetStreamingPort();
        r.dwMinReadTimeout = 0;
        r.dwMaxReadTimeout = 300;
        double started = 0;
        GetReceiverTime(&started);
        Step(u"start record", PluginStartRecord(&r));
        Step(u"stop time", WaitUntil([&] { return reached(started + 30.0 / 86400.0); }, 120s));
        Step(u"stop record", PluginStopRecord(&r, TRUE));
        Step(u"done", 1);
    }

    CPluginCtrl* m_pControl;
    std::thread m_worker;
};
}  // namespace

CView* CreatePluginPanel(CPluginCtrl* control) { return new CEndToEndPanel(control); }
