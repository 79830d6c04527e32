#include "ReceiverListParser.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string_view>

#include "CoreTools.h"
#include "FORTISService.h"
#include "NHttpReader.h"
#include "Trace.h"
#include "XMLDocument.h"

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
// to the first other character; no digits give 0. Values beyond the range are clamped.
long long ReadInteger(View text, long long min, long long max)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    unsigned long long value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value > (ULLONG_MAX - 9) / 10) overflow = true;
        if (!overflow) value = value * 10 + static_cast<unsigned>(text[i] - u'0');
    }
    if (negative) {
        if (value == 0) return 0;
        if (overflow || value > static_cast<unsigned long long>(-(min + 1)) + 1) return min;
        return -static_cast<long long>(value - 1) - 1;
    }
    if (overflow || value > static_cast<unsigned long long>(max)) return max;
    return static_cast<long long>(value);
}

int ReadInt(View text) { return static_cast<int>(ReadInteger(text, INT_MIN, INT_MAX)); }

double SecondsToDays(View text) { return ReadInt(text) / 86400.0; }

COleDateTime DateFromUnixTime(View text)
{
    return COleDateTime(static_cast<time_t>(ReadInteger(text, LLONG_MIN, LLONG_MAX)));
}

// The list that was last found full on this thread: its cut is traced once, not per entry.
thread_local const void* t_pFullList = nullptr;

// Hands the new entry to the list; a list already at NHTTP_MAX_LIST_ENTRIES refuses it.
template <class List, class Item> bool Append(List& list, Item* item)
{
    std::unique_ptr<Item> owned(item);
    CLocalAutoMutex lock(static_cast<const ICoreSyncObject*>(list), 0);
    if (list.GetSize() >= NHTTP_MAX_LIST_ENTRIES) {
        if (t_pFullList != &list) {
            t_pFullList = &list;
            CTRACE(CTRACE_LEVEL_FAILURE, _T("CReceiverListParser: list cut at %d entries, the reply holds more..."),
                   NHTTP_MAX_LIST_ENTRIES);
        }
        return false;
    }
    list.Add(owned.get());
    owned.release();
    t_pFullList = nullptr;
    return true;
}

void AddChannel(CChannelArray& channels, LPCTSTR pszBouquetID, const CString& id, const CString& name,
                LPCTSTR pszSatIdx, int bComment)
{
    Append(channels, new CChannel(pszBouquetID, id, name, pszSatIdx, COleDateTime(), FALSE, bComment, 0));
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

// Shared walk of an Enigma 2 service list: `add` gets each entry's reference and name.
template <class Add> int ReadEnigma2ServiceList(const CString& reply, Add add)
{
    CXMLDocument doc;
    if (!doc.LoadXML(reply)) return CReceiverListParser::Enigma2NotLoaded;
    CXMLNode list;
    if (!doc.FindNode(_T("e2servicelist"), list)) return CReceiverListParser::Enigma2NoList;
    CXMLNodeList services;
    LONG count = 0;
    if (!list.SelectNodes(_T("e2service"), services) || !services.GetLength(count))
        return CReceiverListParser::Enigma2NoList;
    for (LONG i = 0; i < count; ++i) {
        CXMLNode service, refNode, nameNode;
        CString ref, name;
        if (!services.GetItem(i, service) || !service.SelectSingleNode(_T("e2servicereference"), refNode) ||
            !refNode.GetText(ref) || !service.SelectSingleNode(_T("e2servicename"), nameNode) ||
            !nameNode.GetText(name))
            return CReceiverListParser::Enigma2EntryFailed;
        add(ref, name);
    }
    return CReceiverListParser::Enigma2Complete;
}

BOOL ChildText(const CXMLNode& node, LPCTSTR name, CString& text)
{
    CXMLNode child;
    return node.SelectSingleNode(name, child) && child.GetText(text);
}

}  // namespace

// ================= Neutrino =================

void CReceiverListParser::ReadNeutrinoBouquets(const CString& reply, CBouquetArray& bouquets)
{
    ReadNeutrinoLines(reply, 1, [&](const CString& number, const CString& name) {
        Append(bouquets, new CBouquet(number, name));
    });
}

void CReceiverListParser::ReadNeutrinoBouquetChannels(const CString& reply, LPCTSTR pszBouquetID,
                                                      CChannelArray& channels)
{
    ReadNeutrinoLines(reply, 2, [&](const CString& id, const CString& name) {
        AddChannel(channels, pszBouquetID, id, name, nullptr, FALSE);
    });
}

void CReceiverListParser::ReadNeutrinoChannels(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    ReadNeutrinoLines(reply, 1, [&](const CString& id, const CString& name) {
        AddChannel(channels, pszBouquetID, id, name, nullptr, FALSE);
    });
}

// ================= Enigma 2 =================

int CReceiverListParser::ReadEnigma2Bouquets(const CString& reply, CBouquetArray& bouquets)
{
    return ReadEnigma2ServiceList(reply, [&](const CString& ref, const CString& name) {
        Append(bouquets, new CBouquet(CCoreTools::StringToWebString(ref), name));
    });
}

