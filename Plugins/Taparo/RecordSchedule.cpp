// The record-manager step's decisions (see RecordSchedule.h).
#include "RecordSchedule.h"

#include <cmath>
#include <cstring>

#include "Trace.h"

namespace RecordSchedule {

namespace {

// Copies at most N - 1 characters, so the field stays zero-terminated: a text of 12 characters put
// into a field of 9 keeps its first 8. An empty text leaves the field all zeros.
template <size_t N> void CopyText(WCHAR (&field)[N], const CString& text)
{
    // Clearing the whole field first supplies the terminator and wipes whatever a longer earlier
    // text left behind.
    std::memset(field, 0, sizeof(field));
    const size_t n = std::min(static_cast<size_t>(std::max(text.GetLength(), 0)), N - 1);
    if (n != 0) std::memcpy(field, text.GetString(), n * sizeof(WCHAR));
}

// "Reached": later, or within half a second before.
bool Reached(double now, double mark) { return now >= mark - kHalfSecond; }
bool After(double now, double mark) { return now > mark; }

// Puts a new copy into the list, so that it shares no element with the source array. A null PID is
// skipped, which lets callers pass the result of FindPMT() unchecked.
void AddCopy(CPIDArray& grab, const CPID* pPID)
{
    if (pPID != nullptr) grab.Add(new CPID(*pPID));
}

// Fallback A: the first PID, and the second plus the PMT when there are enough.
BOOL FallbackA(const CPIDArray& pids, BOOL bPMTWanted, CPIDArray& grab)
{
    if (pids.GetSize() == 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, _T("CNuvFormViewAufnahme::RecordManager: No PID's found ...."));
        return FALSE;
    }
    grab.RemoveAll();
    AddCopy(grab, pids.GetAt(0));
    CTRACE(8, _T("CNuvFormViewAufnahme::RecordManager: No Audio PID found take first one...."));
    // Two PIDs are enough without the PMT, three with it. Below that the result is FALSE, though
    // grab already holds the first PID.
    if (pids.GetSize() > (bPMTWanted ? 1 : 0) + 1) {
        AddCopy(grab, pids.GetAt(1));
        if (bPMTWanted) AddCopy(grab, pids.FindPMT());
        return TRUE;
    }
    CTRACE(CTRACE_LEVEL_FAILURE, _T("CNuvFormViewAufnahme::RecordManager: No Audio PID found ...."));
    return FALSE;
}

// Fallback B: needs more than (PMT wanted + 1) PIDs.
BOOL FallbackB(const CPIDArray& pids, BOOL bPMTWanted, CPIDArray& grab)
{
    // Tested before grab is touched, so a refusal leaves the list as the caller's earlier attempts
    // left it.
    if (pids.GetSize() <= (bPMTWanted ? 1 : 0) + 1) {
        CTRACE(CTRACE_LEVEL_FAILURE, _T("CNuvFormViewAufnahme::RecordManager: NO Audio PID found ...."));
        return FALSE;
    }
    grab.RemoveAll();
    AddCopy(grab, pids.GetAt(0));
    CTRACE(8, _T("CNuvFormViewAufnahme::RecordManager: No preferred Audio PID found take first one...."));
    AddCopy(grab, pids.GetAt(1));
    if (bPMTWanted) AddCopy(grab, pids.FindPMT());
    return TRUE;
}

}  // namespace

// Turns the planned times and their corrections, given in minutes, into the marks that the other
// functions compare with the clock. Start 20:15, corrections -5 and +10 and a duration of 60
// minutes give missedStart 20:10 and end 21:25: the end counts from the uncorrected start, so an
// earlier start lengthens the slot instead of shifting it.
Marks ComputeMarks(const CRecordInfo& entry)
{
    Marks m{};
    const double start = entry.GetStartTime();
    m.missedStart = start + entry.GetKorrekturStart() * 60.0 * kSecond;
    m.end = start + entry.GetDuration() + entry.GetKorrekturEnd() * 60.0 * kSecond;
    m.farLimit = m.missedStart - CRecordInfo::spanSystemShutDown.m_span - CRecordInfo::spanSystemStartUp.m_span;
    m.notice = m.missedStart - kNoticeLead * kSecond;
    m.zap = m.missedStart - kZapLead * kSecond;
    m.start = m.missedStart - kStartLead * kSecond;
    // Both refresh marks hang on the start mark, which already lies kStartLead seconds before
    // missedStart.
    m.pidRefresh1 = m.start - 15 * kSecond;
    m.pidRefresh2 = m.start - 5 * kSecond;
    return m;
}

