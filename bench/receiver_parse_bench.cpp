// Reading the receiver's replies: the list of 2,000 channels and a programme guide of more than
// 2 MiB, per firmware family, from the reply body's bytes to the filled list, each beside two
// anchors on the same bytes: Anchor/... (pugixml parsing and walking the reply as received, or a
// bare scanner for the text replies, keeping each item's texts as plain strings and its times as
// numbers) and AnchorModel/... (the same keeping exactly the fields the lists' channels and events
// hold, texts as CString). At the end a table gives each reader's time over both anchors' (medians
// over --benchmark_repetitions). Bytes processed are those of the reply as received (UTF-8).
// Memory/...: the heap a channel and an event hold after reading, beside the bytes of their texts,
// and the peak while a guide of 100,000 events is read.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "BouquetArray.h"
#include "FORTISService.h"
#include "ItemPool.h"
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
// --default_heap leaves the allocator as a program finds it (freed memory may go back to the kernel).
void KeepHeap() { mallopt(M_TRIM_THRESHOLD, 512 << 20) && mallopt(M_MMAP_THRESHOLD, 64 << 20); }
constexpr int kChannels = 2000;
constexpr size_t kGuideBytes = 2u * 1024 * 1024 + 1;
constexpr long long kFirstStart = 1709265600;

void Report(benchmark::State& state, const std::string& body, int items)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
    state.counters["items"] = items;
    state.counters["KiB"] = static_cast<double>(body.size()) / 1024.0;
}

// What the reads of a benchmark cost this thread beside the time: page faults (minor: pages the
// kernel maps afresh), and the user and kernel CPU time; per read.
class ReadUsage {
public:
    void Begin() { m_begin = Now(); }
    void End()
    {
        const rusage now = Now();
        m_faults += now.ru_minflt - m_begin.ru_minflt;
        m_user += Ms(now.ru_utime) - Ms(m_begin.ru_utime);
        m_sys += Ms(now.ru_stime) - Ms(m_begin.ru_stime);
    }
    void Report(benchmark::State& state) const
    {
        const double reads = static_cast<double>(state.iterations());
        state.counters["faults"] = static_cast<double>(m_faults) / reads;
        state.counters["user_ms"] = m_user / reads;
        state.counters["sys_ms"] = m_sys / reads;
    }

private:
    static rusage Now()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage;
    }
    static double Ms(const timeval& t)
    {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    }
    rusage m_begin{};
    long m_faults = 0;
    double m_user = 0, m_sys = 0;
};

