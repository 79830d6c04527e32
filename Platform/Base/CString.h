// CString (UTF-16) and CStringA (narrow) with the MFC operations the system uses.
// Narrow text given to a CString is taken as UTF-8, this platform's "ANSI" code page.
#pragma once

#include <string>

#include "Convert.h"
#include "Format.h"
#include "WinTypes.h"

// m_s is the only state, so copies are independent and the object owns its text. Lengths and
// positions count units of Ch, not characters: a character outside the basic plane takes two units
// in UTF-16. Most bodies are in CString.cpp, instantiated for char16_t and char.
template <typename Ch> class AFX_EXT_CLASS CStringT {
public:
    typedef Ch XCHAR;
    // The other width, so that each string type can be built from, and assigned, text of its
    // counterpart with conversion.
    typedef std::conditional_t<sizeof(Ch) == 2, char, char16_t> YCHAR;
    typedef const Ch* PCXSTR;
    typedef Ch* PXSTR;
    typedef const YCHAR* PCYSTR;

    CStringT() = default;
    CStringT(const CStringT&) = default;
    CStringT(CStringT&&) noexcept = default;
    CStringT(PCXSTR s) { if (s) m_s = s; }
    // Copies exactly n units, zeros included, so s must have that many readable.
    CStringT(PCXSTR s, int n) { if (s && n > 0) m_s.assign(s, static_cast<size_t>(n)); }
    CStringT(PCYSTR s);
    CStringT(PCYSTR s, int n);
    CStringT(const CStringT<YCHAR>& s);
    // A repeat of zero or less gives an empty string.
    CStringT(Ch c, int repeat = 1) { if (repeat > 0) m_s.assign(static_cast<size_t>(repeat), c); }
    explicit CStringT(const std::basic_string<Ch>& s) : m_s(s) {}
    explicit CStringT(std::basic_string<Ch>&& s) : m_s(std::move(s)) {}
    // Without this overload a plain nullptr would fit both pointer constructors equally well and
    // the call would be ambiguous.
    CStringT(std::nullptr_t) {}

    CStringT& operator=(const CStringT&) = default;
    CStringT& operator=(CStringT&&) noexcept = default;
    CStringT& operator=(PCXSTR s)
    {
        if (s) m_s = s; else m_s.clear();
        return *this;
    }
    // The converted text is complete in a temporary before it is moved in, so the old content
    // stays if the conversion throws.
    CStringT& operator=(PCYSTR s) { return *this = CStringT(s); }
    CStringT& operator=(Ch c)
    {
        m_s.assign(1, c);
        return *this;
    }
    CStringT& operator=(const CStringT<YCHAR>& s) { return *this = CStringT(s); }

    CStringT& operator+=(const CStringT& s)
    {
        m_s += s.m_s;
        return *this;
    }
    CStringT& operator+=(PCXSTR s)
    {
        // Appending null changes nothing, whereas assigning null empties the string.
        if (s) m_s += s;
        return *this;
    }
    CStringT& operator+=(PCYSTR s) { return *this += CStringT(s); }
    CStringT& operator+=(Ch c)
    {
        m_s.push_back(c);
        return *this;
    }

    // Points into the string's own storage, so it is valid only until the string is changed or
    // destroyed. It is never null, even for an empty string.
    operator PCXSTR() const { return m_s.c_str(); }
    PCXSTR GetString() const { return m_s.c_str(); }
    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    Ch GetAt(int i) const;
    void SetAt(int i, Ch c);
    // Returns a copy of the unit, with the range check of GetAt; writing goes through SetAt.
    Ch operator[](int i) const { return GetAt(i); }

    void Append(PCXSTR s, int n);
    void Append(PCXSTR s) { *this += s; }
    // Takes the whole string, embedded zeros included, where the pointer form stops at the first
    // zero.
    void Append(const CStringT& s) { m_s += s.m_s; }
    void AppendChar(Ch c) { m_s.push_back(c); }

    int Compare(PCXSTR s) const;
    int CompareNoCase(PCXSTR s) const;
    // Collation is the plain comparison, so the order does not depend on the user's locale.
    int Collate(PCXSTR s) const { return Compare(s); }
    int CollateNoCase(PCXSTR s) const { return CompareNoCase(s); }

    CStringT Left(int n) const;
    CStringT Mid(int first) const;
    CStringT Mid(int first, int count) const;
    CStringT Right(int n) const;
    CStringT SpanIncluding(PCXSTR set) const;
    CStringT SpanExcluding(PCXSTR set) const;

    int Find(Ch c, int start = 0) const;
    int Find(PCXSTR sub, int start = 0) const;
    int ReverseFind(Ch c) const;
    int FindOneOf(PCXSTR set) const;

    int Replace(Ch oldC, Ch newC);
    int Replace(PCXSTR oldS, PCXSTR newS);
    int Remove(Ch c);
    int Insert(int index, Ch c);
    int Insert(int index, PCXSTR s);
    int Delete(int index, int count = 1);

    CStringT& Trim();
    CStringT& Trim(Ch c);
    CStringT& Trim(PCXSTR set);
    CStringT& TrimLeft();
    CStringT& TrimLeft(Ch c);
    CStringT& TrimLeft(PCXSTR set);
    CStringT& TrimRight();
    CStringT& TrimRight(Ch c);
    CStringT& TrimRight(PCXSTR set);
    CStringT& MakeUpper();
    CStringT& MakeLower();
    CStringT& MakeReverse();

    CStringT Tokenize(PCXSTR tokens, int& start) const;

    // Leaves the length alone, so it suits editing in place; to write more text than is there, use
    // one of the forms with a length.
    PXSTR GetBuffer();
    PXSTR GetBuffer(int minLength);
    PXSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);
    void Truncate(int length);
    // Reserves capacity only; unlike GetBuffer(minLength) it does not change GetLength.
    void Preallocate(int length) { if (length > 0) m_s.reserve(static_cast<size_t>(length)); }

    template <typename... Args> void Format(PCXSTR fmt, const Args&... args)
    {
        // The old text is gone before fmt and the arguments are read, so none of them may point
        // into this string. Use AppendFormat to keep the present text.
        m_s.clear();
        AppendFormat(fmt, args...);
    }
    template <typename... Args> void AppendFormat(PCXSTR fmt, const Args&... args)
    {
        // An array of zero elements is not allowed in C++, so a call without arguments passes a
        // null array and count 0.
        if constexpr (sizeof...(Args) == 0) {
            FormatEngine::Append(m_s, fmt, nullptr, 0);
        } else {
            const FormatArg a[] = {FormatArg(args)...};
            FormatEngine::Append(m_s, fmt, a, sizeof...(Args));
        }
    }
    // Loads a string resource of the current resource module (see CStringResources); FALSE and an
    // empty string when there is none.
    BOOL LoadString(UINT id);

    const std::basic_string<Ch>& str() const { return m_s; }
    // Gives direct access to the storage, past the range checks of SetAt and Truncate.
    std::basic_string<Ch>& str() { return m_s; }

