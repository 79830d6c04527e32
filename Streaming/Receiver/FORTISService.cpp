#include "FORTISService.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "ItemPool.h"
#include "Kernwerk.h"
#include "NHttpReader.h"
#include "TrimmedText.h"
#include "XMLRead.h"

IMPLEMENT_DYNAMIC(CFORTISService, CObject)
IMPLEMENT_DYNAMIC(CFORTISServiceArray, CObject)

// The one process-wide list; emptied by every reset of the firmware detection.
CFORTISServiceArray CNHttpReader::m_FORTISServices;

namespace {
constinit CItemPool g_pool(sizeof(CFORTISService));

// What became of the process-wide list since the last reset, and when it was last found
// unreadable; guarded by GetLock().
enum class ListState { NotRead, Read, Unreadable };
ListState g_listState = ListState::NotRead;
ULONGLONG g_ullUnreadableAt = 0;
std::atomic<ULONGLONG (*)()> g_pfnListTick{nullptr};

ULONGLONG ListTick()
{
    ULONGLONG (*pfn)() = g_pfnListTick.load();
    return pfn ? pfn() : CSafeTickCount::GetSafeTickCount();
}
}  // namespace

void CFORTISServiceArray::SetClockForTesting(ULONGLONG (*pfnTick)()) { g_pfnListTick.store(pfnTick); }

void* CFORTISService::operator new(std::size_t size) { return g_pool.Allocate(size); }
void CFORTISService::operator delete(void* p, std::size_t size) noexcept { g_pool.Free(p, size); }

CFORTISService::CFORTISService() = default;

CFORTISService::CFORTISService(LPCTSTR pszSatIdx, LPCTSTR pszIdx, LPCTSTR pszFav, LPCTSTR pszName, LPCTSTR pszVPID,
                               LPCTSTR pszAPID)
    : m_sAPID(pszAPID), m_sVPID(pszVPID), m_sSatIdx(pszSatIdx), m_sIdx(pszIdx), m_sFav(pszFav), m_sName(pszName)
{
}

CFORTISService::CFORTISService(CString&& satIdx, CString&& idx, CString&& fav, CString&& name, CString&& vpid,
                               CString&& apid)
    : m_sAPID(std::move(apid)),
      m_sVPID(std::move(vpid)),
      m_sSatIdx(std::move(satIdx)),
      m_sIdx(std::move(idx)),
      m_sFav(std::move(fav)),
      m_sName(std::move(name))
{
}

namespace {
// An attribute's value as text. Indexes, masks and PIDs are a few ASCII digits: those are widened
// on the stack as they are read, without finding the length first or the general conversion.
CString AttributeText(const char* value)
{
    char16_t wide[7];
    size_t n = 0;
    for (; n < 7 && value[n] && static_cast<unsigned char>(value[n]) < 0x80; ++n)
        wide[n] = static_cast<char16_t>(value[n]);
    if (!value[n]) return CString(std::u16string(wide, n));
    return XmlRead::FromUtf8(value);
}
}  // namespace

CFORTISService::CFORTISService(const CString& satIdx, CString&& name, const char* idx, const char* fav,
                               const char* vpid, const char* apid)
    : m_sAPID(AttributeText(apid)),
      m_sVPID(AttributeText(vpid)),
      m_sSatIdx(satIdx),
      m_sIdx(AttributeText(idx)),
      m_sFav(AttributeText(fav)),
      m_sName(std::move(name))
{
}

CFORTISService::~CFORTISService() = default;

CFORTISServiceArray::~CFORTISServiceArray() { RemoveAll(); }

void CFORTISServiceArray::RemoveAll()
{
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        delete GetAt(i);
        SetAt(i, nullptr);
    }
    CArray::RemoveAll();
    FreeExtra();
}

CSignalMutex& CFORTISServiceArray::GetLock()
{
    static CSignalMutex lock;
    return lock;
}

BOOL CFORTISServiceArray::IsListEmpty()
{
    CLocalAutoMutex lock(&GetLock());
    return CNHttpReader::m_FORTISServices.IsEmpty();
}

BOOL CFORTISServiceArray::NeedsReading()
{
    CLocalAutoMutex lock(&GetLock());
    return g_listState == ListState::NotRead || RetryDue() ? TRUE : FALSE;
}

BOOL CFORTISServiceArray::RetryDue()
{
    CLocalAutoMutex lock(&GetLock());
    return g_listState == ListState::Unreadable && ListTick() - g_ullUnreadableAt >= kUnreadableRetryMs ? TRUE : FALSE;
}

BOOL CFORTISServiceArray::IsListRead()
{
    CLocalAutoMutex lock(&GetLock());
    return g_listState == ListState::Read ? TRUE : FALSE;
}