void ChannelList(benchmark::State& state, Family family)
{
    const std::string body = ReceiverSimLists::ChannelList(family, kChannels);
    int count = 0;
    CChannelArray channels;
    ReadUsage usage;
    for (auto _ : state) {
        usage.Begin();
        // The XML readers take the body over (a reply is handed to them, not copied); the copy
        // made for them here is timed with them, as the anchor's parser copies too.
        switch (family) {
        case Family::Enigma2: CReceiverListParser::ReadEnigma2Channels(body, u"all", channels, FALSE); break;
        case Family::Enigma1: CReceiverListParser::ReadDreamE1Channels(std::string_view(body), u"all", channels); break;
        default: CReceiverListParser::ReadNeutrinoChannels(std::string_view(body), u"all", channels); break;
        }
        count = channels.GetSize();
        benchmark::DoNotOptimize(count);
        usage.End();
        // Freeing the list is not part of reading it.
        state.PauseTiming();
        channels.RemoveAll();
        state.ResumeTiming();
    }
    if (count != kChannels) state.SkipWithError("wrong channel count");
    Report(state, body, count);
    usage.Report(state);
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
    ReadUsage usage;
    for (auto _ : state) {
        usage.Begin();
        if (!CFORTISServiceArray::Parse(std::string(body))) state.SkipWithError("service list not read");
        CReceiverListParser::ReadFortisFavouriteChannels(FortisList::Services(), bouquet);
        count = bouquet.GetChannels()->GetSize();
        benchmark::DoNotOptimize(count);
        usage.End();
        state.PauseTiming();
        bouquet.GetChannels()->RemoveAll();
        CFORTISServiceArray::ResetList();
        state.ResumeTiming();
    }
    if (count != kChannels) state.SkipWithError("wrong channel count");
    Report(state, body, count);
    usage.Report(state);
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
// pugixml parsing the reply as it came (UTF-8) and walking it, or for the text replies a bare
// scanner, taking each item's fields: its texts, and its times as numbers (days, as the lists keep
// them). Anchor/... keeps them as plain strings; AnchorModel/... keeps exactly what the lists'
// channels and events hold, as they hold it (their texts as CString, an event's details joined as
// the readers join them, the channel's bouquet id), each item a value in a vector: beside the plain
// anchor, what the model alone costs.

// Seconds since 1970 as the days the lists keep (no zone: the anchors only need the arithmetic).
double EpochDays(long long seconds) { return 25569.0 + static_cast<double>(seconds) / 86400.0; }

long long Number(std::string_view s)
{
    long long v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// "YYYY-MM-DDTHH:MM:SS" as days.
double FortisDays(std::string_view s)
{
    if (s.size() < 19) return 0;
    const int y = static_cast<int>(Number(s.substr(0, 4))), m = static_cast<int>(Number(s.substr(5, 2)));
    const int d = static_cast<int>(Number(s.substr(8, 2)));
    // days from the civil date (proleptic Gregorian)
    const int yy = y - (m <= 2);
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long days = era * 146097LL + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return EpochDays(days * 86400 + Number(s.substr(11, 2)) * 3600 + Number(s.substr(14, 2)) * 60 +
                     Number(s.substr(17, 2)));
}

struct PlainItems {
    struct Channel {
        std::string id, name;
    };
    struct Service {
        std::string satIdx, idx, fav, vpid, apid, name;
    };
    struct Event {
        std::string id, title, shortText, longText;
        double start, duration;
    };
    std::vector<Channel> channels;
    std::vector<Service> services;
    std::vector<Event> events;

    void AddChannel(std::string_view id, std::string_view name)
    {
        channels.push_back({std::string(id), std::string(name)});
    }
    void AddService(std::string_view sat, std::string_view idx, std::string_view fav, std::string_view vpid,
                    std::string_view apid, std::string_view name)
    {
        services.push_back({std::string(sat), std::string(idx), std::string(fav), std::string(vpid), std::string(apid),
                            std::string(name)});
    }
    void ServicesRead() {}
    void AddEvent(std::string_view id, double start, double duration, std::string_view title,
                  std::string_view shortText, std::string_view longText, const char*)
    {
        events.push_back(
            {std::string(id), std::string(title), std::string(shortText), std::string(longText), start, duration});
    }
    size_t Size() const { return channels.size() + services.size() + events.size(); }
    // Empties the lists and keeps their storage, as the readers' lists keep their pools.
    void Clear()
    {
        channels.clear();
        services.clear();
        events.clear();
    }
};

// The fields of CChannel, CFORTISService and CEPG that a list reader fills.
struct ModelItems {
    struct Channel {
        CString bouquetID, name, id, satIdx;
        int comment = 0;
    };
    struct Service {
        CString apid, vpid, satIdx, idx, fav, name;
    };
    struct Event {
        CString id, title, details;
        double start, duration;
    };
    CString bouquetID{u"all"};
    std::vector<Channel> channels;
    std::vector<Service> services;
    std::vector<Event> events;

    static CString Text(std::string_view s) { return XmlRead::FromUtf8(s); }
    void AddChannel(std::string_view id, std::string_view name)
    {
        channels.push_back({bouquetID, Text(name), Text(id), CString(), 0});
    }
    void AddService(std::string_view sat, std::string_view idx, std::string_view fav, std::string_view vpid,
                    std::string_view apid, std::string_view name)
    {
        services.push_back({Text(apid), Text(vpid), Text(sat), Text(idx), Text(fav), Text(name)});
    }
    // Fortis channels are the services of a favourite group (group 0: all of them).
    void ServicesRead()
    {
        for (const Service& s : services) {
            long long mask = 0;
            for (LPCTSTR c = s.fav; *c >= u'0' && *c <= u'9'; ++c) mask = mask * 10 + (*c - u'0');
            if (mask & 1) channels.push_back({bouquetID, s.name, s.idx, s.satIdx, 0});
        }
    }
    // `joint`: what stands between the title or short text and the long text in the details
    // (nullptr: the details are the long text alone).
    void AddEvent(std::string_view id, double start, double duration, std::string_view title,
                  std::string_view shortText, std::string_view longText, const char* joint)
    {
        std::string details;
        if (joint && !shortText.empty()) {
            details.reserve(shortText.size() + std::strlen(joint) + longText.size());
            details.append(shortText).append(joint).append(longText);
        }
        events.push_back({Text(id), Text(title), details.empty() ? Text(longText) : Text(details), start, duration});
    }
    size_t Size() const { return channels.size() + services.size() + events.size(); }
    void Clear()
    {
        channels.clear();
        services.clear();
        events.clear();
    }
};

template <class Items> [[gnu::noinline]] void PugiWalk(const std::string& body, Family family, bool guide, Items& out)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8)) return;
    if (family == Family::Enigma2 && !guide) {
        for (pugi::xml_node s : doc.child("e2servicelist").children("e2service"))
            out.AddChannel(s.child_value("e2servicereference"), s.child_value("e2servicename"));
    } else if (family == Family::Enigma2) {
        for (pugi::xml_node e : doc.child("e2eventlist").children("e2event"))
            out.AddEvent(e.child_value("e2eventid"), EpochDays(std::atoll(e.child_value("e2eventstart"))),
                         std::atoll(e.child_value("e2eventduration")) / 86400.0, e.child_value("e2eventtitle"),
                         e.child_value("e2eventdescription"), e.child_value("e2eventdescriptionextended"), "\r\n\r\n");
    } else if (!guide) {  // Fortis service list
        for (pugi::xml_node sat : doc.child("frior").child("results").children("sat"))
            for (pugi::xml_node tp : sat.children("tp"))
                for (pugi::xml_node svc : tp.children("svc"))
                    out.AddService(sat.attribute("idx").value(), svc.attribute("idx").value(),
                                   svc.attribute("fav").value(), svc.attribute("vpid").value(),
                                   svc.attribute("apid").value(), svc.child_value("service"));
        out.ServicesRead();
    } else {  // Fortis guide
        for (pugi::xml_node e : doc.child("frior").child("results").child("epg").children("evt")) {
            const double start = FortisDays(e.attribute("stime").value());
            out.AddEvent(e.attribute("id").value(), start, FortisDays(e.attribute("etime").value()) - start,
                         e.child_value("name"), {}, e.child_value("text"), nullptr);
        }
    }
}