int CReceiverListParser::ReadEnigma2Channels(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels,
                                             BOOL bSkipDots)
{
    return ReadEnigma2ServiceList(reply, [&](const CString& ref, const CString& name) {
        if (bSkipDots && (name == DOT || name == DOTDOT)) return;
        AddChannel(channels, pszBouquetID, CCoreTools::StringToWebString(ref), name, nullptr,
                   CChannel::IsComment(ref));
    });
}

int CReceiverListParser::ReadEnigma2SubServices(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    return ReadEnigma2ServiceList(reply, [&](const CString& ref, const CString& name) {
        CChannel* pChannel = new CChannel();
        pChannel->SetBouquetID(pszBouquetID);
        pChannel->SetID(CCoreTools::StringToWebString(ref));
        pChannel->SetName(name);
        Append(channels, pChannel);
    });
}

// ================= Enigma 1 =================

BOOL CReceiverListParser::ReadDreamE1Bouquets(const CString& reply, CBouquetArray& bouquets)
{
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
        if (!ref.IsEmpty() && !name.IsEmpty()) Append(bouquets, new CBouquet(ref, name));
    }
    return TRUE;
}

void CReceiverListParser::ReadDreamE1Channels(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    const View text(reply.str());
    if (text.find(u'\n') == npos) return;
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
        AddChannel(channels, pszBouquetID, ref, name, nullptr, FALSE);
    }
}

BOOL CReceiverListParser::ReadDreamE1SubServices(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels)
{
    CXMLDocument doc;
    if (!doc.LoadXML(reply)) {
        CTRACE("CNHttpReader::GetAllSubChannelsDREAM_E1: LoadDocument failed...");
        return FALSE;
    }
    CXMLNode data, video;
    CXMLNodeList services;
    LONG count = 0;
    if (!doc.FindNode(_T("currentservicedata"), data)) {
        CTRACE("CNHttpReader::GetAllSubChannelsDREAM_E1: No currentservicedata reference found");
        return FALSE;
    }
    if (!data.SelectSingleNode(_T("video_channels"), video)) {
        CTRACE("CNHttpReader::GetAllSubChannelsDREAM_E1: No video_channels reference found");
        return FALSE;
    }
    if (!video.SelectNodes(_T("service"), services) || !services.GetLength(count)) {
        CTRACE("CNHttpReader::GetAllSubChannelsDREAM_E1: No services reference found");
        return FALSE;
    }
    CTRACE("CNHttpReader::GetAllSubChannelsDREAM_E1: %ld service reference found", static_cast<long>(count));
    for (LONG i = 0; i < count; ++i) {
        CXMLNode service;
        CString ref, name;
        if (!services.GetItem(i, service) || !ChildText(service, _T("reference"), ref) ||
            !ChildText(service, _T("name"), name))
            return FALSE;
        AddChannel(channels, pszBouquetID, CCoreTools::StringToWebString(ref), name, nullptr, FALSE);
    }
    return TRUE;
}

// ================= Fortis =================

BOOL CReceiverListParser::ReadFortisFavouriteGroups(const CString& reply, CBouquetArray& bouquets)
{
    CXMLDocument doc;
    CXMLNode root;
    CXMLElement rootElement;
    CXMLNodeList groups;
    LONG count = 0;
    if (!doc.LoadXML(reply) || !doc.GetRootNode(root) || !root.GetElement(rootElement) ||
        !rootElement.GetElementsByTagName(_T("fav"), groups) || !groups.GetLength(count))
        return FALSE;
    for (LONG i = 0; i < count; ++i) {
        CXMLNode node;
        CXMLElement element;
        CString name, satIdx, idx;
        // the group's own text: a group nested inside it names itself
        if (!groups.GetItem(i, node) || !node.GetOwnText(name) || !node.GetElement(element) ||
            !element.GetAttribute(_T("sat_idx"), satIdx) || !element.GetAttribute(_T("idx"), idx))
            return FALSE;
        name.Trim(u' ');
        if (name.IsEmpty()) continue;
        CBouquet* pBouquet = new CBouquet(satIdx, name);
        pBouquet->SetFavId(idx);
        Append(bouquets, pBouquet);
    }
    return TRUE;
}

void CReceiverListParser::ReadFortisFavouriteChannels(const CFORTISServiceArray& services, CBouquet& bouquet)
{
    const int nGroup = ReadInt(View(bouquet.GetFavID()));
    if (nGroup < 0 || nGroup > 31) return;
    for (INT_PTR i = 0; i < services.GetSize(); ++i) {
        const CFORTISService* pService = services.GetAt(i);
        if (!pService) continue;
        // The mask is a 32-bit pattern: its top bit is a group like any other, not a sign.
        const unsigned long mask =
            static_cast<uint32_t>(ReadInteger(View(pService->GetFav()), INT64_MIN, INT64_MAX));
        if (!(mask & (1ul << nGroup))) continue;
        AddChannel(*bouquet.GetChannels(), bouquet.GetID(), pService->GetIdx(), pService->GetName(),
                   pService->GetSatIdx(), FALSE);
    }
}

