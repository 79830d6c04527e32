// The end-to-end test's plug-in: inside the real program it plays user and scheduler. Once the
// receiver is back it switches the channel, starts and stops a direct recording (392, 391), opens
// the live window (display item 4) and, from a worker thread at a planned receiver time, starts a
// recording of its own and stops it a few seconds later. Every step goes to the trace as
// "E2E <step> <answer>", which the test reads from the program's standard error.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "CaptureTypes.h"
#include "NuvViewPanel.h"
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

    void Run()
    {
        using namespace std::chrono_literals;
        const HWND frame = GetMainFrame();
        Step(u"channel", SetCurrentSelectedChannel(u"1:0:1:2B67:3F3:1:C00000:0:0:0:", 0));
        std::this_thread::sleep_for(1s);
        // The direct recording: started and stopped as the user would through the commands.
        Step(u"392", ::PostMessage(frame, WM_COMMAND, 392, 0));
        std::this_thread::sleep_for(3s);
        Step(u"391", ::PostMessage(frame, WM_COMMAND, 391, 0));
        std::this_thread::sleep_for(1s);
        Step(u"display item 4", PluginEnableDisplayItem(4, 1, nullptr, TRUE));
        std::this_thread::sleep_for(1s);
        Step(u"live running", IsMiniTVRunning());
        // The scheduler: a recording planned two seconds ahead on the receiver's clock.
        double now = 0;
        const BOOL timeRead = GetReceiverTime(&now);
        Step(u"receiver time", timeRead);
        const double planned = now + 2.0 / 86400.0;
        double t = now;
        while (timeRead && t < planned && GetReceiverTime(&t)) std::this_thread::sleep_for(200ms);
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
        Put(r.szChannelName, u"Kanal Zwei");
        Put(r.szChannelID, u"1:0:1:2B67:3F3:1:C00000:0:0:0:");
        Put(r.szRecordID, u"{6F9619FF-8B86-D011-B42D-00C04FC964FE}");
        r.dwReceiverIP = 0x7F000001;
        r.nOutputFormat = REC_OUTSTREAM_MPG;
        r.bPeriodical = 1;
        r.nHttpPort = GetHttpPort();
        r.nStreamingPort = GetStreamingPort();
        r.dwMinReadTimeout = 0;
        r.dwMaxReadTimeout = 300;
        Step(u"start record", PluginStartRecord(&r));
        std::this_thread::sleep_for(4s);
        Step(u"stop record", PluginStopRecord(&r, TRUE));
        Step(u"done", 1);
    }

    CPluginCtrl* m_pControl;
    std::thread m_worker;
};
}  // namespace

CView* CreatePluginPanel(CPluginCtrl* control) { return new CEndToEndPanel(control); }
