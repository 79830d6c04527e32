#include "InstallerNames.h"

namespace {
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string Normalized(const CString& name)
{
    CString s(name);
    s.MakeLower();
    return NormalizeInstallerName(s).str();
}

// Compares two digit runs by value; equal values compare equal whatever their leading zeros.
int CompareNumbers(std::u16string_view x, std::u16string_view y)
{
    while (x.size() > 1 && x.front() == u'0') x.remove_prefix(1);
    while (y.size() > 1 && y.front() == u'0') y.remove_prefix(1);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    const int r = x.compare(y);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
}  // namespace

CString NormalizeInstallerName(const CString& name)
{
    CString s(name);
    for (LPCTSTR word : {u"build", u"final", u"release", u"xmas", u"_", u" "}) s.Replace(word, u"");
    return s;
}

int CompareInstallerNames(const CString& a, const CString& b)
{
    const std::u16string x = Normalized(a), y = Normalized(b);
    size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (IsDigit(x[i]) && IsDigit(y[j])) {
            size_t ie = i, je = j;
            while (ie < x.size() && IsDigit(x[ie])) ++ie;
            while (je < y.size() && IsDigit(y[je])) ++je;
            if (const int r = CompareNumbers(std::u16string_view(x).substr(i, ie - i), std::u16string_view(y).substr(j, je - j)))
                return r;
            i = ie;
            j = je;
            continue;
        }
        if (x[i] != y[j]) return x[i] < y[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < x.size()) return 1;
    if (j < y.size()) return -1;
    // Equal in value ("01" and "1"): the plain text decides, so the order stays total.
    const int r = x.compare(y);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CompareInstallerNames(const CString* a, const CString* b) { return CompareInstallerNames(*a, *b); }

BOOL IsWellFormedInstallerName(const CString& candidate, const CString& prefix, const CString& languageTag,
                               const CString& extension)
{
    const std::u16string& c = candidate.str();
    std::u16string tag = languageTag.str();
    while (!tag.empty() && tag.front() == u'_') tag.erase(0, 1);
    for (char16_t ch : c) {
        if (ch < 0x20 || ch == 0x7F || ch == u'"' || ch == u'\'' || ch == u'/' || ch == u'\\' || ch == u'<' || ch == u'>')
            return FALSE;
    }
    const std::u16string& p = prefix.str();
    const std::u16string tail = u"_" + tag + extension.str();
    if (p.empty() || tag.empty() || c.size() < p.size() + 1 + 1 + tail.size()) return FALSE;
    if (c.compare(0, p.size(), p) != 0 || c[p.size()] != u'_') return FALSE;
    if (c.compare(c.size() - tail.size(), tail.size(), tail) != 0) return FALSE;
    const size_t first = p.size() + 1, last = c.size() - tail.size();
    for (size_t k = first; k < last; ++k) {
        const char16_t ch = c[k];
        const bool ok = (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || ch == u'.';
        if (!ok) return FALSE;
    }
    return TRUE;
}
