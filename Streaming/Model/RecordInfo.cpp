/*
 * Keeps one planned recording, stores it as a versioned sequence of numbered items and expands a
 * repeating one into dated copies. Serialize writes the items in the order of the numbers in
 * ReadItems; on reading it picks LoadOldVersion or LoadCurrentVersion by the version, and both end
 * by clearing the run-time flags, so a loaded entry starts as not yet recorded. Entries of
 * versions that carry no ID get one hashed from their content by StoredFormID. MergePeriodicals
 * takes the dates from the first definition and the time of day from the start time, and its
 * copies keep the ID of their source.
 */
#include "RecordInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "Channel.h"
#include "CoreTools.h"
#include "EPG.h"
#include "RecordInfoArray.h"
#include "Trace.h"

IMPLEMENT_SERIAL(CRecordInfo, CObject, 10)

const COleDateTimeSpan CRecordInfo::spanRecordingIsPending(1.0 / 1440.0);
const COleDateTimeSpan CRecordInfo::spanSystemShutDown(135.0 / 86400.0);
const COleDateTimeSpan CRecordInfo::spanSystemStartUp(225.0 / 86400.0);
const CRecordInfo::_daysOfWeek CRecordInfo::m_AllDaysOfWeek = CRecordInfo::dayAll;

namespace {

// Number of archive items each older version carries (index = version).
constexpr int kItemsOfVersion[] = {0, 15, 17, 18, 22, 22, 25, 26, 27, 28};
// Has to equal the number of values Serialize writes after the version, and the last case of
// ReadItems. A new item goes at the end and needs a new version, with the old count added to the
// table above.
constexpr int kItemsOfCurrentVersion = 29;
// Items read before the guarded rest of an archive.
constexpr int kLeadingItems = 8;

constexpr double kMinute = 1.0 / 1440.0;

struct DateParts {
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
};

DateParts PartsOf(double date, bool valid)
{
    DateParts p;
    SYSTEMTIME st{};
    if (valid && VariantTimeToSystemTime(date, &st)) {
        p.year = st.wYear;
        p.month = st.wMonth;
        p.day = st.wDay;
        p.hour = st.wHour;
        p.minute = st.wMinute;
        p.second = st.wSecond;
    }
    return p;
}

// Serialize writes these fields as int, so they are read as int. The number is not checked against
// the enumerators: a period of 2 would be kept and count as not periodical.
template <typename E> void ReadEnum(CArchive& ar, E& field)
{
    int n = 0;
    ar >> n;
    field = static_cast<E>(n);
}

// Reads into a temporary first, so that a short read leaves the field as it was.
void ReadText(CArchive& ar, CString& field)
{
    CString s;
    ar >> s;
    field = std::move(s);
}

void ReadDate(CArchive& ar, COleDateTime& field)
{
    COleDateTimeExt d;
    ar >> d;
    field = d;
}

void ReadSpan(CArchive& ar, COleDateTimeSpan& field)
{
    COleDateTimeSpanExt s;
    ar >> s;
    field = s;
}

}  // namespace

// The fresh ID makes a new entry distinct. An entry built for loading has one too, until a stored
// or derived ID replaces it; the other defaults survive where an archive ends early.
CRecordInfo::CRecordInfo()
    : m_bRecordingFailed(FALSE),
      m_DaysOfWeek(dayAll),
      m_FirstDefinition(COleDateTime::GetCurrentTime()),
      m_Period(periodOnce),
      m_RecordFormat(REC_OUTSTREAM_MPG),
      m_bShutdownPC(FALSE),
      m_bShutdownBox(FALSE),
      m_nBlockBuster(0),
      m_sID(CCoreTools::GetGUID()),
      m_StartTime(0.0),
      m_Duration(0.0),
      m_nAudioRecord(0),
      m_nKorrekturStart(0),
      m_nKorrekturEnd(0),
      m_nReserved(0),
      m_bChannelChangeSignaled(FALSE),
      m_bChannelChanged(FALSE),
      m_bIsRecording(FALSE),
      m_bResetBouquets(FALSE),
      m_bRecordingFinished(FALSE),
      m_bSignaledFailed(FALSE),
      m_bUserDefined(FALSE),
      m_bWakedUp(FALSE),
      m_bGotoStandyBy(FALSE),
      m_BoxDisplayMode(DisplayModeUnknown)
{
}

