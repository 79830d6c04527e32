// CRecordInfo: one planned recording (channel, event, times, formats, repetition) together with
// the recording manager's run-time state of it. Entries are identified by a GUID text, stored as
// versioned archives and expanded into dated occurrences when they repeat.
#pragma once

#include <string>

#include "Afx.h"
#include "CaptureTypes.h"
#include "OleDateTimeExt.h"
#include "ReceiverTypes.h"

class CChannel;
class CEPG;
class CRecordInfoArray;

class AFX_EXT_CLASS CRecordInfo : public CObject {
    DECLARE_SERIAL(CRecordInfo)

public:
    enum _period : int {
        periodOnce = 0,
        periodDayly = 1,
        periodWeekly = 4,
        periodMonthly = 8,
    };

    // Bit (1 << day of week), Sunday first.
    enum _daysOfWeek : int {
        daySunday = 0x01,
        dayMonday = 0x02,
        dayTuesday = 0x04,
        dayWednesday = 0x08,
        dayThursday = 0x10,
        dayFriday = 0x20,
        daySaturday = 0x40,
        dayAll = 0x7F,
    };

    // The archive version every store writes.
    static constexpr int CURRENT_VERSION = 10;

    static const COleDateTimeSpan spanRecordingIsPending;
    static const COleDateTimeSpan spanSystemShutDown;
    static const COleDateTimeSpan spanSystemStartUp;
    static const _daysOfWeek m_AllDaysOfWeek;
    static _daysOfWeek GetAllDaysOfWeek() { return dayAll; }

    CRecordInfo();
    // A single recording of the event on the channel, not yet recorded. Channel and event must
    // not be NULL (a NULL one is traced and leaves its fields at their defaults).
    CRecordInfo(LPCTSTR pszBouquetID, CChannel* pChannel, CEPG* pEPG, int nAudioRecord, tag_rec_outstream recordFormat,
                _ReceiverDispalyMode displayMode, LPCTSTR pszDescription);
    CRecordInfo(const CRecordInfo& other) = default;
    // Moves copy: the source stays a complete entry (its texts, the ID included, are kept).
    CRecordInfo(CRecordInfo&& other) : CRecordInfo(static_cast<const CRecordInfo&>(other)) {}
    CRecordInfo& operator=(const CRecordInfo& other) = default;
    CRecordInfo& operator=(CRecordInfo&& other) { return *this = static_cast<const CRecordInfo&>(other); }
    ~CRecordInfo() override;

    // Identity is the ID alone.
    BOOL operator==(const CRecordInfo& other) const;
    BOOL operator!=(const CRecordInfo& other) const { return !(*this == other); }

    void Serialize(CArchive& ar) override;
    virtual void Dump();
    static void DumpOleDateTime(LPCTSTR pszLabel, double date);

    // --- texts (setters ignore NULL) ---
    const CString& GetBouquetID() const { return m_sBouquetID; }
    void SetBouquetID(LPCTSTR psz);
    const CString& GetChannelID() const { return m_sChannelID; }
    void SetChannelID(LPCTSTR psz);
    const CString& GetChannelName() const { return m_sChannelName; }
    void SetChannelName(LPCTSTR psz);
    const CString& GetEPGID() const { return m_sEPGID; }
    void SetEPGID(LPCTSTR psz);
    const CString& GetTitel() const { return m_sTitel; }
    void SetTitle(LPCTSTR psz);
    const CString& GetSatIdx() const { return m_sSatIdx; }
    void SetSatIdx(LPCTSTR psz);
    const CString& GetDescription() const { return m_sDescription; }
    // NULL empties the description.
    void SetDescription(LPCTSTR psz);
    const CString& GetID() const { return m_sID; }

    // --- times ---
    double GetStartTime() const { return m_StartTime.m_dt; }
    // The value only; the status stays.
    void SetStartTime(double dt) { m_StartTime.m_dt = dt; }
    double GetDuration() const { return m_Duration.m_span; }
    // Valid, or invalid outside the span range.
    void SetDuration(double days) { m_Duration = COleDateTimeSpan(days); }
    double GetFirstDefinition() const { return m_FirstDefinition.m_dt; }
    void SetFirstDefinition(double dt)
    {
        m_FirstDefinition.m_dt = dt;
        m_FirstDefinition.m_status = COleDateTime::valid;
    }
    COleDateTimeInterval GetInterval() const { return COleDateTimeInterval(m_StartTime, m_Duration); }
    void SetInterval(const COleDateTimeInterval& interval);

    // --- settings ---
    int GetAudioRecord() const { return m_nAudioRecord; }
    void SetAudioRecord(int n) { m_nAudioRecord = n; }
    int GetKorrekturStart() const { return m_nKorrekturStart; }
    void SetKorrekturStart(int n) { m_nKorrekturStart = n; }
    int GetKorrekturEnd() const { return m_nKorrekturEnd; }
    void SetKorrekturEnd(int n) { m_nKorrekturEnd = n; }
    int GetBlockBuster() const { return m_nBlockBuster; }
    void SetBlockBuster(int n) { m_nBlockBuster = n; }
    BOOL GetShutdownBox() const { return m_bShutdownBox; }
    void SetShutdownBox(BOOL b) { m_bShutdownBox = b; }
    BOOL GetShutdownPC() const { return m_bShutdownPC; }
    void SetShutdownPC(BOOL b) { m_bShutdownPC = b; }
    tag_rec_outstream GetRecordFormat() const { return m_RecordFormat; }
    void SetRecordFormat(tag_rec_outstream f) { m_RecordFormat = f; }
    _ReceiverDispalyMode GetBoxDisplayMode() const { return m_BoxDisplayMode; }
    void SetBoxDisplayMode(_ReceiverDispalyMode m) { m_BoxDisplayMode = m; }
    _period GetPeriod() const { return m_Period; }
    void SetPeriod(_period p) { m_Period = p; }
    _daysOfWeek GetDaysOfWeek() const { return m_DaysOfWeek; }
    void SetDaysOfWeek(_daysOfWeek d) { m_DaysOfWeek = d; }

