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
            if (const int r =
                    CompareNumbers(std::u16string_view(x).substr(i, ie - i), std::u16string_view(y).substr(j, je - j)))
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

// Versions take [0-9A-Za-z.] and blanks inside.
bool MatchesInstallerNameForm(std::u16string_view c, std::u16string_view prefix, std::u16string_view tag,
                              std::u16string_view extension)
{
    while (!tag.empty() && tag.front() == u'_') tag.remove_prefix(1);
    if (prefix.empty() || tag.empty() || c.size() <= prefix.size() + 1) return false;
    if (c.substr(0, prefix.size()) != prefix || c[prefix.size()] != u'_') return false;
    // The version runs up to the first character that cannot be in one; the rest must be exactly
    // "_" + tag + extension. So no quote, slash or control character can pass, and a long stretch
    // costs no more than its version. Blanks may stand inside a version ("9.9 final"), never at
    // its ends: the name is always quoted where it goes onto a command line.
    size_t k = prefix.size() + 1;
    const size_t first = k;
    while (k < c.size()) {
        const char16_t ch = c[k];
        if (!((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || ch == u'.' ||
              ch == u' '))
            break;
        ++k;
    }
    if (k == first || c[first] == u' ' || c[k - 1] == u' ') return false;
    // "_" is no version character, so the version ends right before the tag's "_".
    const std::u16string_view tail = c.substr(k);
    return tail.size() == 1 + tag.size() + extension.size() && tail[0] == u'_' && tail.substr(1, tag.size()) == tag &&
           tail.substr(1 + tag.size()) == extension;
}

BOOL IsWellFormedInstallerName(const CString& candidate, const CString& prefix, const CString& languageTag,
                               const CString& extension)
{
    return MatchesInstallerNameForm(candidate.str(), prefix.str(), languageTag.str(), extension.str()) ? TRUE : FALSE;
}