CRecordInfo::CRecordInfo(LPCTSTR pszBouquetID, CChannel* pChannel, CEPG* pEPG, int nAudioRecord,
                         tag_rec_outstream recordFormat, _ReceiverDispalyMode displayMode, LPCTSTR pszDescription)
    : CRecordInfo()
{
    if (pszBouquetID) m_sBouquetID = pszBouquetID;
    if (pChannel) {
        m_sChannelID = pChannel->GetID();
        m_sChannelName = pChannel->GetName();
        m_sSatIdx = pChannel->GetSatIdx();
    } else {
        CTRACE(u"CRecordInfo::CRecordInfo: no channel");
    }
    if (pEPG) {
        m_sEPGID = pEPG->GetID();
        m_sTitel = pEPG->GetTitle();
        m_StartTime = pEPG->GetTimeinterval().GetStart();
        m_Duration = COleDateTimeSpan(pEPG->GetDuration());
    } else {
        CTRACE(u"CRecordInfo::CRecordInfo: no EPG event");
    }
    // Repetitions are counted from the event's start, not from the construction time the default
    // constructor put in. Without an event this is the default start of 0.
    m_FirstDefinition = m_StartTime;
    m_nAudioRecord = nAudioRecord;
    m_RecordFormat = recordFormat;
    m_BoxDisplayMode = displayMode;
    if (pszDescription) m_sDescription = pszDescription;
    m_bRecordingFailed = TRUE;
}

CRecordInfo::~CRecordInfo() = default;

// Copies keep the ID, so the occurrences made by MergePeriodicals equal their source and each
// other, whatever their dates.
BOOL CRecordInfo::operator==(const CRecordInfo& other) const { return this == &other || m_sID == other.m_sID; }

void CRecordInfo::SetBouquetID(LPCTSTR psz)
{
    if (psz) m_sBouquetID = psz;
}

void CRecordInfo::SetChannelID(LPCTSTR psz)
{
    if (psz) m_sChannelID = psz;
}

void CRecordInfo::SetChannelName(LPCTSTR psz)
{
    if (psz) m_sChannelName = psz;
}

void CRecordInfo::SetEPGID(LPCTSTR psz)
{
    if (psz) m_sEPGID = psz;
}

void CRecordInfo::SetTitle(LPCTSTR psz)
{
    if (psz) m_sTitel = psz;
}

void CRecordInfo::SetSatIdx(LPCTSTR psz)
{
    if (psz) m_sSatIdx = psz;
}

void CRecordInfo::SetDescription(LPCTSTR psz)
{
    if (psz) m_sDescription = psz;
    else m_sDescription.Empty();
}

void CRecordInfo::SetInterval(const COleDateTimeInterval& interval)
{
    m_StartTime = interval.GetStart();
    m_Duration = interval.GetDuration();
}

// The finished flag ends just the first case: a channel change signaled or done keeps the entry
// pending until its flag is cleared.
BOOL CRecordInfo::IsRecordPending() const
{
    return (m_bIsRecording && !m_bRecordingFinished) || m_bChannelChanged || m_bChannelChangeSignaled;
}

// Both loaders call this last, so the run-time flags read from an archive do not survive loading.
// The user-defined, waked-up and stand-by flags are left alone.
void CRecordInfo::ResetRecodingInformations()
{
    m_nReserved = 0;
    m_bChannelChangeSignaled = FALSE;
    m_bChannelChanged = FALSE;
    m_bIsRecording = FALSE;
    m_bResetBouquets = FALSE;
    m_bRecordingFinished = FALSE;
    m_bSignaledFailed = FALSE;
    m_bRecordingFailed = TRUE;
}