void CFORTISServiceArray::RequestFailed()
{
    CTRACE(_T("CFORTISServiceArray::RequestFailed: the service list was not received, asked for again in %u s..."),
           static_cast<unsigned>(kUnreadableRetryMs / 1000));
    MarkUnreadable();
}

void CFORTISServiceArray::MarkUnreadable()
{
    CLocalAutoMutex lock(&GetLock());
    if (g_listState == ListState::Read) return;
    g_listState = ListState::Unreadable;
    g_ullUnreadableAt = ListTick();
}

void CFORTISServiceArray::ResetList(BOOL bKeepRetryPause)
{
    CLocalAutoMutex lock(&GetLock());
    CNHttpReader::m_FORTISServices.RemoveAll();
    if (bKeepRetryPause && g_listState == ListState::Unreadable && !RetryDue()) return;
    g_listState = ListState::NotRead;
}

namespace {

// Whether one service as read is taken (its name is trimmed here). A service without a name
// (blank, or no "service" child) or without an index cannot be shown or found and is passed over;
// missing PIDs or mask stay empty. When the list is full the rest of the reply is cut, with a
// trace. `idxText` gives the index for a trace.
enum class Take { Yes, PassOver, Cut };
template <class IdxText>
Take Admit(const CFORTISServiceArray& target, CString& name, bool hasName, bool hasIdx, IdxText idxText)
{
    TrimmedText::Trim(name);
    if (!hasName) {
        CTRACE(_T("CFORTISServiceArray::ParseServices: service %s has no name, left out..."), idxText());
        return Take::PassOver;
    }
    if (!hasIdx) {
        CTRACE(_T("CFORTISServiceArray::ParseServices: service \"%s\" has no idx, left out..."), name);
        return Take::PassOver;
    }
    if (name.IsEmpty()) return Take::PassOver;
    if (target.GetSize() >= NHTTP_MAX_LIST_ENTRIES) {
        CTRACE(CTRACE_LEVEL_FAILURE,
               _T("CFORTISServiceArray::ParseServices: list cut at %d entries, the reply holds more..."),
               NHTTP_MAX_LIST_ENTRIES);
        return Take::Cut;
    }
    return Take::Yes;
}

// Appends one service as read; false when the list is full.
bool AddService(CFORTISServiceArray& target, const CString& satIdx, CString&& name, CString&& idx, CString&& fav,
                CString&& vpid, CString&& apid, bool hasName = true)
{
    const Take take = Admit(target, name, hasName, !idx.IsEmpty(), [&] { return idx; });
    if (take == Take::Yes)
        target.Add(new CFORTISService(CString(satIdx), std::move(idx), std::move(fav), std::move(name), std::move(vpid),
                                      std::move(apid)));
    return take != Take::Cut;
}

// The same from the values of the idx, fav, vpid and apid attributes as they stand in the reply
// (UTF-8; a missing one is empty).
bool AddService(CFORTISServiceArray& target, const CString& satIdx, CString&& name, const char* const (&values)[4],
                bool hasName)
{
    const Take take = Admit(target, name, hasName, *values[0] != '\0', [&] { return AttributeText(values[0]); });
    if (take == Take::Yes)
        target.Add(new CFORTISService(satIdx, std::move(name), values[0], values[1], values[2], values[3]));
    return take != Take::Cut;
}

// Appends the service of one "svc" element from the values of its idx, fav, vpid and apid
// attributes (a missing one reads as empty); false when the list is full.
bool ReadService(const CString& satIdx, pugi::xml_node svc, const char* const (&values)[4], std::string& scratch,
                 CFORTISServiceArray& target)
{
    const pugi::xml_node service = svc.child("service");
    CString name = service ? XmlRead::FromUtf8(XmlRead::TextUtf8(service, scratch)) : CString();
    return AddService(target, satIdx, std::move(name), values, bool(service));
}

// Sorts an attribute into the values ReadService takes, by its first letter (a loaded document
// never holds one twice). Inlined: it runs for every attribute of thousands of services.
[[gnu::always_inline]] inline void TakeValue(const char* name, const char* value, const char* (&values)[4])
{
    int k = -1;
    switch (name[0]) {
    case 'i': k = XmlRead::NameIs(name, "idx") ? 0 : -1; break;
    case 'f': k = XmlRead::NameIs(name, "fav") ? 1 : -1; break;
    case 'v': k = XmlRead::NameIs(name, "vpid") ? 2 : -1; break;
    case 'a': k = XmlRead::NameIs(name, "apid") ? 3 : -1; break;
    default: break;
    }
    if (k >= 0) values[k] = value;
}

// The services of one "tp" element, read straight from the tree.
void ReadServices(const CString& satIdx, pugi::xml_node tp, CFORTISServiceArray& target)
{
    if (target.GetSize() >= NHTTP_MAX_LIST_ENTRIES) return;  // cut (and traced) already
    std::string scratch;
    for (pugi::xml_node svc = tp.child("svc"); svc; svc = svc.next_sibling("svc")) {
        const char* values[4] = {"", "", "", ""};
        for (pugi::xml_attribute a = svc.first_attribute(); a; a = a.next_attribute())
            TakeValue(a.name(), a.value(), values);
        if (!ReadService(satIdx, svc, values, scratch, target)) return;
    }
}

bool IsElement(pugi::xml_node node, const char* name)
{
    return XmlRead::NameIs(node.name(), name) && node.type() == pugi::node_element;
}

// Reads the services from the walk that checks the document as it is loaded, so the tree and the
// attributes are walked once. The services are every "sat" element's below the first "results"
// (at any depth), in document order; of each, its "tp" children's "svc" children. The walk meets
// them in that order unless one "sat" holds another: then the services are read again from the
// satellites found (ReadAgain).
class ServiceWalk : public XmlRead::NodeVisitor {
public:
    explicit ServiceWalk(CFORTISServiceArray& target) : m_target(target) {}

