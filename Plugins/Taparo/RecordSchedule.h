// The record-manager step's decisions, kept free of windows and the host so that the thread, the
// tests and the bench share them: the time marks of a planned recording, the stage it is due for
// at a receiver time, the one-step-per-second gate, and the start request (PID choice and the
// request block handed to the host).
#pragma once

#include <cstdint>

#include "PIDArray.h"
#include "PIDInfo.h"
#include "RecordInfo.h"
#include "RecordInfoArray.h"

namespace RecordSchedule {

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kHalfSecond = kSecond / 2.0;
constexpr int kNoticeLead = 54;  // seconds before the corrected start
constexpr int kZapLead = 45;
constexpr int kStartLead = 4;
// Once the corrected start has passed, a box that does not answer is asked this many seconds apart.
constexpr int kWakeUpPace = 15;

// All OLE dates in receiver time.
struct Marks {
    double farLimit;  // before it the first recording is far enough away to hibernate
    double notice;
    double zap;
    double pidRefresh1;
    double pidRefresh2;
    double start;
    double missedStart;  // the corrected start
    double end;          // start + duration + end correction (the start correction does not move it)
};

Marks ComputeMarks(const CRecordInfo& entry);

enum class Stage {
    None,
    Notice,
    ModeChangePending,
    WakeUp,
    Zap,
    MissedStart,
    PidRefresh1,
    PidRefresh2,
    Start,
    Stop,
    OverdueStop,
    Progress,
};

// The stage a not-finished entry is due for; the stages in this order, the first that applies.
// `dtLastStep` is the receiver time of the step before (0: none, taken as the second before). The
// PID refreshes are due at an exact second; one whose second fell between the two steps (a second
// the hand-over skipped) is due now, as long as the next mark has not come.
Stage DueStage(const CRecordInfo& entry, const Marks& marks, double now, bool bModeChangePending,
               double dtLastStep = 0.0);
// Whether the stage ends the step (the others go on with the next entry).
bool EndsStep(Stage stage);
// The corrected start has come and the box is not up: the recording can only start late.
bool IsWakeUpOverdue(const Marks& marks, double now);
// Whether the wake-up is tried at this step: before the corrected start at every step, then once
// at the first step from it, and after that kWakeUpPace seconds after the last try's end
// (`dtLastTry`, receiver time; 0: none since the box last answered) until the slot ends.
bool IsWakeUpTryDue(const Marks& marks, double now, double dtLastTry);
// While the program has lost the box its scheduler does not run: an entry that has not started
// (not recording, not failed, not finished) is told at its corrected start, once, that it has not
// started, and, when it was told so, at the end of its slot that it did not start. `bToldNotStarted`:
// the first was told (by the scheduler or offline) and the box has not answered since.
enum class OfflineNotice { None, NotStarted, DidNotStart };
OfflineNotice OfflineNoticeDue(const CRecordInfo& entry, const Marks& marks, double now, bool bToldNotStarted);
// The receiver time at which the entry's next offline notice is due (`now` when it is due now); 0
// when none is to come.
double NextOfflineNotice(const CRecordInfo& entry, const Marks& marks, double now, bool bToldNotStarted);
// A start at now comes after the corrected start: only what is left of the slot is recorded.
bool IsLateStart(const Marks& marks, double now);
// How many whole seconds of the slot a start at now misses; 0 when it is in time.
int LateStartSeconds(const Marks& marks, double now);
// The first entry is far when its notice is not given and its far limit lies ahead.
bool IsFar(const CRecordInfo& entry, const Marks& marks, double now);
// The progress percentage at now; -1 when the span is empty.
int ProgressPercent(const Marks& marks, double now);

// The plan walk of one step: entries in plan order, copied one at a time (the plan keeps its own
// lock per copy), finished and unreadable ones skipped. For each entry with a due stage `visit`
// runs; it returns false to end the walk (the stage ended the step). `stop` is asked before every
// entry; the walk returns false when it said stop, else true. `dtLastStep` as for DueStage.
template <class Visit, class Stop> bool WalkPlan(CRecordInfoArray& plan, double now, double dtLastStep,
                                                 bool bModeChangePending, Visit&& visit, Stop&& stop)
{
    CRecordInfo entry;
    for (int i = 0; i < plan.GetSize(); ++i) {
        if (stop()) return false;
        if (!plan.GetElementAt(entry, i) || entry.IsRecordingFinished()) continue;
        const Marks marks = ComputeMarks(entry);
        if (!visit(i, entry, marks, DueStage(entry, marks, now, bModeChangePending, dtLastStep))) break;
    }
    return true;
}

// One step per new receiver second: TRUE when the time's calendar second differs from the last
// one accepted (which it then remembers).
class SecondGate {
public:
    bool IsNewSecond(double dtReceiverTime);
    void Reset() { m_nLast = -1; }

private:
    int64_t m_nLast = -1;
};

// Completes a prefilled request from the planned recording (no PIDs).
void FillPIDInfoFromRecord(tagPIDINFO* pInfo, const CRecordInfo* pEntry);

// PMT is asked for on Neutrino SD, Enigma 2, Enigma 1 and Neutrino HD, for TV only.
bool IsPMTWanted(int nBoxType, _ReceiverDispalyMode entryMode);

// Builds the grab list by output format and audio choice; FALSE when none could be built.
BOOL BuildGrabList(const CPIDArray& pids, const CRecordInfo& entry, BOOL bPMTWanted, BOOL bFirstIsAudio,
                   CPIDArray& grab);

// Adds the start's PID entries, options and texts to a filled request. Never writes more than
// nine entries; the count is the number of entries written after the first.
void AddStartPIDs(tagPIDINFO* pInfo, const CRecordInfo& entry, const CPIDArray& pids, const CPIDArray& grab,
                  BOOL bHttps);

enum class StartKind { Record, LiveView, Nothing };
StartKind StartKindOf(tag_rec_outstream format);

}  // namespace RecordSchedule
