/*
 * Checks and escapes text that goes into an HTTP request, and runs libcurl's global set-up behind
 * a once-flag.
 */
#include "CurlSupport.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "Convert.h"

namespace Webrill {

bool InitCurl()
{
    static std::once_flag once;
    static bool ok = false;
    // Concurrent callers wait here until ok is stored; a failed set-up is remembered and not tried
    // again.
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

std::string Utf8(LPCWSTR text) { return text ? TextConv::ToUtf8(text) : std::string(); }

bool MakeRequestTarget(LPCWSTR path, std::string& target)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string raw = Utf8(path);
    target.clear();
    if (raw.empty() || raw[0] != '/') target.push_back('/');
    for (unsigned char c : raw) {
        if (c < 0x20 || c == 0x7F) return false;
        // "é" is the bytes C3 A9 and becomes "%C3%A9"; a "%" already in the path stays as it is.
        if (c == ' ' || c >= 0x80) {
            target.push_back('%');
            target.push_back(kHex[c >> 4]);
            target.push_back(kHex[c & 0x0F]);
        } else {
            target.push_back(static_cast<char>(c));
        }
    }
    return true;
}

bool IsToken(const std::string& s)
{
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
        // strchr also finds the terminating null, hence the test for 0.
        if (!std::strchr("!#$%&'*+-.^_`|~", c) || c == 0) return false;
    }
    return true;
}

}  // namespace Webrill
