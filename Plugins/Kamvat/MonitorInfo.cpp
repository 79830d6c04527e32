/*
 * Holds one monitor entry as a row of text fields, and a locked array that owns such entries.
 * ParseClientLine cuts a status line at its bars and passes the pieces to SetField, which tidies
 * some of them and swaps a channel code for a name through LookupProgrammName. The names come from
 * a text file beside the program, cached in globals that all entries share and loaded when an
 * entry is constructed while the cache is empty. The array copies deeply, so a clone can outlive
 * its source.
 */
#include "MonitorInfo.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Convert.h"
#include "LocalAutoMutex.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CMonitorInfo, CObject)
IMPLEMENT_DYNAMIC(CMonitorInfoArray, CObject)

namespace {
// The names cache: only the poll loop's thread uses it.
CString g_strNames;
// Cleared when the file cannot be opened or read, so that constructing further entries does not
// try again each time. ResetProgrammNames sets it once more.
BOOL g_bNamesLoadAllowed = TRUE;
CString g_strProgramFolder;

// A folder given to SetProgramFolder wins. Otherwise the program's own path loses its last part:
// "/opt/app/bin" gives "/opt/app".
CString ProgramFolder()
{
    if (!g_strProgramFolder.IsEmpty()) return g_strProgramFolder;
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return CString();
    // readlink writes no terminating zero, so the length has to come from its result.
    std::string s(path, static_cast<size_t>(n));
    const size_t slash = s.rfind('/');
    if (slash != std::string::npos) s.resize(slash);
    return CString(s.c_str());
}

CString FromAnsi(const char* p, int n) { return CString(TextConv::Decode(p, static_cast<size_t>(n), CP_ACP).c_str()); }
}  // namespace

CMonitorInfo::CMonitorInfo()
{
    if (g_strNames.IsEmpty()) LoadProgrammNames();
}

CMonitorInfo::CMonitorInfo(const CMonitorInfo& src) : CObject()
{
    for (int i = 0; i < FIELD_COUNT; ++i) m_fields[i] = src.m_fields[i];
}

CMonitorInfo& CMonitorInfo::operator=(const CMonitorInfo& src)
{
    if (this != &src)
        for (int i = 0; i < FIELD_COUNT; ++i) m_fields[i] = src.m_fields[i];
    return *this;
}

// Every change to a single field passes through here. A time padded with a blank gets a zero, so "
// 9:05" becomes "09:05"; an index out of range is ignored.
void CMonitorInfo::SetField(int nField, const CString& text)
{
    if (nField < 0 || nField >= FIELD_COUNT) return;
    switch (nField) {
    case FIELD_TIME: {
        CString t = text;
        if (!t.IsEmpty() && t[0] == u' ') t.SetAt(0, u'0');
        m_fields[nField] = t;
        break;
    }
    case FIELD_CHANNEL: LookupProgrammName(text); break;
    case FIELD_LOG: {
        CString t = text;
        t.Trim();
        m_fields[nField] = t;
        break;
    }
    default: m_fields[nField] = text;
    }
}

void CMonitorInfo::SetLogText(const char* text)
{
    SetField(FIELD_LOG, text ? FromAnsi(text, static_cast<int>(strlen(text))) : CString());
}

CString CMonitorInfo::GetField(int nField) const
{
    return nField >= 0 && nField < FIELD_COUNT ? m_fields[nField] : CString();
}

// Only the first letter of the type counts. An empty type, as in an entry that carries just log
// text, ends up as "Logger".
CString CMonitorInfo::GetTypeName() const
{
    const CString& t = m_fields[FIELD_TYPE];
    switch (t.IsEmpty() ? u'\0' : t[0]) {
    case u'c': return CString(u"Client");
    case u'm': return CString(u"Monitor");
    case u'n': return CString(u"Resover");
    case u'p': return CString(u"Proxy");
    case u'r': return CString(u"Reader");
    case u's': return CString(u"Server");
    default: return CString(u"Logger");
    }
}

// Reduces the text to a key and looks for it in the names: "[0963:00A1]" and "0963:00A1 x" both
// give "00A1:". Whenever no name is found, the field keeps the text as received.
void CMonitorInfo::LookupProgrammName(const CString& text)
{
    CString& out = m_fields[FIELD_CHANNEL];
    if (text.IsEmpty()) {
        out = text;
        return;
    }
    CString key;
    const int close = text.Find(u']');
    if (text[0] == u'[' && close > 0) {
        key = text.Mid(1, close - 1);
        const int colon = key.Find(u':');
        if (colon >= 0) key = key.Mid(colon + 1);
    } else {
        key = text;
        const int colon = key.Find(u':');
        if (colon >= 0) key = key.Mid(colon + 1);
        const int blank = key.Find(u' ');
        if (blank >= 0) key = key.Left(blank);
    }
    key += u":";
    const CString& names = g_strNames;
    if (names.IsEmpty()) {
        out = text;
        return;
    }
    CString lower = key, upper = key;
    lower.MakeLower();
    upper.MakeUpper();
    // The key is tried in all lower and then all upper case, so a key in mixed case within the
    // file is not matched.
    int at = names.Find(lower);
    int keyLength = lower.GetLength();
    if (at < 0) {
        at = names.Find(upper);
        keyLength = upper.GetLength();
    }
    if (at < 0) {
        out = text;
        return;
    }
    const int start = at + keyLength;
    const int lf = names.Find(u'\n', start);
    // Covers both an empty name and a missing line feed, where Find gives -1; a last line
    // therefore needs its line feed to be used.
    if (lf <= start) {
        out = text;
        return;
    }
    out = names.Mid(start, lf - start);
}