// ================= guides =================

BOOL CReceiverListParser::ReadNeutrinoEPG(const CString& reply, CEPGArray& epg)
{
    const View text(reply.str());
    const size_t first = text.find(u'\n');
    if (first == npos || first == 0) return TRUE;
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
        Append(epg, new CEPG(id, start.m_dt, duration, Sub(text, at, lf), nullptr));
        pos = lf + 1;
        if (lf == at) break;  // an empty title line ends the guide
    }
    return TRUE;
}

BOOL CReceiverListParser::ReadEnigma2EPG(const CString& reply, CEPGArray& epg)
{
    CXMLDocument doc;
    if (!doc.LoadXML(reply)) {
        epg.SetIsLoadable(FALSE);
        return FALSE;
    }
    CXMLNode list;
    CXMLNodeList events;
    LONG count = 0;
    if (!doc.FindNode(_T("e2eventlist"), list) || !list.SelectNodes(_T("e2event"), events) ||
        !events.GetLength(count))
        return FALSE;
    for (LONG i = 0; i < count; ++i) {
        CXMLNode event;
        CString id, title, start, duration, description, extended;
        if (!events.GetItem(i, event) || !ChildText(event, _T("e2eventid"), id) ||
            !ChildText(event, _T("e2eventtitle"), title) || !ChildText(event, _T("e2eventstart"), start) ||
            !ChildText(event, _T("e2eventduration"), duration) ||
            !ChildText(event, _T("e2eventdescription"), description) ||
            !ChildText(event, _T("e2eventdescriptionextended"), extended))
            return FALSE;
        CString details;
        if (description.IsEmpty()) {
            details = extended;
        } else {
            details = description;
            details += kCRLFCRLF;
            details += extended;
        }
        Append(epg, new CEPG(id, DateFromUnixTime(View(start.str())).m_dt, SecondsToDays(View(duration.str())), title,
                             details));
    }
    return TRUE;
}

BOOL CReceiverListParser::ReadDreamE1EPG(const CString& reply, LPCTSTR pszChannelID, CEPGArray& epg)
{
    const View text(reply.str());
    const View id(pszChannelID ? pszChannelID : u"");
    if (id.empty()) return TRUE;
    size_t found = text.find(id);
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
        Append(epg, new CEPG(pszChannelID, start, duration, title, details));
    }
    return TRUE;
}

BOOL CReceiverListParser::ReadFortisEPG(const CString& reply, CEPGArray& epg)
{
    CXMLDocument doc;
    CXMLNode root, results, guide;
    if (!doc.LoadXML(reply) || !doc.GetRootNode(root)) return FALSE;
    if (!root.SelectSingleNode(_T("results"), results) || !results.SelectSingleNode(_T("epg"), guide)) return FALSE;
    CXMLNodeList events;
    if (!guide.SelectNodes(_T("evt"), events)) {
        CTRACE(16, "CNHttpReader::GetChannelInfoFORTIS: Can't find node sat in XML document...");
        return FALSE;
    }
    LONG count = 0;
    if (!events.GetLength(count) || count == 0) {
        CTRACE("CNHttpReader::GetChannelInfoFORTIS:Parse: EPG list is empty...");
        return TRUE;
    }
    for (LONG i = 0; i < count; ++i) {
        CXMLNode event, nameNode, textNode;
        CXMLElement element;
        CString title, details, id, stime, etime;
        if (!events.GetItem(i, event)) {
            CTRACE(1, "CNHttpReader::GetChannelInfoFORTIS:Parse: Can't get Event in EPG list...");
            return FALSE;
        }
        if (!event.SelectSingleNode(_T("name"), nameNode)) {
            CTRACE(1, "CNHttpReader::GetChannelInfoFORTIS: Can't get node name...");
            return FALSE;
        }
        if (!nameNode.GetText(title) ||
            (event.SelectSingleNode(_T("text"), textNode) && !textNode.GetText(details))) {
            CTRACE(1, "CNHttpReader::GetChannelInfoFORTIS: Can't get node text...");
            return FALSE;
        }
        if (!event.GetElement(element)) {
            CTRACE(1, "CNHttpReader::GetChannelInfoFORTIS: Can't get element of Event node ");
            return FALSE;
        }
        // A missing attribute reads as a null value: empty id, start or end 0.0.
        element.GetAttribute(_T("id"), id);
        COleDateTime start, end;
        if (element.GetAttribute(_T("stime"), stime) && !ConvertFORTISDate(stime, start)) {
            CTRACE(1, "CNHttpReader::GetChannelInfoFORTIS: Can't convert date...");
            return FALSE;
        }
        if (element.GetAttribute(_T("etime"), etime) && !ConvertFORTISDate(etime, end)) {
            CTRACE(1, "CNHttpReader::GetChannelInfoFORTIS: Can't convert date...");
            return FALSE;
        }
        const double duration = COleDateTime::DoubleFromDate(end.m_dt) - COleDateTime::DoubleFromDate(start.m_dt);
        Append(epg, new CEPG(id, start.m_dt, duration, title, details));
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