// Picks the single stage due at this step. The first matching test wins, so the order of the tests
// is the priority; the function changes nothing and relies on the entry's flags being updated
// between steps.
Stage DueStage(const CRecordInfo& e, const Marks& m, double now, bool bModeChangePending, double dtLastStep)
{
    const bool noticed = e.GetChannelChangeSignaled() != FALSE;
    const bool zapped = e.GetChannelChanged() != FALSE;
    const bool recording = e.GetIsRecording() != FALSE;
    const bool failed = e.IsSignaledFailed() != FALSE;
    // A slot that passed without a start (receiver away, program not running) is failed and told,
    // never walked through notice and zap afterwards.
    if (!recording && After(now, m.end)) return Stage::OverdueStop;
    // Placed ahead of the mode change test, so a pending change doesn't hold back the notice.
    if (!noticed && After(now, m.notice)) return Stage::Notice;
    // While the change is pending, no stage below this line is reported, neither zap nor start.
    if (bModeChangePending) return Stage::ModeChangePending;
    // WakeUp is returned at each step until the entry is marked as waked up; only then does Zap
    // follow.
    if (noticed && !zapped && !recording && !failed && After(now, m.zap))
        return e.IsWakedUp() ? Stage::Zap : Stage::WakeUp;
    if (zapped && !recording && !failed) {
        // Steps missed at the start (receiver back inside the slot, an hour the clock skipped):
        // what is left of the slot is still recorded, a late start. Given up only at the end.
        if (Reached(now, m.end)) return Stage::MissedStart;
        // Reached at this step and not at the one before: with a step each second that is the
        // second of the mark; after a skipped second the next step catches it up.
        // Without a step before, the second before is taken: nothing is caught up.
        const double last = dtLastStep > 0 ? dtLastStep : now - kSecond;
        auto passedSinceLastStep = [&](double mark, double next) {
            // With the mark at 20:09:40, a step at :40 after one at :39 fires, and the step at :41
            // doesn't, because the mark was already reached before it. If the clock jumps beyond
            // the next mark too, this refresh is dropped in favour of the later stage.
            return Reached(now, mark) && !Reached(last, mark) && !Reached(now, next);
        };
        if (passedSinceLastStep(m.pidRefresh1, m.pidRefresh2)) return Stage::PidRefresh1;
        if (passedSinceLastStep(m.pidRefresh2, m.start)) return Stage::PidRefresh2;
        // Returned at every step until the entry is flagged as recording or failed, or the end is
        // reached.
        if (Reached(now, m.start)) return Stage::Start;
    }
    if (recording && !failed && After(now, m.end)) return Stage::Stop;
    // An entry that isn't recording has returned at the top by now; what still arrives here is one
    // flagged both recording and failed.
    if ((failed || !recording) && After(now, m.end)) return Stage::OverdueStop;
    if (recording) return Stage::Progress;
    return Stage::None;
}

// A stage added later counts as ending the step unless it is listed here with the others that
// return false.
bool EndsStep(Stage stage)
{
    switch (stage) {
    case Stage::None:
    case Stage::MissedStart:
    case Stage::PidRefresh1:
    case Stage::PidRefresh2: return false;
    default: return true;
    }
}

bool IsWakeUpOverdue(const Marks& marks, double now) { return Reached(now, marks.missedStart); }

// Up to the corrected start each call allows a try. The first call after it does too, as the last
// try still lies before that mark; from then on tries are kWakeUpPace seconds apart.
bool IsWakeUpTryDue(const Marks& marks, double now, double dtLastTry)
{
    if (!Reached(now, marks.missedStart) || !Reached(dtLastTry, marks.missedStart)) return true;
    return Reached(now, dtLastTry + kWakeUpPace * kSecond);
}

namespace {
bool IsNotStarted(const CRecordInfo& e)
{
    return !e.GetIsRecording() && !e.IsSignaledFailed() && !e.IsRecordingFinished();
}
}  // namespace

// The two notices form a sequence: NotStarted from the corrected start on, then DidNotStart after
// the end, but only if the first was told. A slot that ended before anything was told stays
// silent.
OfflineNotice OfflineNoticeDue(const CRecordInfo& e, const Marks& m, double now, bool bToldNotStarted)
{
    if (!IsNotStarted(e)) return OfflineNotice::None;
    if (After(now, m.end)) return bToldNotStarted ? OfflineNotice::DidNotStart : OfflineNotice::None;
    if (!bToldNotStarted && IsWakeUpOverdue(m, now)) return OfflineNotice::NotStarted;
    return OfflineNotice::None;
}