private:
    std::basic_string<Ch> m_s;
};

typedef CStringT<char16_t> CString;
typedef CStringT<char> CStringA;
typedef CStringT<char16_t> CStringW;

// Keeps each including source file from instantiating the members again; CString.cpp holds the one
// copy.
extern template class CStringT<char16_t>;
extern template class CStringT<char>;

template <typename Ch> CStringT<Ch> operator+(const CStringT<Ch>& a, const CStringT<Ch>& b)
{
    CStringT<Ch> r(a);
    r += b;
    return r;
}
// A null pointer on either side counts as empty text: here the result is just a copy of a.
template <typename Ch> CStringT<Ch> operator+(const CStringT<Ch>& a, const Ch* b)
{
    CStringT<Ch> r(a);
    r += b;
    return r;
}
template <typename Ch> CStringT<Ch> operator+(const Ch* a, const CStringT<Ch>& b)
{
    CStringT<Ch> r(a);
    r += b;
    return r;
}
template <typename Ch> CStringT<Ch> operator+(const CStringT<Ch>& a, Ch b)
{
    CStringT<Ch> r(a);
    r += b;
    return r;
}
template <typename Ch> CStringT<Ch> operator+(Ch a, const CStringT<Ch>& b)
{
    CStringT<Ch> r(a);
    r += b;
    return r;
}

