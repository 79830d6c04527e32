// Reading the receiver's replies: the list of 2,000 channels and a programme guide of more than
// 2 MiB, per firmware family, from the decoded reply body to the filled list. Bytes processed are
// those of the reply as received (UTF-8).
#include <benchmark/benchmark.h>

#include <string>

#include "BouquetArray.h"
#include "FORTISService.h"
#include "NHttpReader.h"
#include "NHttpReaderParse.h"
#include "ReceiverListParser.h"
#include "ReceiverSimLists.h"

namespace {

using Family = ReceiverSim::Family;
constexpr int kChannels = 2000;
constexpr size_t kGuideBytes = 2u * 1024 * 1024 + 1;
constexpr long long kFirstStart = 1709265600;

void Report(benchmark::State& state, const std::string& body, int items)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
    state.counters["items"] = items;
    state.counters["KiB"] = static_cast<double>(body.size()) / 1024.0;
}

void ChannelList(benchmark::State& state, Family family)
{
    const std::string body = ReceiverSimLists::ChannelList(family, kChannels);
    const CString reply(body.c_str());
    int count = 0;
    CChannelArray channels;
    for (auto _ : state) {
        switch (family) {
        case Family::Enigma2: CReceiverListParser::ReadEnigma2Channels(reply, u"all", channels, FALSE); break;
        case Family::Enigma1: CReceiverListParser::ReadDreamE1Channels(reply, u"all", channels); break;
        default: CReceiverListParser::ReadNeutrinoChannels(reply, u"all", channels); break;
        }
        count = channels.GetSize();
        benchmark::DoNotOptimize(count);
        // Freeing the list is not part of reading it.
        state.PauseTiming();
        channels.RemoveAll();
        state.ResumeTiming();
    }
    if (count != kChannels) state.SkipWithError("wrong channel count");
    Report(state, body, count);
}

// The process-wide Fortis service list.
struct FortisList : public CNHttpReader {
    static const CFORTISServiceArray& Services() { return m_FORTISServices; }
};

// Fortis has no list of all channels: its channels are the services of the service list that
// belong to a favourite group, here group 0, which holds all of them.
void FortisChannels(benchmark::State& state)
{
    const std::string body = ReceiverSimLists::ChannelList(Family::Fortis, kChannels);
    const CString reply(body.c_str());
    CBouquet bouquet(u"1", u"Favoriten");
    bouquet.SetFavId(u"0");
    int count = 0;
    for (auto _ : state) {
        if (!CFORTISServiceArray::Parse(reply)) state.SkipWithError("service list not read");
        CReceiverListParser::ReadFortisFavouriteChannels(FortisList::Services(), bouquet);
        count = bouquet.GetChannels()->GetSize();
        benchmark::DoNotOptimize(count);
        state.PauseTiming();
        bouquet.GetChannels()->RemoveAll();
        CFORTISServiceArray::ResetList();
        state.ResumeTiming();
    }
    if (count != kChannels) state.SkipWithError("wrong channel count");
    Report(state, body, count);
}

void Guide(benchmark::State& state, Family family)
{
    const std::string id = ReceiverSimLists::ChannelId(family, 0);
    int events = 0;
    const std::string body = ReceiverSimLists::Guide(family, id, kGuideBytes, kFirstStart, &events);
    const CString reply(body.c_str());
    const CString channel(id.c_str());
    int count = 0;
    CEPGArray epg;
    for (auto _ : state) {
        switch (family) {
        case Family::Enigma2: CReceiverListParser::ReadEnigma2EPG(reply, epg); break;
        case Family::Enigma1: CReceiverListParser::ReadDreamE1EPG(reply, channel, epg); break;
        case Family::Fortis: CReceiverListParser::ReadFortisEPG(reply, epg); break;
        default: CReceiverListParser::ReadNeutrinoEPG(reply, epg); break;
        }
        count = epg.GetSize();
        benchmark::DoNotOptimize(count);
        state.PauseTiming();
        epg.RemoveAll();
        state.ResumeTiming();
    }
    if (count != events) state.SkipWithError("wrong event count");
    Report(state, body, count);
}

