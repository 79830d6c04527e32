/*
 * Classifies one PID entry by its name and moves it between memory and an archive. The static
 * tests work on a bare name and the member versions pass in the stored one, so both give the same
 * answer. The AC3 and stereo tests rule out mono names first, then weigh digital and language
 * words, whose effect depends on the user's Windows display language. PIDValue turns the PID text
 * into a number for comparisons. Serialize and Load read the same field order and differ in who
 * deals with an archive error.
 */
#include "PID.h"

#include <climits>
#include <string_view>

#include "Resources.h"
#include "Trace.h"

IMPLEMENT_SERIAL(CPID, CDragDropObject, 0)

namespace {

BOOL Has(LPCTSTR pszName, LPCTSTR pszPart)
{
    if (!pszName) return FALSE;
    return std::u16string_view(pszName).find(pszPart) != std::u16string_view::npos;
}

BOOL HasAny(LPCTSTR pszName, std::initializer_list<LPCTSTR> parts)
{
    for (LPCTSTR part : parts) {
        if (Has(pszName, part)) return TRUE;
    }
    return FALSE;
}

BOOL IsNamed(LPCTSTR pszName, LPCTSTR pszKind) { return CString(pszName).CompareNoCase(pszKind) == 0; }

// Only the primary language is compared, so Austrian and Swiss German count as German too.
BOOL IsGermanUI() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == 7; }

// "Dolby", "AC3" or "Digital": the name announces a digital track.
BOOL NamesDigital(LPCTSTR pszName) { return HasAny(pszName, {u"Dolby", u"AC3", u"Digital"}); }

// The name marks the German track (or the audio description, which is German here).
BOOL NamesGerman(LPCTSTR pszName)
{
    return HasAny(pszName, {u"German", u"german", u"Tonoption 1", u"deut", u"Deut"}) ||
           IsNamed(pszName, u"Audio Description");
}

}  // namespace

CPID::CPID() : m_nIndex(-1), m_bAC3(FALSE) {}

CPID::CPID(LPCTSTR pszPID, LPCTSTR pszName, int nIndex, int bAC3)
    : m_sName(pszName ? pszName : u"Video"), m_nIndex(nIndex), m_bAC3(bAC3)
{
    if (pszPID) {
        while (*pszPID == u'0') ++pszPID;
        m_sPID = pszPID;
    }
}

CPID::CPID(const CPID& src) : CDragDropObject(src), m_nIndex(-1), m_bAC3(FALSE) { Clone(src); }

CPID& CPID::operator=(const CPID& src)
{
    Clone(src);
    return *this;
}

CPID::~CPID() = default;

void CPID::Clone(const CPID& src)
{
    if (&src == this) return;
    m_sName = src.m_sName;
    m_sPID = src.m_sPID;
    m_bAC3 = src.m_bAC3;
    m_nIndex = src.m_nIndex;
}

BOOL CPID::IsVideo(LPCTSTR pszName) { return Has(pszName, u"Video"); }
BOOL CPID::IsHD(LPCTSTR pszName) { return Has(pszName, u"HD"); }
BOOL CPID::IsMono(LPCTSTR pszName) { return Has(pszName, u"Mono"); }
BOOL CPID::IsVTXT(LPCTSTR pszName) { return IsNamed(pszName, u"VTXT"); }
BOOL CPID::IsPCR(LPCTSTR pszName) { return IsNamed(pszName, u"PCR"); }
BOOL CPID::IsPMT(LPCTSTR pszName) { return IsNamed(pszName, u"pmt"); }

BOOL CPID::IsAudio(LPCTSTR pszName)
{
    return !IsVideo(pszName) && !IsPCR(pszName) && !IsPMT(pszName) && !IsVTXT(pszName);
}

BOOL CPID::IsDD2(LPCTSTR pszName) { return HasAny(pszName, {u"Dolby Digital 2.0", u"DD2", u"DD 2.0"}); }

BOOL CPID::IsOriginal(LPCTSTR pszName) { return HasAny(pszName, {u"Engli", u"Tonoption2", u"engli"}); }

BOOL CPID::IsAC3(LPCTSTR pszName, int bForce)
{
    // DD2 and mono names are refused before the force flag is looked at, so even bForce 1 cannot
    // turn them into AC3.
    if (IsDD2(pszName) || IsMono(pszName)) return FALSE;
    const BOOL bDigital = NamesDigital(pszName);
    if (!IsGermanUI()) return bDigital || HasAny(pszName, {u"ATSC", u"A/52", u"ac3"});
    if (!bDigital) return FALSE;
    // On a German system "AC3 English" gives TRUE with bForce 1 but FALSE with 0, since nothing in
    // the name marks it as German.
    if (bForce == 1 || NamesGerman(pszName)) return TRUE;
    // a digital English track is the original, not the AC3 track a German user asks for
    return !HasAny(pszName, {u"Engli", u"engli"});
}

BOOL CPID::IsStereo(LPCTSTR pszName)
{
    if (IsMono(pszName)) return FALSE;
    // A digital name skips the language test but can still pass on the words below: "Dolby Digital
    // Stereo" is stereo, "Dolby Digital German" is not.
    if (!NamesDigital(pszName)) {
        if (IsGermanUI() ? NamesGerman(pszName) : HasAny(pszName, {u"Engli", u"engli"})) return TRUE;
    }
    return HasAny(pszName, {u"Stereo", u"stereo", u"MPEG", u"Undetermined"});
}

LONG CPID::PIDValue(LPCTSTR pszPID)
{
    if (!pszPID) return 0;
    const char16_t* p = pszPID;
    while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    long long value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + (*p - u'0');
        // The limit lies one above INT_MAX so that "-2147483648" is still read exactly.
        // "4294967295" leaves the loop here, long before value could overflow, and comes back as
        // INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) break;  // saturates below
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<LONG>(value);
}

void CPID::Load(CArchive& ar)
{
    ar >> m_sName;
    ar >> m_sPID;
    ar >> m_bAC3;
    ar >> m_nIndex;
}

void CPID::Serialize(CArchive& ar)
{
    // The order and types written here must stay in step with Load, because the archive holds no
    // field names.
    if (ar.IsStoring()) {
        ar << m_sName;
        ar << m_sPID;
        ar << static_cast<int>(m_bAC3);
        ar << m_nIndex;
        return;
    }
    try {
        Load(ar);
    } catch (CArchiveException* e) {
        // An MFC exception caught by pointer has to be released with Delete, or it leaks.
        e->Delete();
        m_nIndex = 0;
    }
}

void CPID::Dump()
{
    CTRACE(16, u"CPID('%s', Index = %d, PID=%s)", m_sName, m_nIndex, m_sPID);
}
