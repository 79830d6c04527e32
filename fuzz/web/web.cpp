// Web escaping and Base64: escaping is idempotent, Base64 decodes what it encodes, and neither
// trips over any text.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CoreTools.h"
#include "FuzzSupport.h"

namespace {

void Check(bool condition, const char* what)
{
    // A failed check ends in abort, which libFuzzer reports as a crash while keeping the input.
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CString text = fuzz::Text(data, size);

    const CString escaped = CCoreTools::StringToWebString(text);
    // Escaping twice must equal escaping once, so the second pass may not touch what the first one
    // produced.
    Check(CCoreTools::StringToWebString(escaped) == escaped, "escaping an escaped text changes it");

    std::vector<BYTE> decoded;
    CCoreTools::DecodeBase64(text, decoded);

    // The encoder takes its length as an int, so inputs of 1 MiB and more skip the round trip
    // before the casts.
    if (size < 0x100000) {
        CString code;
        Check(CCoreTools::EncodeBase64(data, static_cast<int>(size), code), "Base64 encoding failed");
        Check(code.GetLength() == CCoreTools::GetCodeLengthBase64(static_cast<int>(size)),
              "Base64 code length differs from GetCodeLengthBase64");
        std::vector<BYTE> back;
        // An empty input takes this path too: decoding must still report success and leave back
        // empty.
        Check(CCoreTools::DecodeBase64(code, back) && back == std::vector<BYTE>(data, data + size),
              "Base64 does not decode what it encoded");
        CCoreTools::EncodeBase64(text, code);
    }

    CString first, second;
    CCoreTools::SplitString(text, u':', first, second);
    CCoreTools::RemoveAmp(text, TRUE);
    CCoreTools::RemoveQuot(text);
    CCoreTools::DoubleAmp(text);
    GUID guid;
    CCoreTools::StringToGUID(text, guid);
    DWORD address = 0;
    CCoreTools::IPAddressFromString(text, address);
    return 0;
}