// Compares full lengths, so embedded zeros matter. Against a pointer, the text ends at its
// terminator and null equals an empty string.
template <typename Ch> bool operator==(const CStringT<Ch>& a, const CStringT<Ch>& b) { return a.str() == b.str(); }
template <typename Ch> bool operator==(const CStringT<Ch>& a, const Ch* b) { return a.Compare(b) == 0; }
template <typename Ch> bool operator==(const Ch* a, const CStringT<Ch>& b) { return b.Compare(a) == 0; }
template <typename Ch> bool operator!=(const CStringT<Ch>& a, const CStringT<Ch>& b) { return !(a == b); }
template <typename Ch> bool operator!=(const CStringT<Ch>& a, const Ch* b) { return !(a == b); }
template <typename Ch> bool operator!=(const Ch* a, const CStringT<Ch>& b) { return !(a == b); }
// The same unit order as Compare, so sorted containers keyed by strings agree with it.
template <typename Ch> bool operator<(const CStringT<Ch>& a, const CStringT<Ch>& b) { return a.str() < b.str(); }
template <typename Ch> bool operator>(const CStringT<Ch>& a, const CStringT<Ch>& b) { return b.str() < a.str(); }
template <typename Ch> bool operator<=(const CStringT<Ch>& a, const CStringT<Ch>& b) { return !(b < a); }
template <typename Ch> bool operator>=(const CStringT<Ch>& a, const CStringT<Ch>& b) { return !(a < b); }

namespace CStringResources {
// Installed by the resource layer: finds string `id` of the current resource module.
typedef bool (*Loader)(UINT id, std::u16string& out);
// Passing null removes the loader, after which Load returns false.
AFX_EXT_CLASS void SetLoader(Loader loader);
AFX_EXT_CLASS bool Load(UINT id, std::u16string& out);
}  // namespace CStringResources

// Case mapping of single characters as the string operations use it.
AFX_EXT_CLASS char16_t CharUpperW(char16_t c);
AFX_EXT_CLASS char16_t CharLowerW(char16_t c);

// The conversion helpers of the Windows string headers: CT2A(s, CP_UTF8) etc.
class AFX_EXT_CLASS CW2A {
public:
    // The object owns the converted text, so a pointer taken from a temporary is valid only to the
    // end of the full expression; name the object to keep it longer. Null input gives an empty
    // string, not a null pointer.
    CW2A(const char16_t* s, UINT cp = CP_ACP) : m_s(s ? TextConv::Encode(s, TextConv::StrLen(s), cp) : std::string()) {}
    operator const char*() const { return m_s.c_str(); }
    // Writable in place, but only within the converted length.
    operator char*() { return m_s.data(); }
private:
    std::string m_s;
};
class AFX_EXT_CLASS CA2W {
public:
    CA2W(const char* s, UINT cp = CP_ACP) : m_s(s ? TextConv::Decode(s, std::char_traits<char>::length(s), cp) : std::u16string()) {}
    operator const char16_t*() const { return m_s.c_str(); }
    operator char16_t*() { return m_s.data(); }
private:
    std::u16string m_s;
};
// In these names T stands for wide text, so the T forms are the same classes, and the C forms add
// no constness.
typedef CW2A CT2A;
typedef CW2A CT2CA;
typedef CA2W CA2T;
typedef CA2W CA2CT;

// Readable output of a CString in test failure messages and traces.
AFX_EXT_CLASS std::string ToUtf8(const CString& s);
