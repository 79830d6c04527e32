// Reading the receiver's replies: the list of 2,000 channels and a programme guide of more than
// 2 MiB, per firmware family, from the reply body's bytes to the filled list, each beside its
// anchor on the same bytes (Anchor/...: pugixml parsing and walking the reply as received, or a
// bare line splitter for the text replies, copying the same fields; Anchor16/...: the same keeping
// the fields as UTF-16 texts). Bytes processed are those of the reply as received (UTF-8).
// Memory/...: the heap a channel and an event hold after reading, beside the bytes of their texts,
// and the peak while a guide of 100,000 events is read.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "BouquetArray.h"
#include "FORTISService.h"
#include "NHttpReader.h"
#include "NHttpReaderParse.h"
#include "ReceiverListParser.h"
#include "ReceiverSimLists.h"
#include "XMLRead.h"

namespace {

using Family = ReceiverSim::Family;

// Freed memory stays with the process, so that the figures measure the reading and not how the
// kernel maps fresh pages for it (on a virtual machine that swings a guide of 60,000 events by 5x
// with what the benchmark before it left behind). Applies to our side and the anchors alike.
const bool g_heapKept = mallopt(M_TRIM_THRESHOLD, 512 << 20) && mallopt(M_MMAP_THRESHOLD, 64 << 20);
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
    int count = 0;
    CChannelArray channels;
    for (auto _ : state) {
        // The XML readers take the body over (a reply is handed to them, not copied); the copy
        // made for them here is timed with them, as the anchor's parser copies too.
        switch (family) {
        case Family::Enigma2: CReceiverListParser::ReadEnigma2Channels(body, u"all", channels, FALSE); break;
        case Family::Enigma1: CReceiverListParser::ReadDreamE1Channels(std::string_view(body), u"all", channels); break;
        default: CReceiverListParser::ReadNeutrinoChannels(std::string_view(body), u"all", channels); break;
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
    CBouquet bouquet(u"1", u"Favoriten");
    bouquet.SetFavId(u"0");
    int count = 0;
    for (auto _ : state) {
        if (!CFORTISServiceArray::Parse(std::string(body))) state.SkipWithError("service list not read");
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

// The XML readers take a copy of the body (timed with them, as the anchor's parser copies too).
void ReadGuide(Family family, const std::string& body, const CString& channel, CEPGArray& epg)
{
    switch (family) {
    case Family::Enigma2: CReceiverListParser::ReadEnigma2EPG(body, epg); break;
    case Family::Enigma1: CReceiverListParser::ReadDreamE1EPG(std::string_view(body), channel, epg); break;
    case Family::Fortis: CReceiverListParser::ReadFortisEPG(body, epg); break;
    default: CReceiverListParser::ReadNeutrinoEPG(std::string_view(body), epg); break;
    }
}

void Guide(benchmark::State& state, Family family)
{
    const std::string id = ReceiverSimLists::ChannelId(family, 0);
    int events = 0;
    const std::string body = ReceiverSimLists::Guide(family, id, kGuideBytes, kFirstStart, &events);
    const CString channel(id.c_str());
    int count = 0;
    CEPGArray epg;
    for (auto _ : state) {
        ReadGuide(family, body, channel, epg);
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

// ---- anchors: what a developer would write with the tools at hand, on the same bytes ----------
//
// pugixml parsing the reply as it came (UTF-8) and walking it, copying the same fields into plain
// strings; for the text replies a bare line splitter copying the same fields.

// Kept: std::string, or CString for the same anchors keeping their fields as the UTF-16 texts the
// lists' classes hold (Anchor16/...), converted as our readers convert a field: beside the plain
// anchor, what the text model alone costs.
template <class Kept> struct Fields {
    std::vector<Kept> texts;
    long long numbers = 0;
    void Text(const char* s) { Text(std::string_view(s)); }
    void Text(std::string_view s)
    {
        if constexpr (std::is_same_v<Kept, CString>) texts.push_back(XmlRead::FromUtf8(s));
        else texts.emplace_back(s);
    }
};

template <class Fields> void PugiWalk(const std::string& body, Family family, bool guide, Fields& out)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8)) return;
    if (family == Family::Enigma2 && !guide) {
        for (pugi::xml_node s : doc.child("e2servicelist").children("e2service")) {
            out.Text(s.child_value("e2servicereference"));
            out.Text(s.child_value("e2servicename"));
        }
    } else if (family == Family::Enigma2) {
        for (pugi::xml_node e : doc.child("e2eventlist").children("e2event")) {
            out.Text(e.child_value("e2eventid"));
            out.numbers += std::atoll(e.child_value("e2eventstart")) + std::atoll(e.child_value("e2eventduration"));
            out.Text(e.child_value("e2eventtitle"));
            out.Text(e.child_value("e2eventdescription"));
            out.Text(e.child_value("e2eventdescriptionextended"));
        }
    } else if (!guide) {  // Fortis service list
        for (pugi::xml_node sat : doc.child("frior").child("results").children("sat"))
            for (pugi::xml_node tp : sat.children("tp"))
                for (pugi::xml_node svc : tp.children("svc")) {
                    out.Text(sat.attribute("idx").value());
                    for (const char* a : {"idx", "fav", "vpid", "apid"}) out.Text(svc.attribute(a).value());
                    out.Text(svc.child_value("service"));
                }
    } else {  // Fortis guide
        for (pugi::xml_node e : doc.child("frior").child("results").child("epg").children("evt")) {
            for (const char* a : {"id", "stime", "etime"}) out.Text(e.attribute(a).value());
            out.Text(e.child_value("name"));
            out.Text(e.child_value("text"));
        }
    }
}

// Splits each line at the separator into at most `parts` fields (the last takes the rest).
template <class Fields> void SplitLines(const std::string& body, char separator, int parts, Fields& out)
{
    const std::string_view text(body);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(pos, lf - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        for (int p = 1; p < parts; ++p) {
            const size_t at = line.find(separator);
            if (at == std::string_view::npos) break;
            out.Text(line.substr(0, at));
            line.remove_prefix(at + 1);
        }
        out.Text(line);
        pos = lf + 1;
    }
}

template <class Kept> void AnchorKeeping(benchmark::State& state, Family family, bool guide)
{
    std::string body;
    if (guide) body = ReceiverSimLists::Guide(family, ReceiverSimLists::ChannelId(family, 0), kGuideBytes, kFirstStart);
    else body = ReceiverSimLists::ChannelList(family, kChannels);
    size_t fields = 0;
    for (auto _ : state) {
        Fields<Kept> out;
        switch (family) {
        case Family::Enigma2:
        case Family::Fortis: PugiWalk(body, family, guide, out); break;
        // "reference;name;more": reference and name
        case Family::Enigma1: SplitLines(body, guide ? '\n' : ';', guide ? 1 : 3, out); break;
        // "id name" and "id start duration title"
        default: SplitLines(body, ' ', guide ? 4 : 2, out); break;
        }
        fields = out.texts.size();
        benchmark::DoNotOptimize(out.numbers);
        // Freeing the copies is not part of reading them.
        state.PauseTiming();
        out = Fields<Kept>();
        state.ResumeTiming();
    }
    state.counters["fields"] = static_cast<double>(fields);
    Report(state, body, 0);
}

void Anchor(benchmark::State& state, Family family, bool guide) { AnchorKeeping<std::string>(state, family, guide); }
void Anchor16(benchmark::State& state, Family family, bool guide) { AnchorKeeping<CString>(state, family, guide); }

// ---- memory held per item after reading, and the peak while reading ----------------------------

// Bytes of the heap in use (glibc): what a list holds, with the allocator's own overhead.
size_t HeapInUse() { return mallinfo2().uordblks; }

// Every allocation of this program, pugixml's included, counted while a peak is measured.
namespace Peak {
std::atomic<bool> g_on{false};
std::atomic<long long> g_now{0}, g_peak{0};

void Note(long long delta)
{
    const long long now = g_now.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
void* Alloc(size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (p && g_on.load(std::memory_order_relaxed)) Note(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
void Free(void* p)
{
    if (p && g_on.load(std::memory_order_relaxed)) Note(-static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
// Aligned blocks (the slabs the channels and events are pooled in) are counted alike.
void* AllocAligned(size_t n, std::align_val_t align)
{
    const size_t a = static_cast<size_t>(align);
    void* p = std::aligned_alloc(a, (n + a - 1) / a * a);
    if (p && g_on.load(std::memory_order_relaxed)) Note(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
void Start()
{
    g_now = 0;
    g_peak = 0;
    g_on = true;
}
long long Stop()
{
    g_on = false;
    return g_peak;
}
const bool g_pugiCounted = (pugi::set_memory_management_functions(Alloc, Free), true);
}  // namespace Peak

size_t Units(LPCTSTR s) { return std::char_traits<char16_t>::length(s); }

void ChannelMemory(benchmark::State& state, Family family)
{
    const std::string body = ReceiverSimLists::ChannelList(family, kChannels);
    double held = 0, texts = 0;
    int count = 0;
    for (auto _ : state) {
        CBouquet bouquet(u"1", u"Favoriten");
        bouquet.SetFavId(u"0");
        CChannelArray& channels = *bouquet.GetChannels();
        size_t before = HeapInUse();
        {
            std::string reply = body;
            switch (family) {
            case Family::Enigma2:
                CReceiverListParser::ReadEnigma2Channels(std::move(reply), u"all", channels, FALSE);
                break;
            case Family::Enigma1: CReceiverListParser::ReadDreamE1Channels(std::string_view(reply), u"all", channels); break;
            case Family::Fortis:
                CFORTISServiceArray::Parse(std::move(reply));
                // the process-wide service list is not the channels' own
                before = HeapInUse();
                CReceiverListParser::ReadFortisFavouriteChannels(FortisList::Services(), bouquet);
                break;
            default: CReceiverListParser::ReadNeutrinoChannels(std::string_view(reply), u"all", channels); break;
            }
        }
        const size_t after = HeapInUse();
        count = channels.GetSize();
        size_t units = 0;
        for (int i = 0; i < count; ++i) {
            const CChannel* c = channels[i];
            units += Units(c->GetID()) + Units(c->GetName()) + Units(c->GetBouquetID()) + Units(c->GetSatIdx());
        }
        held = static_cast<double>(after - before) / count;
        texts = static_cast<double>(units * sizeof(TCHAR)) / count;
        CFORTISServiceArray::ResetList();
    }
    if (count != kChannels) state.SkipWithError("wrong channel count");
    state.counters["B/channel"] = held;
    state.counters["text B/channel"] = texts;
    state.counters["B/channel-texts"] = held - texts;
    state.counters["sizeof"] = sizeof(CChannel);
}


// Per event held after reading a 2 MiB guide, the reply freed; then the peak of a guide of
// 100,000 events while it is read, beyond the reply text the caller holds.
void EventMemory(benchmark::State& state, Family family)
{
    const std::string id = ReceiverSimLists::ChannelId(family, 0);
    const CString channel(id.c_str());
    int events = 0;
    const std::string body = ReceiverSimLists::Guide(family, id, kGuideBytes, kFirstStart, &events);
    const size_t replyPerEvent = body.size() / static_cast<size_t>(events);
    const std::string large = ReceiverSimLists::Guide(family, id, replyPerEvent * 100000, kFirstStart, &events);
    double held = 0, texts = 0, peak = 0;
    int count = 0;
    for (auto _ : state) {
        CEPGArray epg;
        const size_t before = HeapInUse();
        ReadGuide(family, body, channel, epg);
        const size_t after = HeapInUse();
        count = epg.GetSize();
        size_t units = 0;
        for (int i = 0; i < count; ++i)
            units += Units(epg[i]->GetID()) + Units(epg[i]->GetTitle()) + Units(epg[i]->GetDetails());
        held = static_cast<double>(after - before) / count;
        texts = static_cast<double>(units * sizeof(TCHAR)) / count;

        // The reply the caller hands over is not counted; what the reading adds to it is.
        CEPGArray all;
        std::string reply = large;
        Peak::Start();
        switch (family) {
        case Family::Enigma2: CReceiverListParser::ReadEnigma2EPG(std::move(reply), all); break;
        case Family::Fortis: CReceiverListParser::ReadFortisEPG(std::move(reply), all); break;
        default: ReadGuide(family, reply, channel, all); break;
        }
        peak = static_cast<double>(Peak::Stop());
    }
    state.counters["B/event"] = held;
    state.counters["text B/event"] = texts;
    state.counters["x text"] = held / texts;
    state.counters["reply B/event"] = static_cast<double>(replyPerEvent);
    state.counters["100k peak/reply"] = peak / static_cast<double>(large.size());
    state.counters["sizeof"] = sizeof(CEPG);
}

}  // namespace

// The program's allocations, aligned ones too, go through the counter (it counts only while a
// peak is measured).
void* operator new(size_t n)
{
    if (void* p = Peak::Alloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n)
{
    if (void* p = Peak::Alloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, std::align_val_t align)
{
    if (void* p = Peak::AllocAligned(n, align)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t align)
{
    if (void* p = Peak::AllocAligned(n, align)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p, std::align_val_t) noexcept { Peak::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Peak::Free(p); }
void operator delete(void* p) noexcept { Peak::Free(p); }
void operator delete[](void* p) noexcept { Peak::Free(p); }
void operator delete(void* p, size_t) noexcept { Peak::Free(p); }
void operator delete[](void* p, size_t) noexcept { Peak::Free(p); }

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

BENCHMARK_CAPTURE(Anchor, ChannelList/Enigma2, Family::Enigma2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor, ChannelList/Enigma1, Family::Enigma1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor, ChannelList/NeutrinoSD, Family::NeutrinoSD, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor, ChannelList/NeutrinoHD, Family::NeutrinoHD, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor, ChannelList/Fortis, Family::Fortis, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor, Guide/Enigma2, Family::Enigma2, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor, Guide/Enigma1, Family::Enigma1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor, Guide/NeutrinoSD, Family::NeutrinoSD, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor, Guide/NeutrinoHD, Family::NeutrinoHD, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor, Guide/Fortis, Family::Fortis, true)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(Anchor16, ChannelList/Enigma2, Family::Enigma2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor16, ChannelList/Enigma1, Family::Enigma1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor16, ChannelList/NeutrinoSD, Family::NeutrinoSD, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor16, ChannelList/NeutrinoHD, Family::NeutrinoHD, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor16, ChannelList/Fortis, Family::Fortis, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor16, Guide/Enigma2, Family::Enigma2, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor16, Guide/Enigma1, Family::Enigma1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor16, Guide/NeutrinoSD, Family::NeutrinoSD, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor16, Guide/NeutrinoHD, Family::NeutrinoHD, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Anchor16, Guide/Fortis, Family::Fortis, true)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(ChannelMemory, Enigma2, Family::Enigma2)->Name("Memory/Channel/Enigma2")->Iterations(1);
BENCHMARK_CAPTURE(ChannelMemory, Enigma1, Family::Enigma1)->Name("Memory/Channel/Enigma1")->Iterations(1);
BENCHMARK_CAPTURE(ChannelMemory, NeutrinoHD, Family::NeutrinoHD)->Name("Memory/Channel/NeutrinoHD")->Iterations(1);
BENCHMARK_CAPTURE(ChannelMemory, Fortis, Family::Fortis)->Name("Memory/Channel/Fortis")->Iterations(1);
BENCHMARK_CAPTURE(EventMemory, Enigma2, Family::Enigma2)->Name("Memory/Event/Enigma2")->Iterations(1);
BENCHMARK_CAPTURE(EventMemory, Enigma1, Family::Enigma1)->Name("Memory/Event/Enigma1")->Iterations(1);
BENCHMARK_CAPTURE(EventMemory, NeutrinoHD, Family::NeutrinoHD)->Name("Memory/Event/NeutrinoHD")->Iterations(1);
BENCHMARK_CAPTURE(EventMemory, Fortis, Family::Fortis)->Name("Memory/Event/Fortis")->Iterations(1);

BENCHMARK(PIDLines)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(NestedFavouriteGroups)->RangeMultiplier(4)->Range(1 << 8, 1 << 14)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(GuideRemoveSince)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
