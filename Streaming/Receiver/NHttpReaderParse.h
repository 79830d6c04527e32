// Readers of receiver reply texts shared by the CNHttpReader operations (internal to the library).
#pragma once

#include <vector>

#include "Afx.h"

namespace NHttpParse {

// The PC's current local time in whole seconds (the clock tests may replace).
COleDateTime PCTime();

// A C-style decimal value: leading white space, a sign, digits; 0 without digits.
long DecimalValue(const CString& text);

// "hh:mm:ss" at the start of a text of at least 7 characters: the number at the start, the one
// after the first ':' and the one after the next ':'.
BOOL ParseTimeOfDay(const CString& text, int& nHour, int& nMinute, int& nSecond);
// That time of day on the day before, of or after `now`'s date, whichever lies nearest `now`.
// FALSE for a time of day out of range.
BOOL CombineTimeOfDay(const COleDateTime& now, int nHour, int nMinute, int nSecond, COleDateTime& result);

// One line of a "control/zapto?getallpids" reply.
struct PIDLine
{
    CString strPID;
    CString strName;
    bool bBare;  // the first line without a blank: the video PID alone
};
// Splits the reply into its LF-ended lines: the first line (the text before the first LF; empty
// without one) always, then each further non-empty LF-ended line. A line is split at its first
// blank when that stands at position 1 or more; a later line without one keeps the PID of the
// line before it and is all name.
std::vector<PIDLine> SplitPIDLines(const CString& reply);

}  // namespace NHttpParse