// Lines split at the separator: "reference;name;more" (Enigma 1) and "id name" (Neutrino).
template <class Items> [[gnu::noinline]] void SplitChannelLines(std::string_view text, char separator, Items& out)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(pos, lf - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = lf + 1;
        const size_t at = line.find(separator);
        if (at == std::string_view::npos) continue;
        std::string_view name = line.substr(at + 1);
        if (separator == ';') name = name.substr(0, name.find(';'));
        out.AddChannel(line.substr(0, at), name);
    }
}

// "id start duration title" lines.
template <class Items> void NeutrinoGuide(std::string_view text, Items& out)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(pos, lf - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = lf + 1;
        std::string_view words[3];
        bool complete = true;
        for (std::string_view& w : words) {
            const size_t at = line.find(' ');
            if (at == std::string_view::npos) {
                complete = false;
                break;
            }
            w = line.substr(0, at);
            line.remove_prefix(at + 1);
        }
        if (!complete) break;
        out.AddEvent(words[0], EpochDays(Number(words[1])), Number(words[2]) / 86400.0, line, {}, {}, nullptr);
    }
}

// The Enigma 1 guide page: per event "record('channel','start','length',...)", then its title and
// description spans; the event's id is the channel's, its details the title and the description.
template <class Items> void Enigma1Guide(std::string_view text, Items& out)
{
    const std::string_view record = "record('", eventOpen = "<span class=\"event\">",
                           descriptionOpen = "<span class=\"description\">", spanEnd = "</span>";
    size_t pos = 0;
    for (;;) {
        size_t at = text.find(record, pos);
        if (at == std::string_view::npos) break;
        std::string_view quoted[3];
        at += record.size();
        for (std::string_view& q : quoted) {
            const size_t close = text.find('\'', at);
            if (close == std::string_view::npos) return;
            q = text.substr(at, close - at);
            at = text.find('\'', close + 1);
            if (at == std::string_view::npos) return;
            ++at;
        }
        auto span = [&](std::string_view open) {
            const size_t from = text.find(open, at);
            if (from == std::string_view::npos) return std::string_view();
            const size_t to = text.find(spanEnd, from + open.size());
            if (to == std::string_view::npos) return std::string_view();
            at = to + spanEnd.size();
            return text.substr(from + open.size(), to - from - open.size());
        };
        const std::string_view title = span(eventOpen), description = span(descriptionOpen);
        out.AddEvent(quoted[0], EpochDays(Number(quoted[1])), Number(quoted[2]) / 86400.0, title, title, description,
                     "\r\n");
        pos = at;
    }
}

