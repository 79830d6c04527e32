/*
 * Formats printf-style text with Windows size rules into UTF-16 or narrow strings from one shared
 * template. AppendFormat walks the format, copies plain characters and, for each conversion,
 * parses flags, width, precision and size before taking the next captured argument. Sink supplies
 * the steps that differ by character width, while SignedOf, UnsignedOf and DoubleOf convert an
 * argument to the number a conversion wants, whatever its captured kind. Numbers are laid out by
 * snprintf and appended; text, characters and pointers go through a local padding step.
 */
#include "Format.h"

#include <cstdio>
#include <cstring>

#include "Convert.h"

namespace {
// Declared without a body, so AppendFormat compiles only for the two character types specialised
// below.
template <typename Ch> struct Sink;

template <> struct Sink<char16_t> {
    static void Text(std::u16string& out, const FormatArg* a, int prec)
    {
        std::u16string s;
        // Gathers the cases with no text to show. A missing argument, a null string or a plain
        // pointer prints "(null)"; a number given to %s prints nothing.
        if (!a || (a->kind != FormatArg::WStr && a->kind != FormatArg::AStr) || (a->kind == FormatArg::WStr ? !a->ws : !a->as)) {
            if (a && a->kind != FormatArg::WStr && a->kind != FormatArg::AStr && a->kind != FormatArg::Ptr) return;
            s = u"(null)";
        } else if (a->kind == FormatArg::WStr) {
            size_t n = 0;
            while (a->ws[n] && (prec < 0 || n < static_cast<size_t>(prec))) ++n;
            s.assign(a->ws, n);
        } else {
            size_t n = 0;
            while (a->as[n] && (prec < 0 || n < static_cast<size_t>(prec))) ++n;
            s = TextConv::Decode(a->as, n, CP_ACP);
        }
        if (prec >= 0 && s.size() > static_cast<size_t>(prec)) s.resize(static_cast<size_t>(prec));
        out += s;
    }
    static void Ascii(std::u16string& out, const char* p, size_t n)
    {
        // The cast to unsigned char keeps a byte above 127 from being sign-extended into a wrong
        // UTF-16 unit.
        for (size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(p[i]));
    }
    static void Char(std::u16string& out, uint64_t c, bool narrowChar)
    {
        if (narrowChar) {
            char b = static_cast<char>(c);
            // A lone byte above 0x7F is not complete UTF-8, so a single narrow character is read
            // as Windows-1252: 0xE9 becomes U+00E9.
            out += TextConv::Decode(&b, 1, CP_WINDOWS_1252);
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
};

template <> struct Sink<char> {
    static void Text(std::string& out, const FormatArg* a, int prec)
    {
        std::string s;
        if (!a || (a->kind != FormatArg::WStr && a->kind != FormatArg::AStr) || (a->kind == FormatArg::WStr ? !a->ws : !a->as)) {
            if (a && a->kind != FormatArg::WStr && a->kind != FormatArg::AStr && a->kind != FormatArg::Ptr) return;
            s = "(null)";
        } else if (a->kind == FormatArg::AStr) {
            size_t n = 0;
            while (a->as[n] && (prec < 0 || n < static_cast<size_t>(prec))) ++n;
            s.assign(a->as, n);
        } else {
            // Here the precision counts bytes of the encoded text, not UTF-16 units.
            s = TextConv::Encode(a->ws, TextConv::StrLen(a->ws), CP_ACP);
            if (prec >= 0 && s.size() > static_cast<size_t>(prec)) s.resize(static_cast<size_t>(prec));
        }
        out += s;
    }
    static void Ascii(std::string& out, const char* p, size_t n) { out.append(p, n); }
    static void Char(std::string& out, uint64_t c, bool wideChar)
    {
        if (wideChar) {
            char16_t w = static_cast<char16_t>(c);
            out += TextConv::Encode(&w, 1, CP_ACP);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
};

enum class Size { Default, H, HH, L, LL, I, I32 };

// Reads the union member that kind marks as set. A missing argument counts as 0, a double loses
// its fraction, and text or pointer kinds yield their address, which is what %p prints.
int64_t SignedOf(const FormatArg* a)
{
    if (!a) return 0;
    switch (a->kind) {
    case FormatArg::Int: return a->i;
    case FormatArg::UInt: return static_cast<int64_t>(a->u);
    case FormatArg::Double: return static_cast<int64_t>(a->d);
    default: return static_cast<int64_t>(reinterpret_cast<intptr_t>(a->p));
    }
}

// Keeps the bit pattern, so -1 becomes the largest 64-bit value until the size step narrows it.
uint64_t UnsignedOf(const FormatArg* a) { return static_cast<uint64_t>(SignedOf(a)); }

// Integers are converted, so an int passed to %f prints its value; text, pointers and missing
// arguments count as 0.
double DoubleOf(const FormatArg* a)
{
    if (!a) return 0;
    switch (a->kind) {
    case FormatArg::Double: return a->d;
    case FormatArg::Int: return static_cast<double>(a->i);
    case FormatArg::UInt: return static_cast<double>(a->u);
    default: return 0;
    }
}

// Appends to out without clearing it, and a null format leaves it unchanged.
template <typename Ch> void AppendFormat(std::basic_string<Ch>& out, const Ch* fmt, const FormatArg* args, size_t count)
{
    if (!fmt) return;
    constexpr bool kWide = sizeof(Ch) == 2;
    size_t next = 0;
    // Hands out arguments strictly in order and returns null once they run out, so a format with
    // too many conversions never reads past the array.
    auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };

    const Ch* p = fmt;
    while (*p) {
        if (*p != '%') {
            out.push_back(*p++);
            continue;
        }
        // Remembers the percent sign so that an unfinished or unknown conversion can be copied out
        // exactly as written.
        const Ch* start = p++;
        if (*p == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        std::string flags;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') flags.push_back(static_cast<char>(*p++));
        int width = -1;
        if (*p == '*') {
            width = static_cast<int>(SignedOf(take()));
            // A negative width from an argument means left alignment: -8 acts as the '-' flag with
            // width 8.
            if (width < 0) {
                flags.push_back('-');
                width = -width;
            }
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            width = 0;
            while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        }
        // -1 stands for no precision, while a dot without digits means 0. A negative precision
        // from an argument stays negative and so counts as none.
        int prec = -1;
        if (*p == '.') {
            ++p;
            prec = 0;
            if (*p == '*') {
                prec = static_cast<int>(SignedOf(take()));
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') prec = prec * 10 + (*p++ - '0');
            }
        }
        Size size = Size::Default;
        bool narrowPrefix = false, widePrefix = false;
        if (*p == 'h') {
            ++p;
            narrowPrefix = true;
            size = Size::H;
            if (*p == 'h') {
                ++p;
                size = Size::HH;
            }
        } else if (*p == 'l') {
            ++p;
            widePrefix = true;
            size = Size::L;
            if (*p == 'l') {
                ++p;
                size = Size::LL;
            }
        } else if (*p == 'w') {
            ++p;
            widePrefix = true;
        } else if (*p == 'L' || *p == 'j' || *p == 'z' || *p == 't') {
            size = (*p == 'L') ? Size::Default : Size::I;
            ++p;
        } else if (*p == 'I') {
            if (p[1] == '6' && p[2] == '4') {
                p += 3;
                size = Size::LL;
            } else if (p[1] == '3' && p[2] == '2') {
                p += 3;
                size = Size::I32;
            } else {
                ++p;
                size = Size::I;
            }
        }
        Ch conv = *p;
        if (!conv) {  // dangling conversion: copy as it stands
            out.append(start, p);
            break;
        }
        ++p;

        bool left = flags.find('-') != std::string::npos;
        // Serves text, characters and pointers. Width counts units of the output string, and the
        // fill is always spaces, so the '0' flag has no effect here.
        auto pad = [&](std::basic_string<Ch>& s) {
            if (width > 0 && s.size() < static_cast<size_t>(width)) {
                if (left)
                    s.append(static_cast<size_t>(width) - s.size(), ' ');
                else
                    s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
            }
            out += s;
        };

        switch (conv) {
        case 's':
        case 'S': {
            std::basic_string<Ch> s;
            Sink<Ch>::Text(s, take(), prec);
            pad(s);
            break;
        }
        case 'c':
        case 'C': {
            // the "other width" character: %C, %hc in wide formats, %lc/%wc in narrow ones
            bool other = conv == 'C' || (kWide ? narrowPrefix : widePrefix);
            std::basic_string<Ch> s;
            Sink<Ch>::Char(s, UnsignedOf(take()), other);
            pad(s);
            break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const FormatArg* a = take();
            char conv48[48];
            // Rebuilds the conversion for snprintf with a fixed ll size, since the value is passed
            // as 64 bits after narrowing. "%05d" with 42 becomes "%05lld" and prints 00042; flags,
            // width and precision are left to snprintf, so pad is not used.
            std::string f = "%" + flags;
            if (width >= 0) f += std::to_string(width);
            if (prec >= 0) f += "." + std::to_string(prec);
            f += "ll";
            f.push_back(static_cast<char>(conv));
            std::snprintf(conv48, sizeof conv48, "%s", f.c_str());
            char buf[128];
            int n;
            if (conv == 'd' || conv == 'i') {
                int64_t v = SignedOf(a);
                // Narrowing must come before printing because the ll format would show all 64
                // bits: 70000 with h prints 4464.
                switch (size) {
                case Size::HH: v = static_cast<int8_t>(v); break;
                case Size::H: v = static_cast<int16_t>(v); break;
                case Size::Default:
                case Size::L:
                case Size::I32: v = static_cast<int32_t>(v); break;
                default: break;
                }
                n = std::snprintf(buf, sizeof buf, conv48, static_cast<long long>(v));
            } else {
                uint64_t v = UnsignedOf(a);
                // Narrowing also removes the sign extension of negative arguments: -1 prints as
                // 4294967295 with %u, but keeps all 64 bits with %llu.
                switch (size) {
                case Size::HH: v = static_cast<uint8_t>(v); break;
                case Size::H: v = static_cast<uint16_t>(v); break;
                case Size::Default:
                case Size::L:
                case Size::I32: v = static_cast<uint32_t>(v); break;
                default: break;
                }
                n = std::snprintf(buf, sizeof buf, conv48, static_cast<unsigned long long>(v));
            }
            // snprintf returns the length it would have needed, so the count is limited to the 127
            // characters the buffer can hold.
            if (n > 0) Sink<Ch>::Ascii(out, buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            std::string f = "%" + flags;
            if (width >= 0) f += std::to_string(width);
            if (prec >= 0) f += "." + std::to_string(prec);
            f.push_back(static_cast<char>(conv));
            char buf[512];
            // The rebuilt format has exactly one floating-point conversion, and DoubleOf makes its
            // argument a double whatever was captured.
            int n = std::snprintf(buf, sizeof buf, f.c_str(), DoubleOf(take()));
            if (n > 0) Sink<Ch>::Ascii(out, buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
            break;
        }
        case 'p': {
            const FormatArg* a = take();
            char buf[32];
            // Pointers print as 16 upper-case hex digits without a prefix, so a null or missing
            // one shows sixteen zeros.
            int n = std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(UnsignedOf(a)));
            std::basic_string<Ch> s;
            Sink<Ch>::Ascii(s, buf, static_cast<size_t>(n));
            pad(s);
            break;
        }
        case 'n':
            // The argument is still consumed, so later conversions keep matching their own
            // arguments.
            take();  // writes nothing back: a format text never writes through an argument
            break;
        default:
            // An unknown conversion appears in the output as written and takes no argument for
            // itself; a '*' in it has already taken one.
            out.append(start, p);
            break;
        }
    }
}
}  // namespace

namespace FormatEngine {
// These two overloads are the way in from the header's FormatW and FormatA, and they instantiate
// the template for both widths here.
void Append(std::u16string& out, const char16_t* fmt, const FormatArg* args, size_t count) { AppendFormat(out, fmt, args, count); }
void Append(std::string& out, const char* fmt, const FormatArg* args, size_t count) { AppendFormat(out, fmt, args, count); }
}  // namespace FormatEngine