    void Visit(pugi::xml_node node, const XmlRead::Attributes& attributes) override
    {
        const char* name = node.name();
        // Nodes are told by their names as the child look-ups tell them (of any kind), the
        // satellites are elements.
        if (name[0] == 's' && name[1] == 'v' && XmlRead::NameIs(name, "svc")) {
            if (m_open && node.parent() == m_tp) Service(node, attributes);
        } else if (name[0] == 't' && XmlRead::NameIs(name, "tp")) {
            if (m_sat && node.parent() == m_sat) {
                m_tp = node;
                m_open = !m_nested && m_target.GetSize() < NHTTP_MAX_LIST_ENTRIES;
            }
        } else if (name[0] == 's' && XmlRead::NameIs(name, "sat") && node.type() == pugi::node_element) {
            Satellite(node, attributes);
        }
    }

    // Whether the services read must be read again in the satellites' order.
    bool Nested() const { return m_nested; }
    void ReadAgain()
    {
        m_target.RemoveAll();
        m_target.SetSize(0, 1024);
        for (pugi::xml_node sat : m_sats) {
            CString satIdx;
            XmlRead::Attribute(sat, "idx", satIdx);  // none: the services keep an empty index
            for (pugi::xml_node tp = sat.child("tp"); tp; tp = tp.next_sibling("tp"))
                ReadServices(satIdx, tp, m_target);
        }
    }

private:
    void Satellite(pugi::xml_node sat, const XmlRead::Attributes& attributes)
    {
        if (!m_rootSeen) {
            m_rootSeen = true;
            for (pugi::xml_node n = sat.root().first_child(); n; n = n.next_sibling())
                if (n.type() == pugi::node_element) {
                    m_results = n.child("results");
                    break;
                }
        }
        bool below = false, inner = false;
        for (pugi::xml_node parent = sat.parent(); parent && !below; parent = parent.parent()) {
            below = parent == m_results;
            inner = inner || (!below && IsElement(parent, "sat"));
        }
        if (!m_results || !below) return;
        m_sats.push_back(sat);
        m_nested = m_nested || inner;
        m_sat = sat;
        m_tp = pugi::xml_node();
        m_open = false;
        m_satIdx = CString();  // none: the services keep an empty index
        for (size_t i = 0; i < attributes.count; ++i)
            if (XmlRead::NameIs(attributes.names[i], "idx")) m_satIdx = XmlRead::FromUtf8(attributes.values[i]);
    }

    void Service(pugi::xml_node svc, const XmlRead::Attributes& attributes)
    {
        const char* values[4] = {"", "", "", ""};
        for (size_t i = 0; i < attributes.count; ++i) TakeValue(attributes.names[i], attributes.values[i], values);
        m_open = ReadService(m_satIdx, svc, values, m_scratch, m_target);
    }

    CFORTISServiceArray& m_target;
    std::vector<pugi::xml_node> m_sats;
    pugi::xml_node m_results, m_sat, m_tp;
    CString m_satIdx;
    std::string m_scratch;
    bool m_rootSeen = false, m_nested = false;
    // Whether the services of the transponder m_tp are read: not after the list was cut.
    bool m_open = false;
};

}  // namespace

BOOL CFORTISServiceArray::Parse(LPCTSTR pszDocument)
{
    if (!pszDocument) return FALSE;
    return Parse(XmlRead::ToUtf8(pszDocument));
}

