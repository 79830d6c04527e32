/*
 * Converts text between UTF-16 and bytes in several code pages, and works out which code page a
 * reply uses. MultiByteToWideChar and WideCharToMultiByte put length and buffer rules around
 * TextConv::Decode and Encode, which pick a codec by code page and treat an unlisted one as UTF-8.
 * Utf8SeqLen serves both the UTF-8 decoder and IsValidUtf8, so they agree on what is well-formed.
 * No state survives a call, so a sequence split over two calls is not joined.
 */
#include "Convert.h"

#include <cstring>

namespace {
// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined positions (kept as C1 controls).
const char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

char16_t Cp1252ToUnicode(unsigned char b)
{
    // Byte 0x80 reads entry 0 and gives U+20AC; 0x81 finds a zero entry and falls through to
    // U+0081.
    if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80]) return kCp1252High[b - 0x80];
    return b;
}

// ISO-8859-9 differs from ISO-8859-1 in six positions (Turkish letters).
char16_t Iso88599ToUnicode(unsigned char b)
{
    switch (b) {
    case 0xD0: return 0x011E;
    case 0xDD: return 0x0130;
    case 0xDE: return 0x015E;
    case 0xF0: return 0x011F;
    case 0xFD: return 0x0131;
    case 0xFE: return 0x015F;
    default: return b;
    }
}