// Replies a hostile or merely large peer may send, by size: each reader must stay linear (the
// reported complexity is fitted over the range).
void PIDLines(benchmark::State& state)
{
    std::string body = "0x0100\n";
    for (int64_t i = 0; i < state.range(0); ++i) body += std::to_string(i) + " audio\n";
    const CString reply(body.c_str());
    size_t count = 0;
    for (auto _ : state) {
        count = NHttpParse::SplitPIDLines(reply).size();
        benchmark::DoNotOptimize(count);
    }
    state.SetComplexityN(state.range(0));
    Report(state, body, static_cast<int>(count));
}

void NestedFavouriteGroups(benchmark::State& state)
{
    std::string body = "<?xml version=\"1.0\"?><results>";
    for (int64_t i = 0; i < state.range(0); ++i) body += "<fav sat_idx=\"1\" idx=\"1\">g" + std::to_string(i);
    for (int64_t i = 0; i < state.range(0); ++i) body += "</fav>";
    body += "</results>";
    const CString reply(body.c_str());
    CBouquetArray bouquets;
    int count = 0;
    for (auto _ : state) {
        CReceiverListParser::ReadFortisFavouriteGroups(reply, bouquets);
        count = bouquets.GetSize();
        state.PauseTiming();
        bouquets.RemoveAll();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    Report(state, body, count);
}

// Half of a guide removed, the removed events scattered over all of it.
void GuideRemoveSince(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const COleDateTime base(2024, 5, 1, 20, 0, 0);
    CEPGArray epg;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < n; ++i)
            epg.Add(new CEPG(u"e", base.m_dt + (i % 2 ? i : n + i) / 1440.0, 1 / 1440.0, u"t", u"d"));
        state.ResumeTiming();
        epg.RemoveSince(base.m_dt + n / 1440.0);
        benchmark::DoNotOptimize(epg.GetSize());
        state.PauseTiming();
        epg.RemoveAll();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}

}  // namespace

// Lines without their separator (no ";" for Enigma 1, no blank for Neutrino): each line must be
// read on its own, so the time stays linear in the reply's length (range: number of lines).
void LinesWithoutSeparator(benchmark::State& state, Family family)
{
    std::u16string text;
    for (int64_t i = 0; i < state.range(0); ++i) text += u"Kanal_ohne_Trenner\n";
    const CString reply(text);
    int count = 0;
    for (auto _ : state) {
        CChannelArray channels;
        if (family == Family::Enigma1) CReceiverListParser::ReadDreamE1Channels(reply, u"all", channels);
        else CReceiverListParser::ReadNeutrinoChannels(reply, u"all", channels);
        count = channels.GetSize();
    }
    state.SetComplexityN(state.range(0));
    state.counters["items"] = count;
}

BENCHMARK_CAPTURE(LinesWithoutSeparator, Enigma1, Family::Enigma1)
    ->RangeMultiplier(4)->Range(1000, 16000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LinesWithoutSeparator, Neutrino, Family::NeutrinoHD)
    ->RangeMultiplier(4)->Range(1000, 16000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChannelList, Enigma2, Family::Enigma2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChannelList, Enigma1, Family::Enigma1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChannelList, NeutrinoSD, Family::NeutrinoSD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChannelList, NeutrinoHD, Family::NeutrinoHD)->Unit(benchmark::kMillisecond);
BENCHMARK(FortisChannels)->Name("ChannelList/Fortis")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Guide, Enigma2, Family::Enigma2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Guide, Enigma1, Family::Enigma1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Guide, NeutrinoSD, Family::NeutrinoSD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Guide, NeutrinoHD, Family::NeutrinoHD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Guide, Fortis, Family::Fortis)->Unit(benchmark::kMillisecond);

BENCHMARK(PIDLines)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(NestedFavouriteGroups)->RangeMultiplier(4)->Range(1 << 8, 1 << 14)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(GuideRemoveSince)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
