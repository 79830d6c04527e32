// The live window's popups, linked into livetv_bench: the EPG short information from the request to the popup shown
// (against the simulator's Enigma 2 guide, and a generated guide of 2 MiB), and the channel choice
// filled with a bouquet of 2,000 channels. Beside them, what a user would compare with in the same
// run: curl fetching the same guide bytes, and a plain Qt list filled with the same names.
// The aims: EPG popup below 300 ms (fixture) and 1.5 s (2 MiB); channel choice below 300 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>

#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "CBGPopupWindow.h"
#include "Convert.h"
#include "DlgChooseChannel.h"
#include "DlgEpgInfo.h"
#include "LiveTVCommands.h"
#include "NHttpReader.h"
#include "Qanvis.h"
#include "ReceiverSim.h"
#include "ReceiverSimLists.h"
#include "UiThread.h"

namespace {

using Family = ReceiverSim::Family;
constexpr int kChannels = 2000;
constexpr size_t kGuideBytes = 2 * 1024 * 1024;

// A window that stands for the live window.
class LiveStandIn : public CWnd {
public:
    BOOL Open()
    {
        return CreateEx(0, nullptr, u"Live", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 640, 360), nullptr, 0);
    }
};

struct Setup {
    std::unique_ptr<ReceiverSim> sim;
    std::unique_ptr<CQanvisApp> app;
    LiveStandIn live;
    std::string guideUrl;
};

// The simulator (with the generated guide when asked), the application's receiver settings and
// current channel, and the live window's stand-in.
std::unique_ptr<Setup> MakeSetup(bool generated)
{
    auto s = std::make_unique<Setup>();
    s->sim = std::make_unique<ReceiverSim>(Family::Enigma2);
    if (!s->sim->Start()) return nullptr;
    CString channel(u"1:0:19:283D:3FB:1:C00000:0:0:0:");
    if (generated) {
        ReceiverSimLists::Install(*s->sim, 10, kGuideBytes, static_cast<long long>(time(nullptr)) - 3600);
        channel = CString(TextConv::FromUtf8(ReceiverSimLists::ChannelId(Family::Enigma2, 3)).c_str());
    }
    CNHttpReader::ResetAppQuit();
    CNHttpReader::Reset();
    s->app = std::make_unique<CQanvisApp>();
    CQanvisApp& app = *s->app;
    app.m_ReceiverSettings.SetReceiverAdress(u"127.0.0.1");
    app.m_ReceiverSettings.SetDBoxIP(0x7F000001);
    app.m_ReceiverSettings.SetHttpPort(s->sim->Port());
    app.AnalyzeReceiverType();
    app.m_strTVChannelID = channel;
    app.m_strTVChannelName = u"Kanal";
    app.m_strTVBouquetID = u"bq";
    s->live.Open();
    s->guideUrl = "http://127.0.0.1:" + std::to_string(s->sim->Port()) +
                  "/web/epgservice?sRef=" + TextConv::ToUtf8(static_cast<LPCTSTR>(channel));
    return s;
}

void EpgInfoPopup(benchmark::State& state, bool generated)
{
    auto s = MakeSetup(generated);
    if (!s) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    for (auto _ : state) {
        if (!LiveTV::ShowEpgShortInfo(&s->live, nullptr)) {
            state.SkipWithError("no popup");
            break;
        }
        state.PauseTiming();
        // The generated guide must show its running event (the fixture's guide lies in the past of
        // the simulator's clock: that popup shows the channel alone, as it does then).
        CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
        auto* dlg = popup ? dynamic_cast<CDlgEpgInfo*>(popup->GetPopupDlg()) : nullptr;
        const bool shown = dlg && (!generated || dlg->GetFieldText(CDlgEpgInfo::IDC_TITLE) != CString(u"Static"));
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        AfxPumpMessages(5);
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("no event shown");
            break;
        }
    }
    s->live.DestroyWindow();
}

// curl fetching the same guide reply (no parsing, no window): the floor of the transfer alone.
void EpgCurlAnchor(benchmark::State& state, bool generated)
{
    auto s = MakeSetup(generated);
    if (!s) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    const std::string cmd = "curl -s -o /dev/null '" + s->guideUrl + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    s->live.DestroyWindow();
}

BENCHMARK_CAPTURE(EpgInfoPopup, Fixture, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK_CAPTURE(EpgCurlAnchor, Fixture, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK_CAPTURE(EpgInfoPopup, Generated, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(EpgCurlAnchor, Generated, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

std::unique_ptr<CBouquet> BigBouquet()
{
    auto bouquet = std::make_unique<CBouquet>(u"bq.big", u"2000 channels");
    for (int i = 0; i < kChannels; ++i) {
        const CString id(TextConv::FromUtf8(ReceiverSimLists::ChannelId(Family::Enigma2, i)).c_str());
        const CString name(TextConv::FromUtf8(ReceiverSimLists::ChannelName(i)).c_str());
        bouquet->AddChannel(new CChannel(u"bq.big", id, name, u"", COleDateTime(), 0, 0, 0));
    }
    return bouquet;
}

// The channel choice opened on a bouquet of 2,000 loaded channels until it shows.
void ChooseChannelFill(benchmark::State& state)
{
    CNHttpReader::ResetAppQuit();
    CQanvisApp app;
    app.m_TVBouquets.Add(BigBouquet().release());
    LiveStandIn live;
    live.Open();
    const CString current(TextConv::FromUtf8(ReceiverSimLists::ChannelId(Family::Enigma2, 1500)).c_str());
    for (auto _ : state) {
        auto* dlg = new CDlgChooseChannel(u"bq.big", current, &live);
        if (!CBGPopupWindow::Popup(CPoint(400, 300), dlg, CDlgChooseChannel::IDD, &live, TRUE, 0, 0, 0, 1, 0)) {
            state.SkipWithError("no popup");
            break;
        }
        if (dlg->m_listChannels.GetCount() != kChannels) state.SkipWithError("not filled");
        state.PauseTiming();
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        AfxPumpMessages(5);
        state.ResumeTiming();
    }
    live.DestroyWindow();
}

// A plain Qt list filled with the same 2,000 names and shown.
void ChooseChannelQtAnchor(benchmark::State& state)
{
    QStringList names;
    for (int i = 0; i < kChannels; ++i) names << QString::fromStdString(ReceiverSimLists::ChannelName(i));
    for (auto _ : state) {
        QListWidget list;
        list.addItems(names);
        list.setCurrentRow(1500);
        list.show();
        QApplication::processEvents();
    }
}

BENCHMARK(ChooseChannelFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(ChooseChannelQtAnchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