    // --- run-time state ---
    BOOL GetChannelChangeSignaled() const { return m_bChannelChangeSignaled; }
    void SetChannelChangeSignaled(BOOL b) { m_bChannelChangeSignaled = b; }
    BOOL GetChannelChanged() const { return m_bChannelChanged; }
    void SetChannelChanged(BOOL b) { m_bChannelChanged = b; }
    BOOL GetIsRecording() const { return m_bIsRecording; }
    void SetIsRecording(BOOL b) { m_bIsRecording = b; }
    BOOL GetResetBouquets() const { return m_bResetBouquets; }
    void SetResetBouquets(BOOL b) { m_bResetBouquets = b; }
    BOOL IsRecordingFinished() const { return m_bRecordingFinished; }
    void SetRecordingFinished(BOOL b) { m_bRecordingFinished = b; }
    BOOL IsRecordingFailed() const { return m_bRecordingFailed; }
    void SetRecordingFailed(BOOL b) { m_bRecordingFailed = b; }
    BOOL IsSignaledFailed() const { return m_bSignaledFailed; }
    void SetSignaledFailed(BOOL b) { m_bSignaledFailed = b; }
    BOOL IsUserDefined() const { return m_bUserDefined; }
    void SetUserDefined(BOOL b) { m_bUserDefined = b; }
    BOOL IsWakedUp() const { return m_bWakedUp; }
    void SetWakedUp(BOOL b) { m_bWakedUp = b; }
    BOOL IsGotoStandyBy() const { return m_bGotoStandyBy; }
    void SetGotoStandyBy(BOOL b) { m_bGotoStandyBy = b; }

    // --- derived tests ---
    BOOL IsPeriodDayly() const { return m_Period == periodDayly; }
    BOOL IsPeriodWeekly() const { return m_Period == periodWeekly; }
    BOOL IsPeriodMonthly() const { return m_Period == periodMonthly; }
    BOOL IsPeriodical() const { return IsPeriodDayly() || IsPeriodWeekly() || IsPeriodMonthly(); }
    void ResetPeriodical() { m_Period = periodOnce; }
    BOOL IsRecordPending() const;
    // Back to "not yet recorded": run-time flags cleared, failed flag set.
    void ResetRecodingInformations();
    BOOL IsInvalid() const;
    void SetInvalid();
    BOOL IsICam() const;

    // --- statics ---
    static BOOL IsDayOfWeekValid(_daysOfWeek days, double date);
    // Empties both; TRUE when both parts are found.
    static BOOL SplitChannelAndEPGID(LPCTSTR pszText, CString& sChannelID, CString& sEPGID);
    static CString ConcatChannelAndEPGID(LPCTSTR pszChannelID, LPCTSTR pszEPGID);
    // Appends to `out` a dated copy of a periodic entry for every occurrence within [from, to]
    // and sorts `out`. Daily occurrences count only on the given days.
    static void MergePeriodicals(const CRecordInfo& periodic, double from, double to, CRecordInfoArray& out,
                                 _daysOfWeek days, int bReset);

protected:
    // Days of the month (Gregorian); 0 for a month outside 1..12.
    static int GetDayOfMonth(int year, int month);

private:
    // `pDone` gets the number of the last item read.
    void ReadItems(CArchive& ar, int first, int last, int* pDone = nullptr);
    void LoadOldVersion(CArchive& ar, int nVersion);
    // The identity of an entry an older version stored without one: derived from the version and
    // the items 1 to `nItems` it holds, so every load in every view gives the same one.
    CString StoredFormID(int nVersion, int nItems) const;
    // A GUID text (version 5 form) derived from the bytes.
    static CString NameBasedID(const std::string& bytes);
    // A GUID text NameBasedID made.
    static BOOL IsNameBasedID(const CString& id);
    friend class CRecordInfoArray;
    void LoadCurrentVersion(CArchive& ar);

    BOOL m_bRecordingFailed;
    _daysOfWeek m_DaysOfWeek;
    COleDateTime m_FirstDefinition;
    _period m_Period;
    tag_rec_outstream m_RecordFormat;
    BOOL m_bShutdownPC;
    BOOL m_bShutdownBox;
    int m_nBlockBuster;
    CString m_sChannelName;
    CString m_sChannelID;
    CString m_sEPGID;
    CString m_sBouquetID;
    CString m_sID;
    CString m_sSatIdx;
    COleDateTime m_StartTime;
    COleDateTimeSpan m_Duration;
    CString m_sTitel;
    int m_nAudioRecord;
    int m_nKorrekturStart;
    int m_nKorrekturEnd;
    int m_nReserved;
    BOOL m_bChannelChangeSignaled;
    BOOL m_bChannelChanged;
    BOOL m_bIsRecording;
    BOOL m_bResetBouquets;
    BOOL m_bRecordingFinished;
    BOOL m_bSignaledFailed;
    BOOL m_bUserDefined;
    BOOL m_bWakedUp;
    BOOL m_bGotoStandyBy;
    _ReceiverDispalyMode m_BoxDisplayMode;
    CString m_sDescription;

    friend struct RecordInfoTestAccess;
};