template <class Items> void AnchorKeeping(benchmark::State& state, Family family, bool guide)
{
    std::string body;
    if (guide) body = ReceiverSimLists::Guide(family, ReceiverSimLists::ChannelId(family, 0), kGuideBytes, kFirstStart);
    else body = ReceiverSimLists::ChannelList(family, kChannels);
    size_t items = 0;
    // Kept between rounds with its storage (also between the rounds of one read each), as the
    // readers keep their lists and item pools.
    static Items out;
    out.Clear();
    ReadUsage usage;
    for (auto _ : state) {
        usage.Begin();
        switch (family) {
        case Family::Enigma2:
        case Family::Fortis: PugiWalk(body, family, guide, out); break;
        case Family::Enigma1:
            if (guide) Enigma1Guide(body, out);
            else SplitChannelLines(body, ';', out);
            break;
        default:
            if (guide) NeutrinoGuide(body, out);
            else SplitChannelLines(body, ' ', out);
            break;
        }
        items = out.Size();
        benchmark::DoNotOptimize(items);
        usage.End();
        // Freeing the copies is not part of reading them.
        state.PauseTiming();
        out.Clear();
        state.ResumeTiming();
    }
    Report(state, body, static_cast<int>(items));
    usage.Report(state);
}

void Anchor(benchmark::State& state, Family family, bool guide) { AnchorKeeping<PlainItems>(state, family, guide); }
void AnchorModel(benchmark::State& state, Family family, bool guide)
{
    AnchorKeeping<ModelItems>(state, family, guide);
}

// ---- memory held per item after reading, and the peak while reading ----------------------------