BOOL CRecordInfo::IsInvalid() const
{
    return m_sChannelID.IsEmpty() || m_StartTime.GetStatus() == COleDateTime::invalid;
}

// Either change alone makes IsInvalid true. With the channel ID gone, an entry that still has a
// length must not be stored, since Serialize refuses it when reading it back.
void CRecordInfo::SetInvalid()
{
    m_sChannelID.Empty();
    m_StartTime.SetStatus(COleDateTime::invalid);
}

BOOL CRecordInfo::IsICam() const { return CChannel::IsICAM(m_sChannelID); }

// wDayOfWeek counts from Sunday as 0: a Wednesday gives 1 << 3 = 8, which is dayWednesday. A date
// that cannot be converted fits no day.
BOOL CRecordInfo::IsDayOfWeekValid(_daysOfWeek days, double date)
{
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(date, &st)) return FALSE;
    return (static_cast<int>(days) & (1 << st.wDayOfWeek)) != 0;
}

int CRecordInfo::GetDayOfMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0))) return 29;
    return days[month - 1];
}

// The first bar divides: 12|34|5 gives 12 and 34|5. Without a bar the whole text lands in the EPG
// ID and the result is FALSE, as it is for 12| and |34. The text must not point into either
// output, since both are emptied before it is read.
BOOL CRecordInfo::SplitChannelAndEPGID(LPCTSTR pszText, CString& sChannelID, CString& sEPGID)
{
    sChannelID.Empty();
    sEPGID.Empty();
    if (pszText) {
        CString text(pszText);
        const int len = text.GetLength();
        const int p = text.Find(u'|');
        if (p > 0) sChannelID = text.Left(p);
        if (p < len - 1) sEPGID = text.Mid(p + 1);
    }
    return !sChannelID.IsEmpty() && !sEPGID.IsEmpty();
}

// SplitChannelAndEPGID gives both parts back provided neither is empty and the channel ID holds no
// bar; a bar in the EPG ID does no harm.
CString CRecordInfo::ConcatChannelAndEPGID(LPCTSTR pszChannelID, LPCTSTR pszEPGID)
{
    CString s;
    if (pszChannelID) s = pszChannelID;
    s += u"|";
    if (pszEPGID) s += pszEPGID;
    return s;
}

