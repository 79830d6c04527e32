/*
 * Holds the string operations behind both widths of CStringT: 16-bit units as UTF-16 and 8-bit
 * units as UTF-8. Each method works directly on the std::basic_string member m_s, and out-of-range
 * positions are mostly clamped, while GetAt, SetAt, Truncate and Tokenize throw for the ones they
 * reject. Case mapping and case-blind comparison go through small helpers that pick the ASCII or
 * the Unicode rule by unit size. Text of the other width is converted by TextConv on the way in.
 * String resources come through one process-wide loader, which has to be installed before
 * LoadString can succeed.
 */
#include "CString.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Exceptions.h"

// Maps one unit to one unit, so the length of a string stays the same; characters outside the
// ranges below come back unchanged, for example U+00DF, which has no single-unit upper case here.
char16_t CharUpperW(char16_t c)
{
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c;
    // In Latin-1 the two cases lie 32 apart, E9 to C9 for example. F7 is the division sign and
    // sits among the letters without being one.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs: upper case even before U+0138, odd from U+0139 to U+0148, even after
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : static_cast<char16_t>(c - 1);
        // Dotless i must be caught before the parity rule, which would turn the odd 0x131 into
        // 0x130, the dotted capital I.
        if (c == 0x131) return u'I';
        if (c != 0x138 && c != 0x149 && c != 0x17F && c != 0x130) return (c & 1) ? static_cast<char16_t>(c - 1) : c;
        return c;
    }
    // 0x3C2, the final sigma, is left out because 32 below it, at 0x3A2, there is no letter.
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<char16_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    // This Cyrillic row lies 80 from its capitals, not 32: 0x451 becomes 0x401.
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    return c;
}

char16_t CharLowerW(char16_t c)
{
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    // Has to come before the range test: 0x178 is even, so the pair rule would give 0x179 and not
    // its Latin-1 partner 0xFF.
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17F) {
        // In these two runs the capital is odd: 0x139 gives 0x13A, and 0x13A stays. Elsewhere in
        // the block the capital is even, so 0x100 gives 0x101.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
        if (c == 0x130) return u'i';
        if (c != 0x138 && c != 0x149 && c != 0x17F && c != 0x131) return (c & 1) ? c : static_cast<char16_t>(c + 1);
        return c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
    return c;
}

namespace {
// Narrow text changes only in its ASCII letters, which keeps the bytes of multi-byte UTF-8
// characters intact.
template <typename Ch> Ch Upper(Ch c)
{
    if constexpr (sizeof(Ch) == 1)
        return (c >= 'a' && c <= 'z') ? static_cast<Ch>(c - 32) : c;
    else
        return CharUpperW(c);
}
template <typename Ch> Ch Lower(Ch c)
{
    if constexpr (sizeof(Ch) == 1)
        return (c >= 'A' && c <= 'Z') ? static_cast<Ch>(c + 32) : c;
    else
        return CharLowerW(c);
}
// The key CompareNoCase orders by: the one case folding, with ASCII letters put back in lower case
// so that '_' and the like sort before letters, as the Windows comparison does. Equal keys are
// exactly the characters the folding takes as one.
template <typename Ch> unsigned NoCaseKey(Ch c)
{
    if constexpr (sizeof(Ch) == 1) {
        const unsigned char b = static_cast<unsigned char>(c);  // narrow strings are UTF-8: ASCII only
        return (b >= 'A' && b <= 'Z') ? unsigned(b + 32) : unsigned(b);
    }
    // Folded letters may arrive as capitals; moving A to Z up by 32 puts 'a' at 0x61, after '_' at
    // 0x5F, where 'A' at 0x41 would have come before it.
    const char16_t f = TextConv::FoldCase(static_cast<char16_t>(c));
    return (f >= u'A' && f <= u'Z') ? unsigned(f + 32) : unsigned(f);
}
// Blank plus the control characters 9 to 13, tab through carriage return. A no-break space, 0xA0,
// does not count.
template <typename Ch> bool IsSpace(Ch c) { return c == ' ' || (c >= 9 && c <= 13); }
template <typename Ch> size_t Len(const Ch* s) { return s ? std::char_traits<Ch>::length(s) : 0; }
// The set ends at its terminator, so a zero unit is never a member; a null set behaves as an empty
// one.
template <typename Ch> bool InSet(Ch c, const Ch* set)
{
    for (; set && *set; ++set)
        if (*set == c) return true;
    return false;
}

// Shared by the whole process. It is atomic so that a loader can be installed while other threads
// are loading strings.
std::atomic<CStringResources::Loader> g_loader{nullptr};
}  // namespace

namespace CStringResources {
void SetLoader(Loader loader) { g_loader = loader; }
bool Load(UINT id, std::u16string& out)
{
    // One snapshot serves both the test and the call, so a change of the loader in between cannot
    // lead to calling a null pointer.
    Loader l = g_loader.load();
    return l && l(id, out);
}
}  // namespace CStringResources

