#include "ReceiverListParser.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "CoreTools.h"
#include "FORTISService.h"
#include "NHttpReader.h"
#include "Trace.h"
#include "XMLRead.h"

// Replies can be megabytes: every reader walks the text by position instead of cutting copies
// off its front, so a reply is read in one pass.

namespace {
using View = std::u16string_view;
constexpr size_t npos = View::npos;

const TCHAR kSpanClassEvent[] = u"<span class=\"event\">";
const TCHAR kSpanClassDesc[] = u"<span class=\"description\">";
const TCHAR kSpanEnd[] = u"</span>";
const TCHAR kCRLF[] = u"\r\n";
const TCHAR kCRLFCRLF[] = u"\r\n\r\n";

CString Sub(View text, size_t from, size_t to)
{
    return CString(text.data() + from, static_cast<int>(to - from));
}

// Decimal reading as the C run-time's atoi family does it: leading white space, a sign, digits up
// to the first other character; no digits give 0. Values beyond the range are clamped. Read from
// UTF-16 text or straight from the reply's UTF-8.
template <class Text> long long ReadInteger(Text text, long long min, long long max)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    unsigned long long value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value > (ULLONG_MAX - 9) / 10) overflow = true;
        if (!overflow) value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (negative) {
        if (value == 0) return 0;
        if (overflow || value > static_cast<unsigned long long>(-(min + 1)) + 1) return min;
        return -static_cast<long long>(value - 1) - 1;
    }
    if (overflow || value > static_cast<unsigned long long>(max)) return max;
    return static_cast<long long>(value);
}

template <class Text> int ReadInt(Text text) { return static_cast<int>(ReadInteger(text, INT_MIN, INT_MAX)); }

template <class Text> double SecondsToDays(Text text) { return ReadInt(text) / 86400.0; }

template <class Text> COleDateTime DateFromUnixTime(Text text)
{
    return COleDateTime(static_cast<time_t>(ReadInteger(text, LLONG_MIN, LLONG_MAX)));
}

// The list that was last found full on this thread: its cut is traced once, not per entry.
thread_local const void* t_pFullList = nullptr;

// Fills a list under one hold of its lock, for as long as the reading lasts: another thread sees
// the list before the reading or once it is complete (also when it stopped at a fault: what was
// read stays). A list takes at most NHTTP_MAX_LIST_ENTRIES; the entries beyond are dropped with a
// trace.
template <class List, class Item> class Filler {
public:
    explicit Filler(List& list) : m_lock(static_cast<const ICoreSyncObject*>(list), 0), m_list(list) {}
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;
    ~Filler()
    {
        if (!m_bCut) {
            t_pFullList = nullptr;
        } else if (t_pFullList != &m_list) {
            t_pFullList = &m_list;
            CTRACE(CTRACE_LEVEL_FAILURE, _T("CReceiverListParser: list cut at %d entries, the reply holds more..."),
                   NHTTP_MAX_LIST_ENTRIES);
        }
    }

    void Add(Item* item)
    {
        std::unique_ptr<Item> owned(item);
        // The lock is held already: the array's own appends, without taking it again per entry.
        CArray<Item*, Item*>& entries = m_list;
        if (entries.GetSize() >= NHTTP_MAX_LIST_ENTRIES) {
            m_bCut = true;
            return;
        }
        entries.Add(owned.get());
        owned.release();
    }

private:
    CLocalAutoMutex m_lock;
    List& m_list;
    bool m_bCut = false;
};

using ChannelFiller = Filler<CChannelArray, CChannel>;

void AddChannel(ChannelFiller& channels, LPCTSTR pszBouquetID, const CString& id, const CString& name,
                LPCTSTR pszSatIdx, int bComment)
{
    channels.Add(new CChannel(pszBouquetID, id, name, pszSatIdx, COleDateTime(), FALSE, bComment, 0));
}