// Bytes of the heap in use (glibc): what a list holds, with the allocator's own overhead; the
// empty slabs the item pools keep for the next list are not the list's.
size_t HeapInUse() { return mallinfo2().uordblks - CItemPool::SpareBytes(); }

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
            case Family::Enigma1:
                CReceiverListParser::ReadDreamE1Channels(std::string_view(reply), u"all", channels);
                break;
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
    ->RangeMultiplier(4)
    ->Range(1000, 16000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LinesWithoutSeparator, Neutrino, Family::NeutrinoHD)
    ->RangeMultiplier(4)
    ->Range(1000, 16000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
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

// The names hold slashes, not divisions.
// clang-format off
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

BENCHMARK_CAPTURE(AnchorModel, ChannelList/Enigma2, Family::Enigma2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnchorModel, ChannelList/Enigma1, Family::Enigma1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnchorModel, ChannelList/NeutrinoSD, Family::NeutrinoSD, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnchorModel, ChannelList/NeutrinoHD, Family::NeutrinoHD, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnchorModel, ChannelList/Fortis, Family::Fortis, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnchorModel, Guide/Enigma2, Family::Enigma2, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnchorModel, Guide/Enigma1, Family::Enigma1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnchorModel, Guide/NeutrinoSD, Family::NeutrinoSD, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnchorModel, Guide/NeutrinoHD, Family::NeutrinoHD, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnchorModel, Guide/Fortis, Family::Fortis, true)->Unit(benchmark::kMillisecond);
// clang-format on

// One read per round, as the program reads a list: each starts from what the read before it
// left behind (the list freed, untimed), not from a loop that keeps the caches warm.
#define SINGLE_READ(NAME) \
    ->Name(NAME)->Iterations(1)->Repetitions(9)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond)
BENCHMARK_CAPTURE(ChannelList, Enigma2, Family::Enigma2) SINGLE_READ("Single/ChannelList/Enigma2");
BENCHMARK_CAPTURE(AnchorModel, Enigma2, Family::Enigma2, false) SINGLE_READ("Single/AnchorModel/ChannelList/Enigma2");
BENCHMARK_CAPTURE(Anchor, Enigma2, Family::Enigma2, false) SINGLE_READ("Single/Anchor/ChannelList/Enigma2");
BENCHMARK_CAPTURE(ChannelList, Enigma1, Family::Enigma1) SINGLE_READ("Single/ChannelList/Enigma1");
BENCHMARK_CAPTURE(AnchorModel, Enigma1, Family::Enigma1, false) SINGLE_READ("Single/AnchorModel/ChannelList/Enigma1");
BENCHMARK_CAPTURE(Anchor, Enigma1, Family::Enigma1, false) SINGLE_READ("Single/Anchor/ChannelList/Enigma1");
BENCHMARK_CAPTURE(ChannelList, NeutrinoSD, Family::NeutrinoSD) SINGLE_READ("Single/ChannelList/NeutrinoSD");
BENCHMARK_CAPTURE(AnchorModel, NeutrinoSD, Family::NeutrinoSD, false)
SINGLE_READ("Single/AnchorModel/ChannelList/NeutrinoSD");
BENCHMARK_CAPTURE(Anchor, NeutrinoSD, Family::NeutrinoSD, false) SINGLE_READ("Single/Anchor/ChannelList/NeutrinoSD");
BENCHMARK_CAPTURE(ChannelList, NeutrinoHD, Family::NeutrinoHD) SINGLE_READ("Single/ChannelList/NeutrinoHD");
BENCHMARK_CAPTURE(AnchorModel, NeutrinoHD, Family::NeutrinoHD, false)
SINGLE_READ("Single/AnchorModel/ChannelList/NeutrinoHD");
BENCHMARK_CAPTURE(Anchor, NeutrinoHD, Family::NeutrinoHD, false) SINGLE_READ("Single/Anchor/ChannelList/NeutrinoHD");
BENCHMARK(FortisChannels) SINGLE_READ("Single/ChannelList/Fortis");
BENCHMARK_CAPTURE(AnchorModel, Fortis, Family::Fortis, false) SINGLE_READ("Single/AnchorModel/ChannelList/Fortis");
BENCHMARK_CAPTURE(Anchor, Fortis, Family::Fortis, false) SINGLE_READ("Single/Anchor/ChannelList/Fortis");
#undef SINGLE_READ

