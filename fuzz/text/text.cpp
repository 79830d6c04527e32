// Text conversions: the bytes decoded from every code page the system meets, encoded back, and
// the charset and declaration readers over the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"

namespace {

constexpr UINT kPages[] = {CP_UTF8, CP_UTF7, CP_ISO_8859_1, CP_ISO_8859_9, CP_WINDOWS_1252, CP_ACP};

void Check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    for (UINT page : kPages) {
        const std::u16string wide = TextConv::Decode(bytes, size, page);
        const std::string narrow = TextConv::Encode(wide.data(), wide.size(), page);
        // Text that came from the page goes back unchanged where the page maps bytes one to one.
        if (page == CP_ISO_8859_1) Check(narrow == std::string(bytes, size), "ISO-8859-1 does not round-trip");
        if (page == CP_UTF8 && TextConv::IsValidUtf8(bytes, size))
            Check(narrow == std::string(bytes, size), "valid UTF-8 does not round-trip");
        // The Win32 forms: the size asked first, then the conversion into exactly that size.
        if (size > 0 && size < 0x10000) {
            const int n = static_cast<int>(size);
            const int needed = MultiByteToWideChar(page, 0, bytes, n, nullptr, 0);
            std::u16string out(static_cast<size_t>(needed > 0 ? needed : 0), u'\0');
            if (needed > 0) Check(MultiByteToWideChar(page, 0, bytes, n, out.data(), needed) == needed,
                                  "MultiByteToWideChar gives another size than it asked for");
            const int back = WideCharToMultiByte(page, 0, out.data(), static_cast<int>(out.size()), nullptr, 0,
                                                 nullptr, nullptr);
            std::string narrowOut(static_cast<size_t>(back > 0 ? back : 0), '\0');
            if (back > 0) Check(WideCharToMultiByte(page, 0, out.data(), static_cast<int>(out.size()), narrowOut.data(),
                                                    back, nullptr, nullptr) == back,
                                "WideCharToMultiByte gives another size than it asked for");
        }
    }
    // The bytes as UTF-16 (odd sizes drop the last byte), e.g. lone surrogates, encoded anywhere.
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    for (UINT page : kPages) {
        const std::string narrow = TextConv::Encode(units.data(), units.size(), page);
        TextConv::Decode(narrow.data(), narrow.size(), page);
    }
    if (!units.empty() && units.size() < 0x10000)
        WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()), nullptr, 0, nullptr, nullptr);

    const std::string_view view(bytes, size);
    TextConv::CodePageOfCharset(view);
    TextConv::XmlDeclaredEncoding(bytes, size);
    const size_t split = view.find('\n');
    if (split != std::string_view::npos)
        TextConv::CodePageOfReply(view.substr(0, split), bytes + split + 1, size - split - 1);
    else
        TextConv::CodePageOfReply(view, bytes, size);
    return 0;
}