// The Neutrino line readers share one loop; `words` is how many leading words the line has
// before its name (1: the id; 2: a running number, then the id, and only the id is kept).
template <class Add> void ReadNeutrinoLines(const CString& reply, int words, Add add)
{
    const View text(reply.str());
    if (text.find(u'\n') == npos) return;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text.substr(pos, 2) == View(kCRLF)) break;
        // A last line without its LF still gives its name.
        size_t lf = text.find(u'\n', pos);
        if (lf == npos) lf = text.size();
        // The words are looked for in this line alone: a line without them is all name.
        const View line = text.substr(0, lf);
        CString first;
        for (int w = 0; w < words; ++w) {
            const size_t blank = line.find(u' ', pos);
            if (blank != npos && blank > pos) {
                first = Sub(text, pos, blank);
                pos = blank + 1;
            }
        }
        add(first, Sub(text, pos, lf));
        pos = lf + 1;
    }
}

// Shared walk of an Enigma 2 service list: `add` gets each entry's reference (UTF-8, as it stands
// in the reply) and name.
template <class Add> int ReadEnigma2ServiceList(const CString& reply, Add add)
{
    XmlRead::Document doc;
    if (!doc.Load(View(reply.str()))) return CReceiverListParser::Enigma2NotLoaded;
    const pugi::xml_node list = doc.Find("e2servicelist");
    if (!list) return CReceiverListParser::Enigma2NoList;
    std::string scratch;
    for (pugi::xml_node service = list.child("e2service"); service; service = service.next_sibling("e2service")) {
        const pugi::xml_node refNode = service.child("e2servicereference");
        const pugi::xml_node nameNode = service.child("e2servicename");
        if (!refNode || !nameNode) return CReceiverListParser::Enigma2EntryFailed;
        add(XmlRead::TextUtf8(refNode, scratch), XmlRead::Text(nameNode));
    }
    return CReceiverListParser::Enigma2Complete;
}

// A service reference as the id the lists keep: escaped for a request path.
CString WebId(std::string_view ref) { return CCoreTools::StringToWebString(XmlRead::FromUtf8(ref)); }

// The comment flag, read from the reference before escaping.
int IsCommentRef(std::string_view ref) { return ref.find("0:0:0:0:0:0:0:") != std::string_view::npos; }

}  // namespace

// ================= Neutrino =================

void CReceiverListParser::ReadNeutrinoBouquets(const CString& reply, CBouquetArray& bouquets)
{
    Filler<CBouquetArray, CBouquet> filler(bouquets);
    ReadNeutrinoLines(reply, 1, [&](const CString& number, const CString& name) {
        filler.Add(new CBouquet(number, name));
    });
}

void CReceiverListParser::ReadNeutrinoBouquetChannels(const CString& reply, LPCTSTR pszBouquetID,
                                                      CChannelArray& channels)
{
    ChannelFiller filler(channels);
    ReadNeutrinoLines(reply, 2, [&](const CString& id, const CString& name) {
        AddChannel(filler, pszBouquetID, id, name, nullptr, FALSE);
    });
}

void CReceiverListParser::ReadNeutrinoChannels(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    ChannelFiller filler(channels);
    ReadNeutrinoLines(reply, 1, [&](const CString& id, const CString& name) {
        AddChannel(filler, pszBouquetID, id, name, nullptr, FALSE);
    });
}

// ================= Enigma 2 =================

int CReceiverListParser::ReadEnigma2Bouquets(const CString& reply, CBouquetArray& bouquets)
{
    Filler<CBouquetArray, CBouquet> filler(bouquets);
    return ReadEnigma2ServiceList(reply, [&](std::string_view ref, const CString& name) {
        filler.Add(new CBouquet(WebId(ref), name));
    });
}

int CReceiverListParser::ReadEnigma2Channels(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels,
                                             BOOL bSkipDots)
{
    ChannelFiller filler(channels);
    return ReadEnigma2ServiceList(reply, [&](std::string_view ref, const CString& name) {
        if (bSkipDots && (name == DOT || name == DOTDOT)) return;
        AddChannel(filler, pszBouquetID, WebId(ref), name, nullptr, IsCommentRef(ref));
    });
}

int CReceiverListParser::ReadEnigma2SubServices(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    ChannelFiller filler(channels);
    return ReadEnigma2ServiceList(reply, [&](std::string_view ref, const CString& name) {
        CChannel* pChannel = new CChannel();
        pChannel->SetBouquetID(pszBouquetID);
        pChannel->SetID(WebId(ref));
        pChannel->SetName(name);
        filler.Add(pChannel);
    });
}

// ================= Enigma 1 =================

