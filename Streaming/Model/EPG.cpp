/*
 * Holds one guide event and trims its three texts on the way in through the constructors that take
 * texts, the setters and copy assignment, while move assignment and loading take them as they
 * stand. The copy and move constructors leave the work to the matching assignment operator. Events
 * created with new take their memory from one pool shared by the whole class.
 */
#include "EPG.h"

#include "CoreTools.h"
#include "ItemPool.h"
#include "TrimmedText.h"

IMPLEMENT_SERIAL(CEPG, CDragDropObject, 1)

namespace {
// Initialised at compile time, so events created while other static objects are being constructed
// already find a usable pool.
constinit CItemPool g_pool(sizeof(CEPG));
}  // namespace

void* CEPG::operator new(std::size_t size) { return g_pool.Allocate(size); }
// The size must be the one Allocate got, as it decides between pool and heap. The virtual
// destructor ensures that a delete through a base pointer passes the size of the real class.
void CEPG::operator delete(void* p, std::size_t size) noexcept { g_pool.Free(p, size); }

CEPG::CEPG() : m_bMarked(FALSE), m_ID(EMPTY_STRING), m_Title(EMPTY_STRING), m_Details(EMPTY_STRING) {}

CEPG::CEPG(LPCTSTR pszID, double dStart, double dDuration, LPCTSTR pszTitle, LPCTSTR pszDetails)
    : m_bMarked(FALSE), m_Duration(dDuration), m_Start(dStart)
{
    TrimmedText::Set(m_ID, pszID);
    TrimmedText::Set(m_Title, pszTitle);
    TrimmedText::Set(m_Details, pszDetails);
}

CEPG::CEPG(CString&& id, double dStart, double dDuration, CString&& title, CString&& details)
    : m_bMarked(FALSE), m_Duration(dDuration), m_Start(dStart), m_ID(std::move(id)), m_Title(std::move(title)),
      m_Details(std::move(details))
{
    TrimmedText::Trim(m_ID);
    TrimmedText::Trim(m_Title);
    TrimmedText::Trim(m_Details);
}

CEPG::CEPG(const CEPG& src) : CDragDropObject(src), m_bMarked(FALSE)
{
    *this = src;
}

CEPG& CEPG::operator=(const CEPG& src)
{
    if (&src == this) return *this;
    m_bMarked = src.m_bMarked;
    m_Duration = src.m_Duration;
    m_Start = src.m_Start;
    m_ID = src.m_ID;
    // The source may hold untrimmed texts, since Serialize loads them as they are.
    TrimmedText::Trim(m_ID);
    m_Title = src.m_Title;
    TrimmedText::Trim(m_Title);
    m_Details = src.m_Details;
    TrimmedText::Trim(m_Details);
    return *this;
}

CEPG::CEPG(CEPG&& src) : CDragDropObject(src), m_bMarked(FALSE)
{
    *this = std::move(src);
}

CEPG& CEPG::operator=(CEPG&& src)
{
    if (&src == this) return *this;
    m_bMarked = src.m_bMarked;
    m_Duration = src.m_Duration;
    m_Start = src.m_Start;
    m_ID = src.m_ID;
    m_Title = src.m_Title;
    m_Details = src.m_Details;
    // Must follow the copies above, or this event would receive the null status too.
    src.m_Duration.SetStatus(COleDateTimeSpan::null);
    src.m_Start.SetStatus(COleDateTime::null);
    return *this;
}

CEPG::~CEPG() = default;

void CEPG::SetID(LPCTSTR pszID) { TrimmedText::Set(m_ID, pszID); }
void CEPG::SetTitle(LPCTSTR pszTitle) { TrimmedText::Set(m_Title, pszTitle); }
void CEPG::SetDetails(LPCTSTR pszDetails) { TrimmedText::Set(m_Details, pszDetails); }
void CEPG::SetID(CString&& id) { TrimmedText::Set(m_ID, std::move(id)); }
void CEPG::SetTitle(CString&& title) { TrimmedText::Set(m_Title, std::move(title)); }
void CEPG::SetDetails(CString&& details) { TrimmedText::Set(m_Details, std::move(details)); }

void CEPG::SetDuration(double dDuration) { m_Duration = COleDateTimeSpan(dDuration); }

// Case counts here, unlike in the channel lookups, and two events with empty ids are equal.
BOOL CEPG::operator==(const CEPG& other) const { return m_ID.Compare(other.m_ID) == 0 ? TRUE : FALSE; }

void CEPG::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_Duration << m_Start << m_ID << m_Title << m_Details << static_cast<int>(m_bMarked);
    } else {
        int bMarked = FALSE;
        ar >> m_Duration >> m_Start >> m_ID >> m_Title >> m_Details >> bMarked;
        m_bMarked = bMarked;
    }
}
