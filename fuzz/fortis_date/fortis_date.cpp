// The Fortis date "YYYY-MM-DDTHH:MM[:SS]" as local time.
#include "FuzzSupport.h"
#include "ReceiverListParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    COleDateTime date;
    if (CReceiverListParser::ConvertFORTISDate(fuzz::Text(data, size), date) && date.GetStatus() == COleDateTime::valid) {
        // What the guide does with an event's start next.
        date.GetYear();
        date.GetDayOfWeek();
        date.Format(u"%Y-%m-%dT%H:%M:%S");
    }
    return 0;
}
