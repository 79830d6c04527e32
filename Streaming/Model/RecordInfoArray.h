// CRecordInfoArray: a record plan, the thread-safe owning list of planned recordings of one
// receiver. Every member runs under the list's own re-entrant lock; the finders' copying forms
// copy the entry found after giving the lock back.
#pragma once

#include <atomic>

#include "ReceiverTypes.h"
#include "RecordInfo.h"
#include "Signal.h"
#include "SyncArray.h"

class AFX_EXT_CLASS CRecordInfoArray : public CSyncArray<CRecordInfo*, CRecordInfo*> {
    DECLARE_SERIAL(CRecordInfoArray)
    typedef CSyncArray<CRecordInfo*, CRecordInfo*> Base;

public:
    // The list format version every store writes.
    static constexpr int LIST_VERSION = 1;

    CRecordInfoArray();
    CRecordInfoArray(const CRecordInfoArray& src);
    CRecordInfoArray(CRecordInfoArray&& src);
    ~CRecordInfoArray() override;
    // Deep copy, receiver type included.
    CRecordInfoArray& operator=(const CRecordInfoArray& src);
    // Takes the entries over (the own ones are deleted first); the receiver type stays.
    CRecordInfoArray& operator=(CRecordInfoArray&& src);

    _ReceiverType GetReceiverType() const { return m_ReceiverType; }
    void SetReceiverType(_ReceiverType type) { m_ReceiverType = type; }

    // --- access (Add of the base takes ownership) ---
    // Copies entry nIndex; FALSE beyond the end or for an empty slot; a negative index raises.
    BOOL GetElementAt(CRecordInfo& out, int nIndex);
    // Copies the entry onto the stored one with the same ID.
    BOOL UpdateElement(CRecordInfo* pRecordInfo);
    // Ascending by start; empty slots last.
    void Sort();

    // --- searches: the first match in list order, or NULL ---
    CRecordInfo* IsRecordFinished();
    BOOL IsRecordFinished(CRecordInfo& out);
    CRecordInfo* IsRecording();
    BOOL IsRecording(CRecordInfo& out);
    CRecordInfo* IsRecordPending();
    BOOL IsRecordPending(CRecordInfo& out);
    CRecordInfo* FindRecordInfo(LPCTSTR pszChannelID, LPCTSTR pszEPGID);
    BOOL FindRecordInfo(LPCTSTR pszChannelID, LPCTSTR pszEPGID, CRecordInfo& out);
    // Same channel, exactly that first definition, and a start at the same hour and minute.
    CRecordInfo* FindRecordInfo(LPCTSTR pszChannelID, double firstDefinition, double time);
    BOOL FindRecordInfo(LPCTSTR pszChannelID, double firstDefinition, double time, CRecordInfo& out);

    // --- removal (deletes what it takes out) ---
    // The entry that is this object or has its ID.
    BOOL Remove(CRecordInfo* pRecordInfo);
    BOOL Remove(LPCTSTR pszID);
    // The first entry with the same bouquet, channel and EPG IDs and the same first definition.
    BOOL RemoveByID(CRecordInfo* pRecordInfo);
    void RemoveAllPeriodicals();
    // Deletes the entries that have elapsed at `now`: by their corrected start (bByStart 1) or by
    // their corrected end; busy entries stay unless bForce.
    void RemoveAllElapsed(double now, int bByStart, int bForce);
    void RemoveAll() override;

    // --- plan-wide ---
    void ResetRecodingInformations();
    // Drops repeated neighbours and reports the first pair of neighbours whose corrected
    // intervals (widened by `tolerance` days) overlap. The plan must be sorted.
    BOOL FindIntersection(CRecordInfo& first, CRecordInfo& second, double tolerance);
    // The overlaps of one candidate with the rest of the plan, whatever other entries overlap
    // among themselves: its own entries (those with its ID: the candidate, or the dated copies of
    // a periodic one; the candidate as given when the plan holds none) against every other entry.
    // A repeat of one of its own entries (same bouquet, channel and EPG IDs, start and length) is
    // no overlap. TRUE with the first two entries it overlaps, or with the one it overlaps and its
    // own entry that overlaps it. The plan is not changed.
    BOOL FindIntersection(const CRecordInfo& candidate, CRecordInfo& first, CRecordInfo& second, double tolerance);
    // Shortens the end correction of the stored entry with this ID (forward) and of its
    // predecessor (backward) by their overlap with the entry.
    BOOL CorrectDuration(CRecordInfo* pRecordInfo, double span);

    void Serialize(CArchive& ar) override;
    // An auto-reset signal set after every change of the plan made through its members, made on
    // the first call; it lives as long as the plan. Copies do not take it over.
    HSIGNAL GetChangedSignal();

    // The retired reader: always raises CArchiveException (badSchema).
    void SerializeOld(CArchive& ar);

protected:
    void OnChanged() override;

private:
    // Deletes entry i and takes it out.
    void DeleteAt(int i);
    template <typename Pred> CRecordInfo* FindFirst(Pred pred);

    _ReceiverType m_ReceiverType;
    std::atomic<CSignal*> m_pChanged{nullptr};
};
