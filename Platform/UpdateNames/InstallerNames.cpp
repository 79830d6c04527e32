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

// Versions take [0-9A-Za-z.], and blanks and underscores inside.
bool MatchesInstallerNameForm(std::u16string_view c, std::u16string_view prefix, std::u16string_view tag,
                              std::u16string_view extension)
{
    while (!tag.empty() && tag.front() == u'_') tag.remove_prefix(1);
    if (prefix.empty() || tag.empty() || c.size() <= prefix.size() + 1) return false;
    if (c.substr(0, prefix.size()) != prefix || c[prefix.size()] != u'_') return false;
    // The name ends in exactly "_" + tag + extension; what stands between is the version. It holds
    // only letters, digits, dots, blanks and underscores ("9.9_build 2"), so no quote, slash or
    // control character can pass. Blanks and underscores never stand at its ends: the name is
    // always quoted where it goes onto a command line.
    const size_t first = prefix.size() + 1;
    const size_t tailSize = 1 + tag.size() + extension.size();
    if (c.size() <= first + tailSize) return false;
    const size_t end = c.size() - tailSize;
    const std::u16string_view tail = c.substr(end);
    if (tail[0] != u'_' || tail.substr(1, tag.size()) != tag || tail.substr(1 + tag.size()) != extension) return false;
    for (size_t k = first; k < end; ++k) {
        const char16_t ch = c[k];
        if (!((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || ch == u'.' ||
              ch == u' ' || ch == u'_'))
            return false;
    }
    const auto edge = [](char16_t ch) { return ch == u' ' || ch == u'_'; };
    return !edge(c[first]) && !edge(c[end - 1]);
}

BOOL IsWellFormedInstallerName(const CString& candidate, const CString& prefix, const CString& languageTag,
                               const CString& extension)
{
    return MatchesInstallerNameForm(candidate.str(), prefix.str(), languageTag.str(), extension.str()) ? TRUE : FALSE;
}