BENCHMARK_CAPTURE(ChannelMemory, Enigma2, Family::Enigma2)->Name("Memory/Channel/Enigma2")->Iterations(1);
BENCHMARK_CAPTURE(ChannelMemory, Enigma1, Family::Enigma1)->Name("Memory/Channel/Enigma1")->Iterations(1);
BENCHMARK_CAPTURE(ChannelMemory, NeutrinoHD, Family::NeutrinoHD)->Name("Memory/Channel/NeutrinoHD")->Iterations(1);
BENCHMARK_CAPTURE(ChannelMemory, Fortis, Family::Fortis)->Name("Memory/Channel/Fortis")->Iterations(1);
BENCHMARK_CAPTURE(EventMemory, Enigma2, Family::Enigma2)->Name("Memory/Event/Enigma2")->Iterations(1);
BENCHMARK_CAPTURE(EventMemory, Enigma1, Family::Enigma1)->Name("Memory/Event/Enigma1")->Iterations(1);
BENCHMARK_CAPTURE(EventMemory, NeutrinoHD, Family::NeutrinoHD)->Name("Memory/Event/NeutrinoHD")->Iterations(1);
BENCHMARK_CAPTURE(EventMemory, Fortis, Family::Fortis)->Name("Memory/Event/Fortis")->Iterations(1);

BENCHMARK(PIDLines)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(NestedFavouriteGroups)
    ->RangeMultiplier(4)
    ->Range(1 << 8, 1 << 14)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(GuideRemoveSince)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity()->Unit(benchmark::kMillisecond);

// After the runs: each list reader's CPU time beside its anchors' (medians where the runs are
// repeated: --benchmark_repetitions=5; pin with taskset -c N on a busy machine).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // the median of repeated runs, or each run when only the aggregates are reported
            if (run.run_type == Run::RT_Iteration)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
            else if (run.aggregate_name == "median") m_medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
    }
    void PrintRatios() const
    {
        std::printf("\n%-22s %9s %9s %9s %9s %9s %9s  %s\n", "reader (CPU ms, medians)", "ours", "plain", "model",
                    "ours/pln", "ours/mdl", "mdl/pln", "goal");
        for (const char* kind : {"ChannelList", "Guide", "Single/ChannelList"}) {
            const bool single = kind[0] == 'S';
            for (const char* family : {"Enigma2", "Enigma1", "NeutrinoSD", "NeutrinoHD", "Fortis"}) {
                const std::string name = std::string(kind) + "/" + family;
                const std::string anchored = single ? name.substr(7) : name, prefix = single ? "Single/" : "";
                const double ours = Median(name), plain = Median(prefix + "Anchor/" + anchored),
                             model = Median(prefix + "AnchorModel/" + anchored);
                if (ours <= 0 || plain <= 0 || model <= 0) continue;
                const bool list = kind[0] != 'G';
                std::printf("%-22s %9.3f %9.3f %9.3f %9.2f %9.2f %9.2f  %s\n", name.c_str(), ours, plain, model,
                            ours / plain, ours / model, model / plain,
                            list ? "ours/mdl <= 1.25, ours/pln <= 2" : "ours/pln <= 1.5");
            }
        }
    }

private:
    double Median(const std::string& name) const
    {
        if (const auto median = m_medians.find(name); median != m_medians.end()) return median->second;
        const auto found = m_times.find(name);
        if (found == m_times.end() || found->second.empty()) return 0;
        std::vector<double> v = found->second;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::map<std::string, std::vector<double>> m_times;
    std::map<std::string, double> m_medians;
};

int main(int argc, char** argv)
{
    bool keepHeap = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--default_heap") != 0) continue;
        keepHeap = false;
        std::copy(argv + i + 1, argv + argc + 1, argv + i);
        --argc;
        break;
    }
    if (keepHeap) KeepHeap();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