// Works in three steps: jump close to the window, walk to the last base date before it, then test
// the base dates up to `to`. The day mask is the caller's `days`; the one stored in the entry is
// not consulted. An entry that does not repeat adds nothing and leaves `out` unsorted.
void CRecordInfo::MergePeriodicals(const CRecordInfo& periodic, double from, double to, CRecordInfoArray& out,
                                   _daysOfWeek days, int bReset)
{
    if (!periodic.IsPeriodical()) return;

    const COleDateTime dtFrom(from), dtTo(to);
    const COleDateTime first = periodic.m_FirstDefinition;

    // Monthly entries step by calendar month from the anchor day, clamped to the month's last
    // day, so that an anchor on the 29th to 31st neither drifts nor skips a month.
    SYSTEMTIME anchor{};
    const bool monthly = periodic.IsPeriodMonthly();
    if (monthly && (first.GetStatus() != COleDateTime::valid || !VariantTimeToSystemTime(first.m_dt, &anchor))) {
        CTRACE(u"CRecordInfo::MergePeriodicals: invalid first definition");
        return;
    }
    // Midnight of the anchor day, so that the distance to another midnight is whole days and the
    // time of day of `first` is kept. Used for monthly entries alone; otherwise `anchor` is still
    // zero.
    const COleDateTime anchorDay(anchor.wYear, anchor.wMonth, anchor.wDay, 0, 0, 0);
    long long step = 0;  // occurrences after the first
    if (!monthly && first.GetStatus() == COleDateTime::valid) {
        // Skip most of a long run before the window at once; the loop below finds the last one.
        const double stepDays = periodic.IsPeriodDayly() ? 1.0 : 7.0;
        const double ahead =
            (COleDateTime::DoubleFromDate(dtFrom.m_dt) - COleDateTime::DoubleFromDate(first.m_dt)) / stepDays;
        // Two steps are held back against overshooting: weekly with 100 days to go gives 100 / 7 =
        // 14.28, so step 12. The bounds keep the step from going negative and the cast in range.
        if (ahead > 2.0 && ahead < 1e7) step = static_cast<long long>(ahead) - 2;
    }
    auto occurrenceBase = [&](long long k) -> COleDateTime {
        if (!monthly) return first + COleDateTimeSpan(static_cast<double>(k * (periodic.IsPeriodDayly() ? 1 : 7)));
        const long long months = static_cast<long long>(anchor.wMonth - 1) + k;
        // Anchor 30 November 2023 and k = 3: 10 + 3 = 13 months, so the year is 2024, the month 13
        // % 12 + 1 = 2 and the day min(30, 29) = 29.
        const long long year = anchor.wYear + months / 12;
        if (year > 9999) {
            COleDateTime bad;
            bad.SetStatus(COleDateTime::invalid);
            return bad;
        }
        const int month = static_cast<int>(months % 12) + 1;
        const int day = std::min<int>(anchor.wDay, GetDayOfMonth(static_cast<int>(year), month));
        const COleDateTime thatDay(static_cast<int>(year), month, day, 0, 0, 0);
        return first + (thatDay - anchorDay);
    };

    COleDateTime cur = occurrenceBase(step);
    // Stops on the last base date before the window, not the first inside, because a base has the
    // first definition's time of day. With a base at 08:00, a start time of 20:00 and a window
    // from 10:00, that day's occurrence still falls inside.
    while (true) {
        const COleDateTime next = occurrenceBase(step + 1);
        if (!(next < dtFrom)) break;
        cur = next;
        ++step;
    }

    SYSTEMTIME startSt{};
    const bool startOk = VariantTimeToSystemTime(periodic.m_StartTime.m_dt, &startSt) != FALSE;
    while (cur <= dtTo) {
        SYSTEMTIME st{};
        double occurrence = 0.0;
        bool valid = startOk && VariantTimeToSystemTime(cur.m_dt, &st);
        // The day comes from the base date, the clock time from the start time: base 5 March 08:00
        // and start 20:15 give 5 March 20:15.
        if (valid) {
            st.wHour = startSt.wHour;
            st.wMinute = startSt.wMinute;
            st.wSecond = startSt.wSecond;
            st.wMilliseconds = 0;
            valid = SystemTimeToVariantTime(&st, &occurrence) != FALSE;
        }
        const bool dayOk = !periodic.IsPeriodDayly() || (valid && IsDayOfWeekValid(days, occurrence));
        if (valid && dayOk && COleDateTime(occurrence) >= dtFrom && COleDateTime(occurrence) <= dtTo) {
            // The copy remains periodical and keeps the first definition; its start value changes.
            // Without `bReset` it also carries the source's run-time flags.
            CRecordInfo* pCopy = new CRecordInfo(periodic);
            pCopy->m_StartTime.m_dt = occurrence;
            if (bReset) pCopy->ResetRecodingInformations();
            out.Add(pCopy);
        }
        ++step;
        cur = occurrenceBase(step);
    }
    out.Sort();
}

