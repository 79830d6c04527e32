// The host's preparing and pending states, set from the first entry of the plan: the PC may sleep
// while the next recording is at least six minutes away (shut-down and start-up time), is
// "preparing" from then on and "pending" in the last minute.
#include "NuvFormViewAufnahme.h"
#include "RecordPlanModel.h"
#include "Trace.h"

void CNuvFormViewAufnahme::CheckPreparingOrPending()
{
    if (IsReleased()) return;
    int recording = 0;
    if (IsRecording(recording) && recording == 1) {
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CNuvFormViewAufnahme::CheckPreparingOrPending: Recording event is running -> nothing to do ...");
        return;
    }
    int pending = 0, preparing = 0;
    if ((IsRecordingPending(pending) && pending == 1) || (IsRecordingPreparing(preparing) && preparing == 1)) {
        CTRACE(
            CTRACE_LEVEL_PROGRESS,
            u"CNuvFormViewAufnahme::CheckPreparingOrPending: Recording event is preparing / pending -> nothing to do "
            u"...");
        return;
    }
    if (m_RecordingInfo.GetSize() == 0) {
        SetRecordingIsPreparing(0);
        SetRecoringIsPending(0, u"");
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CNuvFormViewAufnahme::CheckPreparingOrPending: no recording event, so can hibernate ...");
        return;
    }
    CRecordInfo first;
    double now = 0;
    if (!m_RecordingInfo.GetElementAt(first, 0) || !GetReceiverTime(&now)) return;
    SYSTEMTIME st{};
    const bool bTime = VariantTimeToSystemTime(now, &st) != FALSE;
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CNuvFormViewAufnahme::CheckPreparingOrPending: Receiver time got: %02d:%02d:%02d",
           bTime ? st.wHour : -1, bTime ? st.wMinute : -1, bTime ? st.wSecond : -1);
    constexpr double kHalfSecond = 0.5 / 86400.0;
    const double start = first.GetStartTime() + first.GetKorrekturStart() * RecordPlan::kMinute;
    const double sleepSpan = CRecordInfo::spanSystemShutDown.m_span + CRecordInfo::spanSystemStartUp.m_span;
    if (start >= now + sleepSpan - kHalfSecond) {
        m_RecordingInfo.ResetRecodingInformations();
        SetRecordingIsPreparing(0);
        SetRecoringIsPending(0, u"");
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CNuvFormViewAufnahme::CheckPreparingOrPending: recording event can hibernate ...");
    } else if (start >= now + CRecordInfo::spanRecordingIsPending.m_span - kHalfSecond) {
        m_RecordingInfo.ResetRecodingInformations();
        SetRecordingIsPreparing(1);
        SetRecoringIsPending(0, u"");
        CTRACE(
            CTRACE_LEVEL_PROGRESS,
            u"CNuvFormViewAufnahme::CheckPreparingOrPending: recording event can't hibernate, but isn't preparing ...");
    } else {
        SetRecordingIsPreparing(0);
        SetRecoringIsPending(1, first.GetID());
        CTRACE(
            CTRACE_LEVEL_PROGRESS,
            u"CNuvFormViewAufnahme::CheckPreparingOrPending: Next recording event can't hibernate and is pending...");
    }
}