// Length of the well-formed UTF-8 sequence at p (1..4), or 0 if it is not one.
size_t Utf8SeqLen(const unsigned char* p, size_t n, char32_t& cp)
{
    // The caller must supply at least one byte, as p[0] is read before n is looked at. cp is
    // meaningful only when the result is not 0.
    unsigned char c = p[0];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t len;
    // The smallest code point that needs this length; anything below it is an overlong form.
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop so that a sequence cut off at the end is never read past n.
    if (len > n) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // C0 80 decodes to 0, below its minimum 0x80, and is refused, as are surrogates and values
    // above U+10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::u16string DecodeUtf8(const char* s, size_t n)
{
    // Written through a pointer into a buffer of the worst-case size: replies of megabytes pass here.
    std::u16string out(n, u'\0');
    // n units are enough because no sequence yields more units than it has bytes; four bytes give
    // two.
    char16_t* o = out.data();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            *o++ = p[i++];
            continue;
        }
        char32_t cp;
        size_t len = Utf8SeqLen(p + i, n - i, cp);
        // A malformed byte is read as Windows-1252 and only that byte is skipped, so decoding
        // picks up again at the next one. E9 20 becomes U+00E9 and a space.
        if (len == 0) {
            *o++ = Cp1252ToUnicode(p[i]);
            ++i;
        } else if (cp < 0x10000) {
            *o++ = static_cast<char16_t>(cp);
            i += len;
        } else {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give
            // DE00.
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            i += len;
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // Padding '=' lands here too, and the decoder takes -1 as the end of a run.
    return -1;
}

// UTF-7 (RFC 2152): "+" starts a modified-Base64 run of UTF-16 units, "+-" is a plus sign.
std::u16string DecodeUtf7(const char* s, size_t n)
{
    std::u16string out;
    size_t i = 0;
    while (i < n) {
        char c = s[i];
        if (c != '+') {
            out.push_back(static_cast<unsigned char>(c));
            ++i;
            continue;
        }
        ++i;
        if (i < n && s[i] == '-') {
            out.push_back(u'+');
            ++i;
            continue;
        }
        uint32_t bits = 0;
        int nbits = 0;
        while (i < n) {
            int v = Base64Value(s[i]);
            if (v < 0) break;
            bits = (bits << 6) | static_cast<uint32_t>(v);
            nbits += 6;
            // A unit is emitted as soon as 16 bits are held: "IKw" gives 18 bits, 0x82B0, and
            // shifting out the spare two leaves U+20AC. Fewer than 16 bits left at the end of a
            // run are padding and are dropped.
            if (nbits >= 16) {
                nbits -= 16;
                out.push_back(static_cast<char16_t>((bits >> nbits) & 0xFFFF));
            }
            ++i;
        }
        if (i < n && s[i] == '-') ++i;  // the dash ending a run is absorbed
    }
    return out;
}

bool Utf7Direct(char16_t c)
{
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    // The cast can alias, as U+0121 narrows to '!', so the range test is needed; strchr also
    // matches the terminator, hence the test for 0. Backslash and tilde are not listed and go
    // through Base64.
    return std::strchr("'(),-./:? \t\r\n!\"#$%&*;<=>@[]^_`{|}", static_cast<char>(c)) != nullptr && c != 0 && c < 0x80;
}

std::string EncodeUtf7(const char16_t* p, size_t n)
{
    static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    while (i < n) {
        char16_t c = p[i];
        if (c == u'+') {
            out += "+-";
            ++i;
            continue;
        }
        if (Utf7Direct(c)) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        out.push_back('+');
        uint32_t bits = 0;
        int nbits = 0;
        // A plus sign ends the run because it has its own form, "+-".
        while (i < n && !Utf7Direct(p[i]) && p[i] != u'+') {
            bits = (bits << 16) | p[i];
            nbits += 16;
            while (nbits >= 6) {
                nbits -= 6;
                out.push_back(kB64[(bits >> nbits) & 0x3F]);
            }
            ++i;
        }
        // Leftover bits are filled up with zeros to a full digit. U+20AC leaves 1100 after "IK",
        // which becomes 110000, or 'w', giving "+IKw-".
        if (nbits > 0) out.push_back(kB64[(bits << (6 - nbits)) & 0x3F]);
        // The dash is written even where it could be omitted, so a following letter cannot be read
        // as part of the run.
        out.push_back('-');
    }
    return out;
}

std::string EncodeUtf8(const char16_t* p, size_t n)
{
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = p[i];
        // A pair is consumed as one code point, D83D DE00 giving U+1F600; the bound on i + 1 makes
        // a high surrogate at the very end count as lone.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // lone surrogate
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

char EncodeSingle(char16_t c, UINT cp)
{
    if (c < 0x80) return static_cast<char>(c);
    if (cp == CP_WINDOWS_1252) {
        if (c >= 0xA0 && c <= 0xFF) return static_cast<char>(c);
        // The table index is the byte's offset from 0x80, so U+0178 at index 31 becomes 0x9F.
        for (int i = 0; i < 32; ++i)
            if (kCp1252High[i] == c) return static_cast<char>(0x80 + i);
        return '?';
    }
    if (cp == CP_ISO_8859_9) {
        // All six replaced positions lie in this range, so U+011E is found at 0xD0.
        for (int b = 0xD0; b <= 0xFE; ++b)
            if (Iso88599ToUnicode(static_cast<unsigned char>(b)) == c) return static_cast<char>(b);
        // U+00D0 itself ends as '?', because its byte now stands for U+011E.
        if (c <= 0xFF && Iso88599ToUnicode(static_cast<unsigned char>(c)) == c) return static_cast<char>(c);
        return '?';
    }
    // ISO-8859-1
    return c <= 0xFF ? static_cast<char>(c) : '?';
}
}  // namespace

namespace TextConv {
std::u16string Decode(const char* p, size_t n, UINT codePage)
{
    if (!p || n == 0) return {};
    switch (codePage) {
    case CP_UTF7: return DecodeUtf7(p, n);
    case CP_WINDOWS_1252:
    case CP_ISO_8859_1:
    case CP_ISO_8859_9: {
        std::u16string out(n, u'\0');
        for (size_t i = 0; i < n; ++i) {
            unsigned char b = static_cast<unsigned char>(p[i]);
            out[i] = codePage == CP_WINDOWS_1252 ? Cp1252ToUnicode(b) : codePage == CP_ISO_8859_9 ? Iso88599ToUnicode(b) : b;
        }
        return out;
    }
    default: return DecodeUtf8(p, n);
    }
}

std::string Encode(const char16_t* p, size_t n, UINT codePage)
{
    if (!p || n == 0) return {};
    switch (codePage) {
    case CP_UTF7: return EncodeUtf7(p, n);
    case CP_WINDOWS_1252:
    case CP_ISO_8859_1:
    case CP_ISO_8859_9: {
        std::string out(n, '\0');
        // One byte per UTF-16 unit, so a surrogate pair turns into two question marks.
        for (size_t i = 0; i < n; ++i) out[i] = EncodeSingle(p[i], codePage);
        return out;
    }
    default: return EncodeUtf8(p, n);
    }
}

bool IsValidUtf8(const char* p, size_t n)
{
    // Empty input counts as valid; a sequence truncated at the end does not.
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    size_t i = 0;
    while (i < n) {
        char32_t cp;
        size_t len = Utf8SeqLen(u + i, n - i, cp);
        if (!len) return false;
        i += len;
    }
    return true;
}

size_t StrLen(const char16_t* s)
{
    if (!s) return 0;
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// A null pointer gives an empty string, since Encode checks for it.
std::string ToUtf8(const char16_t* s) { return Encode(s, StrLen(s), CP_UTF8); }

// Folds to upper case one unit at a time, so the length of a text never changes. Characters
// outside the ranges below come back as they are.
char16_t FoldCase(char16_t c)
{
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
    // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // These have no partner at the neighbouring code point, so the parity rule below must not
        // touch them.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        // Capitals are odd in these two stretches and even elsewhere in the block: U+0142 folds to
        // U+0141, but U+0119 to U+0118.
        bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddLower) return (c % 2 == 0) ? char16_t(c - 1) : c;
        return (c % 2 == 1) ? char16_t(c - 1) : c;
    }
    // Final sigma, U+03C2, is left alone because no capital sits 0x20 below it.
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return char16_t(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
    return c;
}

namespace {
std::string LowerAscii(std::string_view s)
{
    // Changes ASCII letters only and keeps the length, so an offset found in the result also fits
    // the original text.
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The value of a name=value, name="value" or name='value' parameter whose '=' follows pos.
std::string ParameterValue(const std::string& text, size_t pos)
{
    auto blank = [&](size_t i) { return text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'; };
    while (pos < text.size() && blank(pos)) ++pos;
    // A missing '=' and an unclosed quote both give an empty value, which CodePageOfCharset
    // reports as unknown.
    if (pos >= text.size() || text[pos] != '=') return std::string();
    ++pos;
    while (pos < text.size() && blank(pos)) ++pos;
    if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
        const char quote = text[pos++];
        const size_t end = text.find(quote, pos);
        return end == std::string::npos ? std::string() : text.substr(pos, end - pos);
    }
    const size_t end = text.find_first_of("; \t\r\n\"'", pos);
    return text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}
}  // namespace

UINT CodePageOfCharset(std::string_view name)
{
    const std::string n = LowerAscii(name);
    if (n == "utf-8" || n == "utf8") return CP_UTF8;
    // ASCII names share this page because ISO-8859-1 contains ASCII, so stray high bytes still
    // decode.
    if (n == "iso-8859-1" || n == "iso8859-1" || n == "iso_8859-1" || n == "latin1" || n == "latin-1" || n == "us-ascii" ||
        n == "ascii")
        return CP_ISO_8859_1;
    if (n == "iso-8859-9" || n == "iso8859-9" || n == "iso_8859-9" || n == "latin5") return CP_ISO_8859_9;
    if (n == "windows-1252" || n == "cp1252") return CP_WINDOWS_1252;
    if (n == "utf-7" || n == "utf7") return CP_UTF7;
    // 0 means unknown and lets CodePageOfReply try its next source.
    return 0;
}

std::string XmlDeclaredEncoding(const char* p, size_t n)
{
    if (!p) return std::string();
    std::string_view s(p, n);
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    if (s.substr(0, 5) != "<?xml") return std::string();
    const size_t end = s.find("?>");
    // The declaration must close within the first 512 bytes, otherwise it is ignored.
    if (end == std::string_view::npos || end > 512) return std::string();
    const std::string decl(s.substr(0, end));
    // The search runs on a lowered copy, but the value is cut from decl and keeps its case; 8 is
    // the length of "encoding".
    const size_t pos = LowerAscii(decl).find("encoding");
    return pos == std::string::npos ? std::string() : ParameterValue(decl, pos + 8);
}

UINT CodePageOfReply(std::string_view contentType, const char* body, size_t n)
{
    const std::string ct = LowerAscii(contentType);
    const size_t pos = ct.find("charset");
    if (pos != std::string::npos)
        if (const UINT cp = CodePageOfCharset(ParameterValue(ct, pos + 7))) return cp;
    if (const UINT cp = CodePageOfCharset(XmlDeclaredEncoding(body, n))) return cp;
    // The last resort looks at the bytes: ISO-8859-1 maps every byte, so it can take whatever is
    // not valid UTF-8.
    return IsValidUtf8(body, n) ? CP_UTF8 : CP_ISO_8859_1;
}
}  // namespace TextConv

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbMultiByte, LPWSTR dst, int cchWideChar)
{
    if (!src || cbMultiByte == 0 || cchWideChar < 0) return 0;
    // A negative length includes the terminator, which is then converted and counted: C3 A9 00
    // returns 2. With an explicit length no terminator is added.
    size_t n = cbMultiByte < 0 ? std::strlen(src) + 1 : static_cast<size_t>(cbMultiByte);
    // Without the flag, malformed UTF-8 is not an error and Decode substitutes characters for it.
    if ((flags & MB_ERR_INVALID_CHARS) && (codePage == CP_UTF8 || codePage == CP_ACP) && !TextConv::IsValidUtf8(src, n))
        return 0;
    std::u16string w = TextConv::Decode(src, n, codePage);
    // A zero capacity asks for the size needed, and dst is not touched.
    if (cchWideChar == 0) return static_cast<int>(w.size());
    if (w.size() > static_cast<size_t>(cchWideChar)) return 0;
    std::memcpy(dst, w.data(), w.size() * sizeof(char16_t));
    return static_cast<int>(w.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int cchWideChar, LPSTR dst, int cbMultiByte, LPCSTR, LPBOOL usedDefaultChar)
{
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    if (!src || cchWideChar == 0 || cbMultiByte < 0) return 0;
    size_t n = cchWideChar < 0 ? TextConv::StrLen(src) + 1 : static_cast<size_t>(cchWideChar);
    std::string a = TextConv::Encode(src, n, codePage);
    if (cbMultiByte == 0) return static_cast<int>(a.size());
    // A buffer that is too small gets nothing written, not a truncated text.
    if (a.size() > static_cast<size_t>(cbMultiByte)) return 0;
    std::memcpy(dst, a.data(), a.size());
    return static_cast<int>(a.size());
}