void CRecordInfo::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The reader refuses an entry with a length but without title, channel ID or channel name,
        // and with it the whole plan: an entry without a title (a user's own one may have none)
        // is stored with its channel's name, a channel without a name with its ID.
        CString channelName = m_sChannelName;
        if (channelName.IsEmpty()) channelName = m_sChannelID;
        CString title = m_sTitel;
        if (title.IsEmpty()) title = channelName;
        try {
            ar << CURRENT_VERSION;
            ar << m_sBouquetID << m_sChannelID << channelName << m_sEPGID << title;
            ar << m_StartTime << m_Duration;
            ar << m_nAudioRecord << m_nKorrekturStart << m_nKorrekturEnd << m_nBlockBuster;
            ar << m_bShutdownBox << m_bShutdownPC << static_cast<int>(m_RecordFormat)
               << static_cast<int>(m_BoxDisplayMode);
            ar << static_cast<int>(m_Period) << m_FirstDefinition << static_cast<int>(m_DaysOfWeek);
            ar << m_bChannelChangeSignaled << m_nReserved << m_bChannelChanged << m_bIsRecording;
            ar << m_sDescription << m_bRecordingFinished << m_bRecordingFailed;
            ar << m_sSatIdx << m_sID << m_bUserDefined << m_bGotoStandyBy;
        } catch (CArchiveException*) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CRecordInfo::Serialize:Serialization writing failed...");
            throw;
        }
        return;
    }

    int nVersion = 0;
    ar >> nVersion;
    // Other numbers, 0 and those above the current one included, are read with the current layout.
    // The check also keeps the index into kItemsOfVersion in range.
    if (nVersion >= 1 && nVersion < CURRENT_VERSION) {
        // Older writers stored entries without title or channel name; they stay readable. A
        // re-store fills the names in, so the checked current version reads them back. An entry
        // that stays unreadable even then (no channel ID, but a length) is refused here as its
        // re-stored form would be, so that what loads also loads again once saved.
        LoadOldVersion(ar, nVersion);
        if (!m_sChannelID.IsEmpty()) return;
    } else {
        LoadCurrentVersion(ar);
        if (!m_sTitel.IsEmpty() && !m_sChannelID.IsEmpty() && !m_sChannelName.IsEmpty()) return;
    }
    // An entry that lacks a required text still passes when its length is zero or not valid.
    if (m_Duration.GetStatus() == COleDateTimeSpan::valid && m_Duration.m_span != 0.0) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CRecordInfo::Serialize: We are serializing Bullshit...");
        AfxThrowArchiveException(CArchiveException::bufferFull, u"Datastream corrupted...");
    }
}

// Reads items `first` to `last` (1-based, in the archive's fixed order) straight into the fields.
void CRecordInfo::ReadItems(CArchive& ar, int first, int last, int* pDone)
{
    for (int item = first; item <= last; ++item) {
        switch (item) {
        case 1: ReadText(ar, m_sBouquetID); break;
        case 2: ReadText(ar, m_sChannelID); break;
        case 3: ReadText(ar, m_sChannelName); break;
        case 4: ReadText(ar, m_sEPGID); break;
        case 5: ReadText(ar, m_sTitel); break;
        case 6: ReadDate(ar, m_StartTime); break;
        case 7: ReadSpan(ar, m_Duration); break;
        case 8: ar >> m_nAudioRecord; break;
        case 9: ar >> m_nKorrekturStart; break;
        case 10: ar >> m_nKorrekturEnd; break;
        case 11: ar >> m_nBlockBuster; break;
        case 12: ar >> m_bShutdownBox; break;
        case 13: ar >> m_bShutdownPC; break;
        case 14: ReadEnum(ar, m_RecordFormat); break;
        case 15: ReadEnum(ar, m_BoxDisplayMode); break;
        case 16: ReadEnum(ar, m_Period); break;
        case 17: ReadDate(ar, m_FirstDefinition); break;
        case 18: ReadEnum(ar, m_DaysOfWeek); break;
        case 19: ar >> m_bChannelChangeSignaled; break;
        case 20: ar >> m_nReserved; break;
        case 21: ar >> m_bChannelChanged; break;
        case 22: ar >> m_bIsRecording; break;
        case 23: ReadText(ar, m_sDescription); break;
        case 24: ar >> m_bRecordingFinished; break;
        case 25: ar >> m_bRecordingFailed; break;
        case 26: ReadText(ar, m_sSatIdx); break;
        case 27: ReadText(ar, m_sID); break;
        case 28: ar >> m_bUserDefined; break;
        case 29: ar >> m_bGotoStandyBy; break;
        default: break;
        }
        // Set after the read, so when an item throws this still names the last complete one.
        if (pDone) *pDone = item;
    }
}

