// The small readers of receiver reply texts: decimal values, times of day, PID lines, Unix times.
#include "FuzzSupport.h"
#include "NHttpReaderParse.h"
#include "ReceiverListParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CString text = fuzz::Text(data, size);
    NHttpParse::DecimalValue(text);

    int hour = 0, minute = 0, second = 0;
    if (NHttpParse::ParseTimeOfDay(text, hour, minute, second)) {
        COleDateTime result;
        // The reference dates sit half an hour after midnight and one second before it, so a
        // parsed time such as 23:50 is combined close to either side of a day change.
        NHttpParse::CombineTimeOfDay(COleDateTime(2026, 12, 14, 0, 30, 0), hour, minute, second, result);
        NHttpParse::CombineTimeOfDay(COleDateTime(2026, 3, 29, 23, 59, 59), hour, minute, second, result);
    }

    for (const NHttpParse::PIDLine& line : NHttpParse::SplitPIDLines(text)) {
        NHttpParse::DecimalValue(line.strPID);
    }

    const COleDateTime date = CReceiverListParser::UnixTimeToDate(text);
    // Only a date with valid status reaches Format; for any other text the conversion alone is
    // exercised.
    if (date.GetStatus() == COleDateTime::valid) date.Format(u"%Y-%m-%d %H:%M:%S");
    return 0;
}