BOOL CReceiverListParser::ReadDreamE1Bouquets(const CString& reply, CBouquetArray& bouquets)
{
    Filler<CBouquetArray, CBouquet> filler(bouquets);
    const View text(reply.str());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t semi = text.find(u';', pos);
        const size_t lf = semi == npos ? npos : text.find(u'\n', semi + 1);
        if (semi == npos || lf == npos) {
            CTRACE("CNHttpReader::GetBouquetListDREAM_E1: Analyse failed...");
            return FALSE;
        }
        const CString ref = Sub(text, pos, semi);
        const size_t next = text.find(u';', semi + 1);
        const CString name = Sub(text, semi + 1, next != npos && next < lf ? next : lf);
        pos = lf + 1;
        if (!ref.IsEmpty() && !name.IsEmpty()) filler.Add(new CBouquet(ref, name));
    }
    return TRUE;
}

void CReceiverListParser::ReadDreamE1Channels(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    const View text(reply.str());
    if (text.find(u'\n') == npos) return;
    ChannelFiller filler(channels);
    CString ref;  // a line without its own reference keeps the one before
    size_t pos = 0;
    while (pos < text.size()) {
        if (text.substr(pos, 2) == View(kCRLF)) break;
        // The reference is looked for in this line alone.
        const size_t lineEnd = text.find(u'\n', pos);
        const View line = text.substr(0, lineEnd == npos ? text.size() : lineEnd);
        const size_t semi = line.find(u';', pos);
        if (semi != npos && semi > pos) {
            ref = Sub(text, pos, semi);
            pos = semi + 1;
        }
        // The name ends at the next ";" or LF; a last line without either runs to the end.
        size_t end = line.find(u';', pos);
        if (end == npos) end = line.size();
        const CString name = Sub(text, pos, end);
        pos = lineEnd == npos ? text.size() : lineEnd + 1;
        AddChannel(filler, pszBouquetID, ref, name, nullptr, FALSE);
    }
}

BOOL CReceiverListParser::ReadDreamE1SubServices(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    XmlRead::Document doc;
    if (!doc.Load(View(reply.str()))) {
        CTRACE("CNHttpReader::GetAllSubChannelsDREAM_E1: LoadDocument failed...");
        return FALSE;
    }
    const pugi::xml_node data = doc.Find("currentservicedata");
    if (!data) {
        CTRACE("CNHttpReader::GetAllSubChannelsDREAM_E1: No currentservicedata reference found");
        return FALSE;
    }
    const pugi::xml_node video = data.child("video_channels");
    if (!video) {
        CTRACE("CNHttpReader::GetAllSubChannelsDREAM_E1: No video_channels reference found");
        return FALSE;
    }
    long count = 0;
    for (pugi::xml_node service = video.child("service"); service; service = service.next_sibling("service")) ++count;
    CTRACE("CNHttpReader::GetAllSubChannelsDREAM_E1: %ld service reference found", count);
    ChannelFiller filler(channels);
    std::string scratch;
    for (pugi::xml_node service = video.child("service"); service; service = service.next_sibling("service")) {
        const pugi::xml_node ref = service.child("reference");
        const pugi::xml_node name = service.child("name");
        if (!ref || !name) return FALSE;
        AddChannel(filler, pszBouquetID, WebId(XmlRead::TextUtf8(ref, scratch)), XmlRead::Text(name), nullptr, FALSE);
    }
    return TRUE;
}

// ================= Fortis =================

BOOL CReceiverListParser::ReadFortisFavouriteGroups(const CString& reply, CBouquetArray& bouquets)
{
    XmlRead::Document doc;
    const pugi::xml_node root = doc.Load(View(reply.str())) ? doc.Root() : pugi::xml_node();
    if (!root) return FALSE;
    Filler<CBouquetArray, CBouquet> filler(bouquets);
    // Every "fav" element below the root, in document order.
    for (pugi::xml_node node = XmlRead::NextInSubtree(root, root); node; node = XmlRead::NextInSubtree(root, node)) {
        if (node.type() != pugi::node_element || std::strcmp(node.name(), "fav") != 0) continue;
        // the group's own text: a group nested inside it names itself
        CString name = XmlRead::OwnText(node), satIdx, idx;
        if (!XmlRead::Attribute(node, "sat_idx", satIdx) || !XmlRead::Attribute(node, "idx", idx)) return FALSE;
        name.Trim(u' ');
        if (name.IsEmpty()) continue;
        CBouquet* pBouquet = new CBouquet(satIdx, name);
        pBouquet->SetFavId(idx);
        filler.Add(pBouquet);
    }
    return TRUE;
}