// Gives the time at which OfflineNoticeDue() should next be asked, or 0 when nothing more can
// come. A first notice that is already overdue yields now. Keep the conditions of both functions
// in step.
double NextOfflineNotice(const CRecordInfo& e, const Marks& m, double now, bool bToldNotStarted)
{
    if (!IsNotStarted(e) || After(now, m.end)) return 0;
    // Just past the end, where the overdue stop counts the slot as ended.
    if (bToldNotStarted) return m.end + kHalfSecond;
    return IsWakeUpOverdue(m, now) ? now : m.missedStart;
}

bool IsLateStart(const Marks& marks, double now) { return now >= marks.missedStart + kHalfSecond; }

// Rounds to whole seconds: 7.6 s past the corrected start gives 8. Less than half a second late
// gives 0.
int LateStartSeconds(const Marks& marks, double now)
{
    if (!IsLateStart(marks, now)) return 0;
    return static_cast<int>(std::lround((now - marks.missedStart) / kSecond));
}

// Once the channel change has been signalled the entry is no longer far, whatever the clock says.
bool IsFar(const CRecordInfo& entry, const Marks& marks, double now)
{
    return !entry.GetChannelChangeSignaled() && marks.farLimit > now;
}

// A slot of 3600 s with 2700 s remaining gives 25. The result isn't clamped: before the corrected
// start it can be negative, after the end above 100. A slot of zero length gives -1 instead of a
// division by zero.
int ProgressPercent(const Marks& marks, double now)
{
    const double total = std::round((marks.end - marks.missedStart) / kSecond);
    const double remaining = std::round((marks.end - now) / kSecond);
    if (total == 0) return -1;
    return static_cast<int>((total - remaining) / total * 100.0);
}

bool SecondGate::IsNewSecond(double dt)
{
    // Calendar seconds of the OLE date, rounded to the nearest second as the date conversion does.
    const int64_t second = std::isfinite(dt) ? static_cast<int64_t>(std::llround(dt * 86400.0)) : -2;
    // Compares for equality, not order, so a clock set back also opens the gate. Repeated
    // non-finite times share one value and pass only once in a row.
    if (second == m_nLast) return false;
    m_nLast = second;
    return true;
}

void FillPIDInfoFromRecord(tagPIDINFO* p, const CRecordInfo* e)
{
    if (p == nullptr || e == nullptr) return;
    p->bPeriodical = e->IsPeriodical();
    p->dtStart = e->GetStartTime();
    p->nDisplayMode = e->GetBoxDisplayMode();
    p->nOutputFormat = e->GetRecordFormat();
    p->nRecordFormat = p->nOutputFormat;
    // The added half second keeps a duration stored as a fraction of a day from losing a minute:
    // 5399.9999 s would otherwise floor to 89 minutes, not 90.
    const double minutes = std::floor((e->GetDuration() * 86400.0 + 0.5) / 60.0);
    // A negative start correction lengthens the recording: 60 minutes with -5 and +10 make 75.
    const int total = static_cast<int>(minutes - e->GetKorrekturStart() + e->GetKorrekturEnd());
    p->dtsDuration = total / 1440.0;
    CopyText(p->szDescription, e->GetDescription());
    CopyText(p->szChannelID, e->GetChannelID());
    CopyText(p->szChannelName, e->GetChannelName());
    CopyText(p->szBouquetID, e->GetBouquetID());
    CopyText(p->szSatIdx, e->GetSatIdx());
    CopyText(p->szRecordID, e->GetID());
}

// A wanted PMT raises by one the number of PIDs that the fallbacks and audio choice 3 demand.
bool IsPMTWanted(int nBoxType, _ReceiverDispalyMode entryMode)
{
    return nBoxType >= 1 && nBoxType <= 4 && entryMode != DisplayModeRadio;
}