template <typename Ch> CStringT<Ch>::CStringT(PCYSTR s)
{
    if (!s) return;
    size_t n = Len(s);
    if constexpr (sizeof(Ch) == 2)
        m_s = TextConv::Decode(s, n, CP_ACP);
    else
        m_s = TextConv::Encode(s, n, CP_ACP);
}

// Here n counts source units, and the resulting length can differ: the two UTF-8 bytes C3 A9
// become one UTF-16 unit. The caller guarantees that n units are readable.
template <typename Ch> CStringT<Ch>::CStringT(PCYSTR s, int n)
{
    if (!s || n <= 0) return;
    if constexpr (sizeof(Ch) == 2)
        m_s = TextConv::Decode(s, static_cast<size_t>(n), CP_ACP);
    else
        m_s = TextConv::Encode(s, static_cast<size_t>(n), CP_ACP);
}

template <typename Ch> CStringT<Ch>::CStringT(const CStringT<YCHAR>& s) : CStringT(s.GetString(), s.GetLength()) {}

// The position equal to the length is valid and yields zero, as reading the terminator would;
// SetAt does not accept that position.
template <typename Ch> Ch CStringT<Ch>::GetAt(int i) const
{
    if (i < 0 || i > GetLength()) AfxThrowInvalidArgException();
    return i == GetLength() ? Ch(0) : m_s[static_cast<size_t>(i)];
}

template <typename Ch> void CStringT<Ch>::SetAt(int i, Ch c)
{
    if (i < 0 || i >= GetLength()) AfxThrowInvalidArgException();
    m_s[static_cast<size_t>(i)] = c;
}

template <typename Ch> void CStringT<Ch>::Append(PCXSTR s, int n)
{
    if (!s || n <= 0) return;
    // n is only an upper limit: copying ends at the first zero unit, so Append("ab", 10) adds two
    // characters. The constructor with a length copies zero units as well.
    size_t len = 0;
    while (len < static_cast<size_t>(n) && s[len]) ++len;
    m_s.append(s, len);
}