void CReceiverListParser::ReadFortisFavouriteChannels(const CFORTISServiceArray& services, CBouquet& bouquet)
{
    const int nGroup = ReadInt(View(bouquet.GetFavID()));
    if (nGroup < 0 || nGroup > 31) return;
    ChannelFiller filler(*bouquet.GetChannels());
    for (INT_PTR i = 0; i < services.GetSize(); ++i) {
        const CFORTISService* pService = services.GetAt(i);
        if (!pService) continue;
        // The mask is a 32-bit pattern: its top bit is a group like any other, not a sign.
        const unsigned long mask =
            static_cast<uint32_t>(ReadInteger(View(pService->GetFav()), INT64_MIN, INT64_MAX));
        if (!(mask & (1ul << nGroup))) continue;
        AddChannel(filler, bouquet.GetID(), pService->GetIdx(), pService->GetName(), pService->GetSatIdx(), FALSE);
    }
}

// ================= guides =================

BOOL CReceiverListParser::ReadNeutrinoEPG(const CString& reply, CEPGArray& epg)
{
    const View text(reply.str());
    const size_t first = text.find(u'\n');
    if (first == npos || first == 0) return TRUE;
    Filler<CEPGArray, CEPG> filler(epg);
    size_t pos = 0;
    for (;;) {
        // Three words, each ended by a blank, then the title up to the LF.
        size_t ends[3];
        size_t at = pos;
        bool complete = true;
        for (size_t& end : ends) {
            end = text.find(u' ', at);
            if (end == npos || end == at) {
                complete = false;
                break;
            }
            at = end + 1;
        }
        if (!complete) break;
        const size_t lf = text.find(u'\n', at);
        if (lf == npos) break;
        const CString id = Sub(text, pos, ends[0]);
        const COleDateTime start = DateFromUnixTime(text.substr(ends[0] + 1, ends[1] - ends[0] - 1));
        const double duration = SecondsToDays(text.substr(ends[1] + 1, ends[2] - ends[1] - 1));
        filler.Add(new CEPG(id, start.m_dt, duration, Sub(text, at, lf), nullptr));
        pos = lf + 1;
        if (lf == at) break;  // an empty title line ends the guide
    }
    return TRUE;
}

BOOL CReceiverListParser::ReadEnigma2EPG(const CString& reply, CEPGArray& epg)
{
    XmlRead::Document doc;
    if (!doc.Load(View(reply.str()))) {
        epg.SetIsLoadable(FALSE);
        return FALSE;
    }
    const pugi::xml_node list = doc.Find("e2eventlist");
    if (!list) return FALSE;
    Filler<CEPGArray, CEPG> filler(epg);
    std::string scratch;
    for (pugi::xml_node event = list.child("e2event"); event; event = event.next_sibling("e2event")) {
        const pugi::xml_node id = event.child("e2eventid"), title = event.child("e2eventtitle"),
                             start = event.child("e2eventstart"), duration = event.child("e2eventduration"),
                             description = event.child("e2eventdescription"),
                             extended = event.child("e2eventdescriptionextended");
        if (!id || !title || !start || !duration || !description || !extended) return FALSE;
        const double dStart = DateFromUnixTime(XmlRead::TextUtf8(start, scratch)).m_dt;
        const double dDuration = SecondsToDays(XmlRead::TextUtf8(duration, scratch));
        CString details = XmlRead::Text(description);
        if (details.IsEmpty()) {
            details = XmlRead::Text(extended);
        } else {
            details += kCRLFCRLF;
            details += XmlRead::Text(extended);
        }
        filler.Add(new CEPG(XmlRead::Text(id), dStart, dDuration, XmlRead::Text(title), details));
    }
    return TRUE;
}

