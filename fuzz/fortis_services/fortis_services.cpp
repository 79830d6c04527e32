// The Fortis service list document, read into the process-wide list and looked up.
#include "FORTISService.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFORTISServiceArray::ResetList();
    if (CFORTISServiceArray::Parse(fuzz::Text(data, size))) {
        CFORTISService service;
        CFORTISServiceArray::FindService(u"1", service);
        CFORTISServiceArray::FindService(u"", service);
    }
    CFORTISServiceArray::ResetList();
    return 0;
}