namespace {
template <typename T> void AppendValue(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The length in front keeps neighbouring texts apart: ab, c and a, bc would otherwise give the
// same bytes.
void AppendText(std::string& out, const CString& text)
{
    AppendValue(out, static_cast<int>(text.GetLength()));
    out.append(reinterpret_cast<const char*>(text.GetString()), static_cast<size_t>(text.GetLength()) * sizeof(TCHAR));
}

void AppendDate(std::string& out, int status, double value)
{
    AppendValue(out, status);
    AppendValue(out, value);
}

// FNV-1a over the bytes from the given offset basis.
uint64_t Fnv1a(const std::string& bytes, uint64_t basis)
{
    uint64_t h = basis;
    for (const char c : bytes) {
        // Where char is signed, a byte above 0x7F would be sign-extended without the cast and flip
        // the upper 56 bits too.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ULL;
    }
    return h;
}
}  // namespace

// The bytes must stay the same for good: another order, width or start text would give entries not
// yet saved again a different ID at the next load. Items from 27 on add nothing, the first of them
// being the ID itself. Entries alike in version and hashed items get the same ID.
CString CRecordInfo::StoredFormID(int nVersion, int nItems) const
{
    std::string bytes("CRecordInfo");
    AppendValue(bytes, nVersion);
    for (int item = 1; item <= nItems; ++item) {
        switch (item) {
        case 1: AppendText(bytes, m_sBouquetID); break;
        case 2: AppendText(bytes, m_sChannelID); break;
        case 3: AppendText(bytes, m_sChannelName); break;
        case 4: AppendText(bytes, m_sEPGID); break;
        case 5: AppendText(bytes, m_sTitel); break;
        case 6: AppendDate(bytes, m_StartTime.GetStatus(), m_StartTime.m_dt); break;
        case 7: AppendDate(bytes, m_Duration.GetStatus(), m_Duration.m_span); break;
        case 8: AppendValue(bytes, m_nAudioRecord); break;
        case 9: AppendValue(bytes, m_nKorrekturStart); break;
        case 10: AppendValue(bytes, m_nKorrekturEnd); break;
        case 11: AppendValue(bytes, m_nBlockBuster); break;
        case 12: AppendValue(bytes, m_bShutdownBox); break;
        case 13: AppendValue(bytes, m_bShutdownPC); break;
        case 14: AppendValue(bytes, static_cast<int>(m_RecordFormat)); break;
        case 15: AppendValue(bytes, static_cast<int>(m_BoxDisplayMode)); break;
        case 16: AppendValue(bytes, static_cast<int>(m_Period)); break;
        case 17: AppendDate(bytes, m_FirstDefinition.GetStatus(), m_FirstDefinition.m_dt); break;
        case 18: AppendValue(bytes, static_cast<int>(m_DaysOfWeek)); break;
        case 19: AppendValue(bytes, m_bChannelChangeSignaled); break;
        case 20: AppendValue(bytes, m_nReserved); break;
        case 21: AppendValue(bytes, m_bChannelChanged); break;
        case 22: AppendValue(bytes, m_bIsRecording); break;
        case 23: AppendText(bytes, m_sDescription); break;
        case 24: AppendValue(bytes, m_bRecordingFinished); break;
        case 25: AppendValue(bytes, m_bRecordingFailed); break;
        case 26: AppendText(bytes, m_sSatIdx); break;
        default: break;
        }
    }
    return NameBasedID(bytes);
}

// Two 64-bit passes fill the 16 bytes, the second starting from a basis mixed with the first
// result. The hash is not the SHA-1 of a standard version 5 GUID, so other tools give other IDs
// for the same bytes.
CString CRecordInfo::NameBasedID(const std::string& bytes)
{
    const uint64_t high = Fnv1a(bytes, 0xCBF29CE484222325ULL);
    const uint64_t low = Fnv1a(bytes, 0x84222325CBF29CE4ULL ^ high);
    BYTE b[16];
    for (int i = 0; i < 8; ++i) {
        b[i] = static_cast<BYTE>(high >> (56 - 8 * i));
        b[8 + i] = static_cast<BYTE>(low >> (56 - 8 * i));
    }
    b[6] = static_cast<BYTE>((b[6] & 0x0F) | 0x50);  // version 5: name based
    b[8] = static_cast<BYTE>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    GUID g;
    g.Data1 = (DWORD(b[0]) << 24) | (DWORD(b[1]) << 16) | (DWORD(b[2]) << 8) | b[3];
    g.Data2 = static_cast<WORD>((b[4] << 8) | b[5]);
    g.Data3 = static_cast<WORD>((b[6] << 8) | b[7]);
    memcpy(g.Data4, b + 8, 8);
    return CCoreTools::GUIDToString(g);
}

// 38 is the length of a GUID text with its braces, 36 + 2. The top four bits of Data3 are the
// version that NameBasedID put into b[6].
BOOL CRecordInfo::IsNameBasedID(const CString& id)
{
    GUID g;
    return id.GetLength() == 38 && CCoreTools::StringToGUID(id, g) && (g.Data3 >> 12) == 5;
}

void CRecordInfo::LoadOldVersion(CArchive& ar, int nVersion)
{
    try {
        ReadItems(ar, 1, kLeadingItems);
    } catch (CArchiveException*) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CRecordInfo::Serialize:Serialization Version %d failed...", nVersion);
        throw;
    }
    // Older writers may have ended early; what was read stays.
    int itemsRead = kLeadingItems;
    // The leading items are required and a failure there is passed on. From here on a short
    // archive is accepted, and `itemsRead` tells how far it went.
    try {
        ReadItems(ar, kLeadingItems + 1, kItemsOfVersion[nVersion], &itemsRead);
    } catch (CArchiveException* e) {
        e->Delete();
    }