// Orders by unit value without regard to language. A null s compares as empty, and the result is
// reduced to -1, 0 or 1.
template <typename Ch> int CStringT<Ch>::Compare(PCXSTR s) const
{
    std::basic_string_view<Ch> a(m_s), b;
    if (s) b = std::basic_string_view<Ch>(s, Len(s));
    int r = a.compare(b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

template <typename Ch> int CStringT<Ch>::CompareNoCase(PCXSTR s) const
{
    size_t n = Len(s);
    for (size_t i = 0;; ++i) {
        // Whichever string ends first is the smaller, so "ab" against "abc" gives -1. The test
        // also keeps s from being read when it is null, since n is then 0.
        if (i == m_s.size() || i == n) return i == m_s.size() ? (i == n ? 0 : -1) : 1;
        const unsigned a = NoCaseKey(m_s[i]), b = NoCaseKey(s[i]);
        if (a != b) return a < b ? -1 : 1;
    }
}

template <typename Ch> CStringT<Ch> CStringT<Ch>::Left(int n) const
{
    if (n < 0) n = 0;
    if (n >= GetLength()) return *this;
    return CStringT(m_s.substr(0, static_cast<size_t>(n)));
}

// A negative start gives a count that is too large, which the other overload cuts back: Mid(-2) on
// five characters asks for 7 from 0 and gets all 5.
template <typename Ch> CStringT<Ch> CStringT<Ch>::Mid(int first) const { return Mid(first, GetLength() - first); }

template <typename Ch> CStringT<Ch> CStringT<Ch>::Mid(int first, int count) const
{
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    int len = GetLength();
    // first must be limited before the next line subtracts it, or len - first could be negative.
    // With length 5, Mid(3, 10) ends up with a count of 2.
    if (first > len) first = len;
    if (count > len - first) count = len - first;
    if (first == 0 && count == len) return *this;
    return CStringT(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

template <typename Ch> CStringT<Ch> CStringT<Ch>::Right(int n) const
{
    if (n < 0) n = 0;
    int len = GetLength();
    if (n >= len) return *this;
    return CStringT(m_s.substr(static_cast<size_t>(len - n)));
}

// A null or empty set matches nothing, so the result is empty here, while SpanExcluding returns
// the whole string.
template <typename Ch> CStringT<Ch> CStringT<Ch>::SpanIncluding(PCXSTR set) const
{
    size_t i = 0;
    while (i < m_s.size() && InSet(m_s[i], set)) ++i;
    return Left(static_cast<int>(i));
}

template <typename Ch> CStringT<Ch> CStringT<Ch>::SpanExcluding(PCXSTR set) const
{
    size_t i = 0;
    while (i < m_s.size() && !InSet(m_s[i], set)) ++i;
    return Left(static_cast<int>(i));
}

template <typename Ch> int CStringT<Ch>::Find(Ch c, int start) const
{
    if (start < 0) start = 0;
    if (start >= GetLength()) return -1;
    size_t p = m_s.find(c, static_cast<size_t>(start));
    return p == std::basic_string<Ch>::npos ? -1 : static_cast<int>(p);
}

template <typename Ch> int CStringT<Ch>::Find(PCXSTR sub, int start) const
{
    if (!sub) return -1;
    if (start < 0) start = 0;
    // Unlike the search for a character, a start equal to the length is allowed: an empty sub is
    // found there, so Find("", 3) on "abc" returns 3.
    if (start > GetLength()) return -1;
    size_t p = m_s.find(sub, static_cast<size_t>(start));
    return p == std::basic_string<Ch>::npos ? -1 : static_cast<int>(p);
}

template <typename Ch> int CStringT<Ch>::ReverseFind(Ch c) const
{
    size_t p = m_s.rfind(c);
    return p == std::basic_string<Ch>::npos ? -1 : static_cast<int>(p);
}

template <typename Ch> int CStringT<Ch>::FindOneOf(PCXSTR set) const
{
    for (size_t i = 0; i < m_s.size(); ++i)
        if (InSet(m_s[i], set)) return static_cast<int>(i);
    return -1;
}

template <typename Ch> int CStringT<Ch>::Replace(Ch oldC, Ch newC)
{
    int n = 0;
    for (auto& c : m_s)
        if (c == oldC) {
            c = newC;
            ++n;
        }
    return oldC == newC ? 0 : n;
}

// Builds the result in a separate string, so oldS and newS may point into this one. Matches do not
// overlap and inserted text is not searched again: replacing "aa" by "b" in "aaa" gives "ba" and
// returns 1. A null newS deletes the matches.
template <typename Ch> int CStringT<Ch>::Replace(PCXSTR oldS, PCXSTR newS)
{
    size_t on = Len(oldS);
    if (on == 0) return 0;
    size_t nn = Len(newS);
    int count = 0;
    std::basic_string<Ch> r;
    size_t pos = 0;
    for (;;) {
        size_t hit = m_s.find(oldS, pos, on);
        if (hit == std::basic_string<Ch>::npos) break;
        r.append(m_s, pos, hit - pos);
        if (nn) r.append(newS, nn);
        pos = hit + on;
        ++count;
    }
    if (count) {
        r.append(m_s, pos, std::basic_string<Ch>::npos);
        m_s.swap(r);
    }
    return count;
}

template <typename Ch> int CStringT<Ch>::Remove(Ch c)
{
    size_t before = m_s.size();
    m_s.erase(std::remove(m_s.begin(), m_s.end(), c), m_s.end());
    return static_cast<int>(before - m_s.size());
}

// Positions outside the string are moved to its nearer end; the return value is the new length,
// not the position used.
template <typename Ch> int CStringT<Ch>::Insert(int index, Ch c)
{
    index = std::clamp(index, 0, GetLength());
    m_s.insert(m_s.begin() + index, c);
    return GetLength();
}

template <typename Ch> int CStringT<Ch>::Insert(int index, PCXSTR s)
{
    index = std::clamp(index, 0, GetLength());
    if (s) m_s.insert(static_cast<size_t>(index), s);
    return GetLength();
}

template <typename Ch> int CStringT<Ch>::Delete(int index, int count)
{
    if (index < 0) index = 0;
    // A count reaching past the end is allowed, since erase stops at the end of the string.
    if (count > 0 && index < GetLength()) m_s.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

template <typename Ch> CStringT<Ch>& CStringT<Ch>::TrimLeft()
{
    size_t i = 0;
    while (i < m_s.size() && IsSpace(m_s[i])) ++i;
    if (i) m_s.erase(0, i);
    return *this;
}

template <typename Ch> CStringT<Ch>& CStringT<Ch>::TrimLeft(Ch c)
{
    size_t i = 0;
    while (i < m_s.size() && m_s[i] == c) ++i;
    m_s.erase(0, i);
    return *this;
}

template <typename Ch> CStringT<Ch>& CStringT<Ch>::TrimLeft(PCXSTR set)
{
    size_t i = 0;
    while (i < m_s.size() && InSet(m_s[i], set)) ++i;
    m_s.erase(0, i);
    return *this;
}

template <typename Ch> CStringT<Ch>& CStringT<Ch>::TrimRight()
{
    size_t n = m_s.size();
    while (n > 0 && IsSpace(m_s[n - 1])) --n;
    if (n != m_s.size()) m_s.resize(n);
    return *this;
}

template <typename Ch> CStringT<Ch>& CStringT<Ch>::TrimRight(Ch c)
{
    size_t n = m_s.size();
    while (n > 0 && m_s[n - 1] == c) --n;
    m_s.resize(n);
    return *this;
}

template <typename Ch> CStringT<Ch>& CStringT<Ch>::TrimRight(PCXSTR set)
{
    size_t n = m_s.size();
    while (n > 0 && InSet(m_s[n - 1], set)) --n;
    m_s.resize(n);
    return *this;
}

// Trimming the right end first leaves fewer characters to move when the left end is erased.
template <typename Ch> CStringT<Ch>& CStringT<Ch>::Trim() { return TrimRight().TrimLeft(); }
template <typename Ch> CStringT<Ch>& CStringT<Ch>::Trim(Ch c) { return TrimRight(c).TrimLeft(c); }
template <typename Ch> CStringT<Ch>& CStringT<Ch>::Trim(PCXSTR set) { return TrimRight(set).TrimLeft(set); }

template <typename Ch> CStringT<Ch>& CStringT<Ch>::MakeUpper()
{
    for (auto& c : m_s) c = Upper(c);
    return *this;
}

template <typename Ch> CStringT<Ch>& CStringT<Ch>::MakeLower()
{
    for (auto& c : m_s) c = Lower(c);
    return *this;
}

template <typename Ch> CStringT<Ch>& CStringT<Ch>::MakeReverse()
{
    std::reverse(m_s.begin(), m_s.end());
    return *this;
}

// Returns the next non-empty token and moves start past the delimiter after it. For ",a,,b" with
// "," from 0 the calls give "a" with start 3, "b" with start 6, then an empty string with start
// -1. Passing that -1 in again throws.
template <typename Ch> CStringT<Ch> CStringT<Ch>::Tokenize(PCXSTR tokens, int& start) const
{
    if (start < 0) AfxThrowInvalidArgException();
    if (!tokens || !*tokens) {
        if (start < GetLength()) return Mid(start);
    } else if (start < GetLength()) {
        size_t i = static_cast<size_t>(start);
        while (i < m_s.size() && InSet(m_s[i], tokens)) ++i;
        if (i < m_s.size()) {
            size_t j = i;
            while (j < m_s.size() && !InSet(m_s[j], tokens)) ++j;
            // A token at the end leaves start at length + 1, which the next call takes as the end.
            start = static_cast<int>(j) + 1;
            return CStringT(m_s.substr(i, j - i));
        }
    }
    start = -1;
    return CStringT();
}

template <typename Ch> typename CStringT<Ch>::PXSTR CStringT<Ch>::GetBuffer() { return m_s.data(); }

// Grows the string itself to minLength, filled with zeros, so GetLength reports that size until
// ReleaseBuffer cuts it back. The pointer holds until the string is next changed.
template <typename Ch> typename CStringT<Ch>::PXSTR CStringT<Ch>::GetBuffer(int minLength)
{
    if (minLength > GetLength()) m_s.resize(static_cast<size_t>(minLength), Ch(0));
    return m_s.data();
}

template <typename Ch> typename CStringT<Ch>::PXSTR CStringT<Ch>::GetBufferSetLength(int length)
{
    m_s.resize(static_cast<size_t>(std::max(length, 0)), Ch(0));
    return m_s.data();
}

template <typename Ch> void CStringT<Ch>::ReleaseBuffer(int newLength)
{
    // A negative length means that the caller wrote a terminated string: the text ends at the
    // first zero. A buffer of 260 units holding "abc" shrinks to 3.
    if (newLength < 0) {
        size_t n = 0;
        while (n < m_s.size() && m_s[n]) ++n;
        m_s.resize(n);
    } else if (static_cast<size_t>(newLength) <= m_s.size()) {
        m_s.resize(static_cast<size_t>(newLength));
    }
}

template <typename Ch> void CStringT<Ch>::Truncate(int length)
{
    if (length < 0) AfxThrowInvalidArgException();
    if (static_cast<size_t>(length) < m_s.size()) m_s.resize(static_cast<size_t>(length));
}

// The loader delivers UTF-16 in either case; the narrow string stores it as UTF-8.
template <typename Ch> BOOL CStringT<Ch>::LoadString(UINT id)
{
    std::u16string w;
    if (!CStringResources::Load(id, w)) {
        m_s.clear();
        return FALSE;
    }
    if constexpr (sizeof(Ch) == 2)
        m_s = w;
    else
        m_s = TextConv::ToUtf8(w);
    return TRUE;
}

// The member bodies are visible only in this source file, so these two instantiations are what
// other code links against; another unit type would need its own line here.
template class CStringT<char16_t>;
template class CStringT<char>;

std::string ToUtf8(const CString& s) { return TextConv::ToUtf8(s.str()); }