BOOL CReceiverListParser::ReadDreamE1EPG(const CString& reply, LPCTSTR pszChannelID, CEPGArray& epg)
{
    const View text(reply.str());
    const View id(pszChannelID ? pszChannelID : u"");
    if (id.empty()) return TRUE;
    size_t found = text.find(id);
    Filler<CEPGArray, CEPG> filler(epg);
    // What an event lacks it takes from the one before.
    double start = 0.0, duration = 0.0;
    CString title, description;
    while (found != npos) {
        size_t pos = found + id.size() + 1;
        // Each event's parts are looked for before the next mention of the channel, so an event
        // without a description never takes the next event's (and so never hides that event).
        found = pos < text.size() ? text.find(id, pos) : npos;
        const size_t end = found == npos ? text.size() : found;
        if (pos > end) pos = end;
        const View part = text.substr(0, end);
        auto quoted = [&](auto set) {
            const size_t open = part.find(u'\'', pos);
            if (open == npos) return;
            pos = open + 1;
            const size_t close = part.find(u'\'', pos);
            if (close != npos && close > pos) {
                set(text.substr(pos, close - pos));
                pos = close + 1;
            }
        };
        quoted([&](View v) { start = DateFromUnixTime(v).m_dt; });
        quoted([&](View v) { duration = SecondsToDays(v); });
        auto span = [&](View open, CString& out) {
            const size_t at = part.find(open, pos);
            if (at == npos) return;
            pos = at + open.size();
            const size_t close = part.find(View(kSpanEnd), pos);
            if (close != npos && close > pos) {
                out = Sub(text, pos, close);
                pos = close + View(kSpanEnd).size();
            }
        };
        span(View(kSpanClassEvent), title);
        span(View(kSpanClassDesc), description);
        title.Trim();
        CString details = title;
        details += kCRLF;
        details += description;
        filler.Add(new CEPG(pszChannelID, start, duration, title, details));
    }
    return TRUE;
}

BOOL CReceiverListParser::ReadFortisEPG(const CString& reply, CEPGArray& epg)
{
    XmlRead::Document doc;
    const pugi::xml_node root = doc.Load(View(reply.str())) ? doc.Root() : pugi::xml_node();
    if (!root) return FALSE;
    const pugi::xml_node guide = root.child("results").child("epg");
    if (!guide) return FALSE;
    if (!guide.child("evt")) {
        CTRACE("CNHttpReader::GetChannelInfoFORTIS:Parse: EPG list is empty...");
        return TRUE;
    }
    Filler<CEPGArray, CEPG> filler(epg);
    std::string scratch;
    for (pugi::xml_node event = guide.child("evt"); event; event = event.next_sibling("evt")) {
        const pugi::xml_node name = event.child("name");
        if (!name) {
            CTRACE(1, "CNHttpReader::GetChannelInfoFORTIS: Can't get node name...");
            return FALSE;
        }
        // A missing attribute reads as a null value: empty id, start or end 0.0.
        COleDateTime start, end;
        for (auto [attribute, date] : {std::pair{"stime", &start}, std::pair{"etime", &end}}) {
            const pugi::xml_attribute a = event.attribute(attribute);
            if (a && !ConvertFORTISDate(XmlRead::FromUtf8(a.value()), *date)) {
                CTRACE(1, "CNHttpReader::GetChannelInfoFORTIS: Can't convert date...");
                return FALSE;
            }
        }
        CString id;
        XmlRead::Attribute(event, "id", id);
        const double duration = COleDateTime::DoubleFromDate(end.m_dt) - COleDateTime::DoubleFromDate(start.m_dt);
        filler.Add(new CEPG(id, start.m_dt, duration, XmlRead::Text(name), XmlRead::Text(event.child("text"))));
    }
    return TRUE;
}

// ================= dates =================

BOOL CReceiverListParser::ConvertFORTISDate(LPCTSTR pszDate, COleDateTime& date)
{
    const View text(pszDate ? pszDate : u"");
    if (text.size() < 16 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':') return FALSE;
    // The minute stands at 14-15 whether or not seconds follow.
    date.SetDateTime(ReadInt(text.substr(0, 4)), ReadInt(text.substr(5, 2)), ReadInt(text.substr(8, 2)),
                     ReadInt(text.substr(11, 2)), ReadInt(text.substr(14, 2)), 0);
    return TRUE;
}

COleDateTime CReceiverListParser::UnixTimeToDate(LPCTSTR pszSeconds)
{
    return DateFromUnixTime(View(pszSeconds ? pszSeconds : u""));
}