    // Version 1 ends at item 15, before period and first definition. Without this the first
    // definition would be the time of loading.
    if (nVersion == 1) {
        m_Period = periodOnce;
        m_FirstDefinition = m_StartTime;
    }
    // Version 2 ends at item 17, before the day mask; 0 replaces the constructor's dayAll and
    // names no day.
    if (nVersion == 2) m_DaysOfWeek = static_cast<_daysOfWeek>(0);
    // No stored ID: one derived from what is stored, so that the entry keeps it in every view and
    // every load, and the next save stores it.
    if (nVersion < 8) m_sID = StoredFormID(nVersion, itemsRead);
    ResetRecodingInformations();
}

// A failure in the leading items reaches the caller. A later one is logged and swallowed, and
// fields not reached keep what they had, such as the ID made by the constructor.
void CRecordInfo::LoadCurrentVersion(CArchive& ar)
{
    ReadItems(ar, 1, kLeadingItems);
    try {
        ReadItems(ar, kLeadingItems + 1, kItemsOfCurrentVersion);
    } catch (CArchiveException* e) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CRecordInfo::Serialize:Serialization reading...");
        e->Delete();
    }
    ResetRecodingInformations();
}

void CRecordInfo::Dump()
{
    const DateParts p = PartsOf(m_StartTime.m_dt, m_StartTime.GetStatus() == COleDateTime::valid);
    CTRACE(u"Channelname=%s\nTitle=%s\nStart:%04d.%02d.%02d %02d:%02d:%02d", m_sChannelName, m_sTitel, p.year, p.month,
           p.day, p.hour, p.minute, p.second);
}

void CRecordInfo::DumpOleDateTime(LPCTSTR pszLabel, double date)
{
    if (!pszLabel) return;
    // A bare double has no status, so the conversion alone decides; if it fails, each part is
    // printed as -1.
    const DateParts p = PartsOf(date, true);
    CTRACE(u"%s %04d.%02d.%02d %02d:%02d:%02d...", pszLabel, p.year, p.month, p.day, p.hour, p.minute, p.second);
}