BOOL CFORTISServiceArray::Parse(std::string document)
{
    CFORTISServiceArray parsed;
    // Grown in large steps: a list holds thousands (the array's own step copies it dozens of times).
    parsed.SetSize(0, 1024);
    XmlRead::Document doc;
    ServiceWalk walk(parsed);
    pugi::xml_node results;
    if (doc.Load(std::move(document), walk)) results = doc.Root().child("results");
    if (!results) {
        CTRACE(_T("CFORTISServiceArray::Parse: the service list cannot be read, asked for again in %u s..."),
               static_cast<unsigned>(kUnreadableRetryMs / 1000));
        MarkUnreadable();
        return FALSE;
    }
    if (walk.Nested()) walk.ReadAgain();

    CLocalAutoMutex lock(&GetLock());
    CFORTISServiceArray& list = CNHttpReader::m_FORTISServices;
    // The list is read once per process. Two clients that found it empty at the same time both
    // read it; the first one's list stays and the second is not added on top of it.
    if (g_listState == ListState::Read) return TRUE;
    list.RemoveAll();
    list.SetSize(parsed.GetSize());
    for (INT_PTR i = 0; i < parsed.GetSize(); ++i) {
        list[i] = parsed[i];
        parsed[i] = nullptr;
    }
    g_listState = ListState::Read;
    return TRUE;
}

BOOL CFORTISServiceArray::ParseTP(LPCTSTR pszSatIdx, CXMLNode& node)
{
    CLocalAutoMutex lock(&GetLock());
    return ParseTP(pszSatIdx, node, CNHttpReader::m_FORTISServices);
}

BOOL CFORTISServiceArray::ParseServices(LPCTSTR pszSatIdx, CXMLNode& node)
{
    CLocalAutoMutex lock(&GetLock());
    return ParseServices(pszSatIdx, node, CNHttpReader::m_FORTISServices);
}

BOOL CFORTISServiceArray::ParseTP(LPCTSTR pszSatIdx, CXMLNode& node, CFORTISServiceArray& target)
{
    CXMLNodeList transponders;
    if (!node.SelectNodes(_T("tp"), transponders)) return FALSE;
    LONG count = 0;
    if (!transponders.GetLength(count)) {
        CTRACE(_T("CFORTISServiceArray::ParseTP: Service list is empty..."));
        return FALSE;
    }
    for (LONG i = 0; i < count; ++i) {
        CXMLNode tp;
        if (!transponders.GetItem(i, tp)) return FALSE;
        if (!ParseServices(pszSatIdx, tp, target)) return FALSE;
    }
    return TRUE;
}

BOOL CFORTISServiceArray::ParseServices(LPCTSTR pszSatIdx, CXMLNode& node, CFORTISServiceArray& target)
{
    if (target.GetSize() >= NHTTP_MAX_LIST_ENTRIES) return TRUE;  // cut (and traced) already
    CXMLNodeList services;
    if (!node.SelectNodes(_T("svc"), services)) {
        CTRACE(_T("CFORTISServiceArray::ParseServices: Can't find node svc in XML document..."));
        return FALSE;
    }
    LONG count = 0;
    if (!services.GetLength(count)) {
        CTRACE(_T("CFORTISServiceArray::ParseServices: Service list is empty..."));
        return FALSE;
    }
    for (LONG i = 0; i < count; ++i) {
        CXMLNode svc;
        CXMLElement element;
        if (!services.GetItem(i, svc) || !svc.GetElement(element)) return FALSE;
        CXMLNode serviceNode;
        CString name;
        const bool hasName = svc.SelectSingleNode(_T("service"), serviceNode) && serviceNode.GetText(name);
        // A missing attribute reads as empty.
        CString idx, fav, vpid, apid;
        element.GetAttribute(_T("idx"), idx);
        element.GetAttribute(_T("fav"), fav);
        element.GetAttribute(_T("vpid"), vpid);
        element.GetAttribute(_T("apid"), apid);
        if (!AddService(target, CString(pszSatIdx), std::move(name), std::move(idx), std::move(fav), std::move(vpid),
                        std::move(apid), hasName))
            return TRUE;
    }
    return TRUE;
}

CFORTISService* CFORTISServiceArray::FindService(LPCTSTR pszIdx)
{
    if (!pszIdx) return nullptr;
    CLocalAutoMutex lock(&GetLock());
    const CFORTISServiceArray& list = CNHttpReader::m_FORTISServices;
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        CFORTISService* pService = list[i];
        if (pService && CString(pService->GetIdx()) == pszIdx) return pService;
    }
    return nullptr;
}

BOOL CFORTISServiceArray::FindService(LPCTSTR pszIdx, CFORTISService& service)
{
    CLocalAutoMutex lock(&GetLock());
    const CFORTISService* pService = FindService(pszIdx);
    if (!pService) return FALSE;
    service = *pService;
    return TRUE;
}