BOOL BuildGrabList(const CPIDArray& pids, const CRecordInfo& entry, BOOL bPMTWanted, BOOL bFirstIsAudio,
                   CPIDArray& grab)
{
    CPID audio;
    const int choice = entry.GetAudioRecord();
    // The live format overrides the entry's audio choice, so even choice 3 ends up with the stereo
    // selection here.
    if (entry.GetRecordFormat() == REC_OUTSTREAM_LIVE || choice == 1) {
        if (pids.BuildGrabArrayStereo(grab, audio, bFirstIsAudio, bPMTWanted)) {
            CTRACE(16, _T("CNuvFormViewAufnahme::RecordManager: BuildGrabArrayStereo succeeded...."));
            return TRUE;
        }
        return FallbackB(pids, bPMTWanted, grab);
    }
    switch (choice) {
    case 0:
        // Without AC3 the stereo selection is tried, and after it the first PIDs as they come.
        if (pids.BuildGrabArrayAC3(grab, audio, bPMTWanted)) {
            CTRACE(16, _T("CNuvFormViewAufnahme::RecordManager: BuildGrabArrayAC3 succeeded...."));
            return TRUE;
        }
        if (pids.BuildGrabArrayStereo(grab, audio, bFirstIsAudio, bPMTWanted)) return TRUE;
        return FallbackA(pids, bPMTWanted, grab);
    case 2:
        if (pids.BuildGrabArrayOriginal(grab, audio, bPMTWanted)) {
            CTRACE(16, _T("CNuvFormViewAufnahme::RecordManager: BuildGrabArrayOriginal succeeded...."));
            return TRUE;
        }
        if (pids.BuildGrabArrayStereo(grab, audio, bFirstIsAudio, bPMTWanted)) return TRUE;
        return FallbackB(pids, bPMTWanted, grab);
    case 3:
        // Takes over every PID; the list is replaced even when the count below turns out too
        // small.
        grab = pids;
        if (grab.GetSize() > (bPMTWanted ? 1 : 0) + 1) return TRUE;
        CTRACE(CTRACE_LEVEL_FAILURE, _T("CNuvFormViewAufnahme::RecordManager: NO Audio PID found ...."));
        return FALSE;
    default:
        CTRACE(CTRACE_LEVEL_FAILURE, _T("CNuvFormViewAufnahme::RecordManager: NO Audio PIP found ...."));
        CLOG(CLOG_LEVEL_ERROR, __FILE__, __LINE__, u"CNuvFormViewAufnahme::RecordManager: NO Audio PID found ....");
        return FALSE;
    }
}

void AddStartPIDs(tagPIDINFO* p, const CRecordInfo& e, const CPIDArray& pids, const CPIDArray& grab, BOOL bHttps)
{
    if (p == nullptr || grab.GetSize() == 0) return;
    int written = 0;
    // Writes the next slot and ignores calls beyond the ninth. Indexes are stored one place lower
    // than their PID, as the first entry has none: the PID in slot 1 has its index in
    // nPIDIndex[0].
    auto put = [&](const CPID* pid, LPCTSTR name, bool withIndex) {
        if (written >= 9 || pid == nullptr) return;
        CopyText(p->szPID[written], CString(pid->GetPID()));
        CopyText(p->szPIDName[written], CString(name));
        if (withIndex && written > 0) p->nPIDIndex[written - 1] = pid->GetIndex();
        ++written;
    };
    const tag_rec_outstream format = e.GetRecordFormat();
    if (format & REC_OUTSTREAM_MP3) {
        put(grab.GetAt(0), grab.GetAt(0)->GetName(), false);
        if (pids.GetSize() > 1) {
            for (int i = 1; i < pids.GetSize(); ++i) put(pids.GetAt(i), pids.GetAt(i)->GetName(), true);
        } else {
            // A lone PID is written twice, so that an entry follows the first one and the count
            // becomes 1.
            put(grab.GetAt(0), grab.GetAt(0)->GetName(), true);
        }
    } else {
        DWORD flags = 1;
        if (e.GetBlockBuster() == 1) flags |= 4;
        if (e.GetBlockBuster() == 2) flags |= 8;
        p->dwRecordFlags = flags;
        const CPID* first = grab.GetAt(0);
        // The number comes from the grab list but the name from the receiver's first PID, when
        // there is one.
        put(first, pids.GetSize() > 0 ? pids.GetAt(0)->GetName() : first->GetName(), false);
        const CPIDArray& rest = e.GetAudioRecord() == 3 ? pids : grab;
        for (int i = 1; i < rest.GetSize(); ++i) put(rest.GetAt(i), rest.GetAt(i)->GetName(), true);
    }
    // The count never names more entries than were written (the host's arrays hold nine).
    p->wPIDCount = static_cast<WORD>(written > 0 ? written - 1 : 0);
    CopyText(p->szChannelName, e.GetChannelName());
    CopyText(p->szChannelID, e.GetChannelID());
    CopyText(p->szBouquetID, e.GetBouquetID());
    CopyText(p->szTitle, e.GetTitel());
    CopyText(p->szRecordID, e.GetID());
    p->bHttps = bHttps;
    p->nOutputFormat = format;
    p->nRecordFormat = format;
}

StartKind StartKindOf(tag_rec_outstream format)
{
    // Formats are bit flags, and recording is tested first: a value that carries both a file
    // format and the live bit is recorded.
    if (format & (REC_OUTSTREAM_MP3 | REC_OUTSTREAM_MPG | REC_OUTSTREAM_MPV_MPA | REC_OUTSTREAM_TS))
        return StartKind::Record;
    if (format & REC_OUTSTREAM_LIVE) return StartKind::LiveView;
    return StartKind::Nothing;
}

}  // namespace RecordSchedule
