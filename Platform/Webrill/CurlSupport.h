// Helpers shared by the libcurl-based clients of this library (not exported).
#pragma once

#include <string>

#include "WinTypes.h"

namespace Webrill {
// libcurl's process-wide set-up, done once before the first handle. FALSE when it failed.
bool InitCurl();
std::string Utf8(LPCWSTR text);
// A request target fit for a URL: a leading "/", spaces and non-ASCII bytes percent-escaped.
// FALSE for control characters, which could split the request line.
bool MakeRequestTarget(LPCWSTR path, std::string& target);
// An HTTP method token (letters, digits and the few marks RFC 9110 allows).
bool IsToken(const std::string& s);
}  // namespace Webrill

// Tracing stays silent in this library for now; the calls mark where failures are worth telling.
// Never pass credentials to it.
inline void WebrillTrace(int /*level*/, const char* /*format*/, ...) {}
