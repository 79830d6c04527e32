// printf-style formatting with the Windows rules, type-safe: the arguments are captured as
// FormatArg values, so a CString can be passed where "%s" expects text.
// Wide formats: %s/%ls/%ws is UTF-16 text, %S/%hs narrow text; narrow formats the reverse for %S.
// %c is a character of the format's width, %C/%hc/%lc pick the other width. Integer sizes follow
// Windows: no prefix and l are 32-bit, h 16-bit, hh 8-bit, ll/I64 64-bit, I pointer-sized.
#pragma once

#include <string>
#include <type_traits>

#include "WinTypes.h"

struct FormatArg {
    enum Kind : uint8_t { Int, UInt, Double, WStr, AStr, Ptr };
    Kind kind;
    union {
        int64_t i;
        uint64_t u;
        double d;
        const char16_t* ws;
        const char* as;
        const void* p;
    };

    template <typename T> FormatArg(const T& v)
    {
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_same_v<U, bool>) {
            kind = Int;
            i = v ? 1 : 0;
        } else if constexpr (std::is_enum_v<U>) {
            kind = Int;
            i = static_cast<int64_t>(v);
        } else if constexpr (std::is_integral_v<U>) {
            if constexpr (std::is_signed_v<U>) {
                kind = Int;
                i = static_cast<int64_t>(v);
            } else {
                kind = UInt;
                u = static_cast<uint64_t>(v);
            }
        } else if constexpr (std::is_floating_point_v<U>) {
            kind = Double;
            d = static_cast<double>(v);
        } else if constexpr (std::is_convertible_v<const T&, const char16_t*>) {
            kind = WStr;
            ws = static_cast<const char16_t*>(v);
        } else if constexpr (std::is_convertible_v<const T&, const char*>) {
            kind = AStr;
            as = static_cast<const char*>(v);
        } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
            kind = Ptr;
            p = nullptr;
        } else if constexpr (std::is_pointer_v<U>) {
            kind = Ptr;
            p = static_cast<const void*>(v);
        } else {
            static_assert(sizeof(T) == 0, "type cannot be formatted");
        }
    }
};

namespace FormatEngine {
AFX_EXT_CLASS void Append(std::u16string& out, const char16_t* fmt, const FormatArg* args, size_t count);
AFX_EXT_CLASS void Append(std::string& out, const char* fmt, const FormatArg* args, size_t count);

template <typename... Args> std::u16string FormatW(const char16_t* fmt, const Args&... args)
{
    std::u16string out;
    if constexpr (sizeof...(Args) == 0) {
        Append(out, fmt, nullptr, 0);
    } else {
        const FormatArg a[] = {FormatArg(args)...};
        Append(out, fmt, a, sizeof...(Args));
    }
    return out;
}

template <typename... Args> std::string FormatA(const char* fmt, const Args&... args)
{
    std::string out;
    if constexpr (sizeof...(Args) == 0) {
        Append(out, fmt, nullptr, 0);
    } else {
        const FormatArg a[] = {FormatArg(args)...};
        Append(out, fmt, a, sizeof...(Args));
    }
    return out;
}
}  // namespace FormatEngine