// The fields start after the first "]", and 15 bars must follow, each closing one field. Two bars
// in a row give an empty field, and text after the last bar is ignored.
BOOL CMonitorInfo::ParseClientLine(const char* line, int nLength)
{
    int i = 0;
    while (i < nLength && line[i] != ']') ++i;
    if (i >= nLength) return FALSE;
    ++i;
    // Count first: a short line changes nothing.
    int bars = 0;
    for (int j = i; j < nLength && bars < 15; ++j)
        if (line[j] == '|') ++bars;
    if (bars < 15) return FALSE;
    // The scan for the next bar has no bound of its own; it relies on the count above.
    for (int field = 0; field < 15; ++field) {
        int end = i;
        while (line[end] != '|') ++end;
        SetField(field, FromAnsi(line + i, end - i));
        i = end + 1;
    }
    return TRUE;
}

CString CMonitorInfo::LoadProgrammNames()
{
    if (!g_bNamesLoadAllowed) return g_strNames;
    CString folder = ProgramFolder();
    std::string path = ToUtf8(folder) + "/Plugins/Tools/ProgrammNames.txt";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        g_bNamesLoadAllowed = FALSE;
        return g_strNames;
    }
    std::vector<char> bytes;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        g_bNamesLoadAllowed = FALSE;
        CTRACE(CTRACE_LEVEL_FAILURE, u"CMonitorInfo::LoadProgrammNames failed ...");
        return g_strNames;
    }
    // Two bytes make one character, low byte first: 41 00 becomes 0x0041, "A". An odd last byte is
    // dropped.
    if (bytes.size() >= 2) {
        std::u16string w(bytes.size() / 2, u'\0');
        for (size_t k = 0; k < w.size(); ++k)
            w[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                         (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
        // The text keeps its byte-order mark; keys are found anywhere in it.
        g_strNames = CString(w.c_str());
    }
    return g_strNames;
}

// Leaves names already loaded in place; ResetProgrammNames must follow for the new folder to take
// effect.
void CMonitorInfo::SetProgramFolder(LPCTSTR lpszFolder) { g_strProgramFolder = lpszFolder ? lpszFolder : u""; }

void CMonitorInfo::ResetProgrammNames()
{
    g_strNames.Empty();
    g_bNamesLoadAllowed = TRUE;
}

// ---- array ----------------------------------------------------------------------------------

CMonitorInfoArray::CMonitorInfoArray(const CMonitorInfoArray& src) : CObject() { CopyFrom(src); }

CMonitorInfoArray& CMonitorInfoArray::operator=(const CMonitorInfoArray& src)
{
    // Without this test, assigning an array to itself would delete the entries before copying
    // them.
    if (this != &src) {
        RemoveAll();
        CopyFrom(src);
    }
    return *this;
}

CMonitorInfoArray::~CMonitorInfoArray() { RemoveAll(); }

// Appends, so the assignment empties the target first. A fixed lock order keeps two threads that
// copy between the same arrays in opposite directions from blocking each other. Null entries are
// copied as null, which keeps the indexes equal.
void CMonitorInfoArray::CopyFrom(const CMonitorInfoArray& src)
{
    // Both locks, always in address order.
    const bool srcFirst = &src.m_Mutex < &m_Mutex;
    CLocalAutoMutex first(srcFirst ? &src.m_Mutex : &m_Mutex, 0);
    CLocalAutoMutex second(srcFirst ? &m_Mutex : &src.m_Mutex, 0);
    for (INT_PTR i = 0; i < src.m_items.GetSize(); ++i) {
        const CMonitorInfo* p = src.m_items.GetAt(i);
        m_items.Add(p ? new CMonitorInfo(*p) : nullptr);
    }
}

int CMonitorInfoArray::Add(CMonitorInfo* pInfo)
{
    CLocalAutoMutex lock(&m_Mutex, 0);
    return static_cast<int>(m_items.Add(pInfo));
}

int CMonitorInfoArray::GetSize() const
{
    CLocalAutoMutex lock(&m_Mutex, 0);
    return static_cast<int>(m_items.GetSize());
}

// The array still owns the entry returned, and the lock ends with the call: the pointer is valid
// only until RemoveAll or an assignment deletes it.
CMonitorInfo* CMonitorInfoArray::GetAt(int nIndex) const
{
    CLocalAutoMutex lock(&m_Mutex, 0);
    return nIndex >= 0 && nIndex < m_items.GetSize() ? m_items.GetAt(nIndex) : nullptr;
}

void CMonitorInfoArray::RemoveAll()
{
    CLocalAutoMutex lock(&m_Mutex, 0);
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i) delete m_items.GetAt(i);
    m_items.RemoveAll();
}

// The caller owns the new array and has to delete it.
CMonitorInfoArray* CMonitorInfoArray::Clone() const { return new CMonitorInfoArray(*this); }
