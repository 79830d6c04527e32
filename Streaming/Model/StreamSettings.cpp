/*
 * Holds the settings for the streaming server and for file names, keeps them in the registry and
 * composes file names from them. Serialize alone fixes the order of the stored items; the load and
 * save methods wrap a registry file in an archive around it and turn archive errors into a 0
 * result. Both BuildFileName overloads only collect a channel name and a title, and
 * ComposeFileName then applies the settings. The Windows version checks at the end are independent
 * of the settings.
 */
#include "StreamSettings.h"

#include "Channel.h"
#include "CoreTools.h"
#include "LocalAutoMutex.h"
#include "OsVersion.h"
#include "PESGrab.h"
#include "PIDInfo.h"
#include "RegFile.h"
#include "Trace.h"

// Load and save call Serialize directly instead of streaming the object, so no class name or
// schema number is stored with the data.
IMPLEMENT_SERIAL(CStreamSettings, CObject, 0)

CStreamSettings::CStreamSettings()
    : m_nServerOption(1),
      m_wServerValue(6000),
      m_bFileNameWithChannel(0),
      m_bFileNameWithTitle(1),
      m_bFileNameWithDate(0),
      m_bFileNameWithTime(0),
      m_bNoFileSizeLimit(1),
      m_bUseSubDirectoryOnPeriodicals(1),
      m_nMaxFileSize(-1),
      m_strVideoDirectory(CCoreTools::GetVideoLocationDir()),
      m_strAudioDirectory(CCoreTools::GetAudioLocationDir()),
      m_bPassPIDInfo(1)
{
}

CStreamSettings::~CStreamSettings() = default;

void CStreamSettings::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The items are stored without names, so this order and the item types are the format. The
        // reading branch has to match it exactly, and a new item can only go at the end.
        ar << m_wServerValue << m_strVideoDirectory << m_bFileNameWithChannel << m_bFileNameWithTitle << m_bFileNameWithDate
           << m_bFileNameWithTime << m_bNoFileSizeLimit << m_nMaxFileSize << m_nServerOption << m_strAudioDirectory
           << m_bUseSubDirectoryOnPeriodicals << m_bPassPIDInfo;
        return;
    }
    // These six are required: if the data ends here, the exception leaves this method and the load
    // fails.
    ar >> m_wServerValue >> m_strVideoDirectory >> m_bFileNameWithChannel >> m_bFileNameWithTitle >> m_bFileNameWithDate >>
        m_bFileNameWithTime;
    // Older writers stopped here: the later items fall back to their defaults.
    try {
        // The size is read as unsigned and cast back, so a stored -1 arrives as 4294967295 and
        // becomes -1 again.
        UINT maxFileSize = 0;
        ar >> m_bNoFileSizeLimit >> maxFileSize;
        m_nMaxFileSize = static_cast<int>(maxFileSize);
        ar >> m_nServerOption >> m_strAudioDirectory >> m_bUseSubDirectoryOnPeriodicals >> m_bPassPIDInfo;
        // The flag wins over a stored size, so "no limit" is always held as -1 after a complete
        // read.
        if (m_bNoFileSizeLimit) m_nMaxFileSize = -1;
    } catch (CArchiveException* e) {
        e->Delete();
        CTRACE(8, u"CStreamSettings::Serialize: settings end early, defaults taken for the file size and later items");
        // These five are reset even if some had been read already, so data that is cut short does
        // not leave a mix of stored and default values among them.
        m_bNoFileSizeLimit = 1;
        m_nMaxFileSize = -1;
        m_nServerOption = 1;
        m_bUseSubDirectoryOnPeriodicals = 1;
        m_bPassPIDInfo = 1;
    }
}

int CStreamSettings::LoadStreamingServerSettings(LPCTSTR lpszPath)
{
    CRegFile file;
    // Declared after the file so that it is destroyed first, while the file it refers to still
    // exists.
    CArchiveExt ar(&file, CArchive::load, 4096, nullptr);
    if (!file.Open(lpszPath, 0, nullptr)) return 0;
    try {
        // Values go straight into the members, so a failed load may already have replaced some of
        // the first six.
        Serialize(ar);
    } catch (CArchiveException* e) {
        e->Delete();
        CTRACE(u"CStreamSettings::LoadStreamingServerSettings: %s is damaged", lpszPath);
        // The stored bytes may still be the user's settings: a save must not replace them.
        CRegFile::MarkUnreadable(lpszPath);
        return 0;
    }
    return 1;
}

int CStreamSettings::SaveStreamingServerSettings(LPCTSTR lpszPath)
{
    CRegFile file;
    CArchiveExt ar(&file, CArchive::store, 4096, nullptr);
    if (!file.Open(lpszPath, 1, nullptr)) return 0;
    try {
        Serialize(ar);
        // Closing flushes the buffer. Done inside the try block, a failed write is reported; left
        // to the destructor, it would come too late for the return value.
        ar.Close();
    } catch (CArchiveException* e) {
        e->Delete();
        // The archive is abandoned before its file, so that it does not try to flush the remaining
        // buffer again.
        ar.Abort();
        file.Abort();
        CTRACE(u"CStreamSettings::SaveStreamingServerSettings: %s cannot be written", lpszPath);
        return 0;
    }
    // Committed here rather than when the file closes, so that a refused write is reported.
    const BOOL committed = file.Commit();
    // Runs after success and failure alike; the result of Commit was saved first, so the test
    // below still sees it.
    file.Abort();
    if (!committed) {
        CTRACE(u"CStreamSettings::SaveStreamingServerSettings: the registry refused %s", lpszPath);
        return 0;
    }
    return 1;
}

CString CStreamSettings::CleanFileNamePart(LPCTSTR lpszText)
{
    // A part that is only dots is left out of the name rather than kept as a blank.
    const CString raw = lpszText ? lpszText : u"";
    // An empty part counts as missing, which lets ComposeFileName fall back to its fixed title if
    // nothing else is left.
    if (raw == DOT || raw == DOTDOT) return CString();
    return CPESGrab::GetRealFileName(lpszText);
}

int CStreamSettings::ComposeFileName(const CStreamSettings* pSettings, LPCTSTR lpszChannelName, LPCTSTR lpszTitle, DATE dtNow,
                                     CString& strFileName)
{
    strFileName.Empty();
    // Without settings the date and time are left out too.
    if (!pSettings) {
        strFileName = u"unknown title";
        return 1;
    }
    if (pSettings->m_bFileNameWithChannel) strFileName = CleanFileNamePart(lpszChannelName);
    // A null title means that none is known and adds nothing. With channel "Abc" and title "News"
    // the name becomes "Abc_News"; without a channel part the underscore is left out.
    if (pSettings->m_bFileNameWithTitle && lpszTitle) {
        if (!strFileName.IsEmpty()) strFileName += u'_';
        strFileName += CleanFileNamePart(lpszTitle);
    }
    // Tested before the date and time are added, so these never form a name alone: the result is
    // then "unknown title", an underscore and the date.
    if (strFileName.IsEmpty()) strFileName = u"unknown title";
    if (pSettings->m_bFileNameWithDate) strFileName += u'_' + CCoreTools::GetFormatedDateString(dtNow);
    if (pSettings->m_bFileNameWithTime) strFileName += u'_' + CCoreTools::GetFormatedTimeString(dtNow, 2);
    return 1;
}

namespace {
// A text of a fixed request array, which need not hold its terminator.
template <size_t N> CString FixedText(const WCHAR (&text)[N])
{
    // Stops at the terminator or at N, whichever comes first, and tests the bound before reading.
    size_t n = 0;
    while (n < N && text[n]) ++n;
    return CString(text, static_cast<int>(n));
}
}  // namespace

int CStreamSettings::BuildFileName(CStreamSettings* pSettings, CChannel* pChannel, CString& strFileName)
{
    // Taken once, so that the date and time parts of the name describe the same moment even around
    // midnight.
    const DATE now = COleDateTime::GetCurrentTime();
    CString channel, title;
    BOOL running = FALSE;
    if (pChannel) {
        channel = pChannel->GetName();
        // The event list is locked and searched only when the title will be used.
        if (pSettings && pSettings->m_bFileNameWithTitle) {
            CEPGArray* epg = pChannel->GetEPGArray();
            // The event belongs to the list: its title is read before another thread may drop it.
            CLocalAutoMutex lock(*epg, 0);
            if (const CEPG* current = epg->GetCurrentEPG(COleDateTime::GetCurrentTime())) {
                title = current->GetTitle();
                running = TRUE;
            }
        }
    }
    // The flag separates a running event with an empty title from no event at all; only the latter
    // passes null.
    return ComposeFileName(pSettings, channel, running ? static_cast<LPCTSTR>(title) : nullptr, now, strFileName);
}

// The channel argument is not used: both texts come from the PID record. Without a record, a name
// with settings starts with "unknown title".
int CStreamSettings::BuildFileName(CStreamSettings* pSettings, CChannel*, CString& strFileName, tagPIDINFO* pPIDInfo)
{
    const DATE now = COleDateTime::GetCurrentTime();
    CString channel, title;
    if (pPIDInfo) {
        channel = FixedText(pPIDInfo->szChannelName);
        title = FixedText(pPIDInfo->szTitle);
    }
    return ComposeFileName(pSettings, channel, pPIDInfo ? static_cast<LPCTSTR>(title) : nullptr, now, strFileName);
}

namespace {
// The version GetVersionExW reports; FALSE when it cannot tell.
BOOL ReportedVersion(DWORD& major, DWORD& minor)
{
    OSVERSIONINFOW info{};
    // GetVersionExW needs the structure size to be set before the call, or it fails.
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (!GetVersionExW(&info)) return FALSE;
    major = info.dwMajorVersion;
    minor = info.dwMinorVersion;
    return TRUE;
}
}  // namespace

int IsOSWindowsXPOrLower()
{
    DWORD major = 0, minor = 0;
    // Windows XP is 5.1 and Vista is 6.0, so the major number decides. If the version cannot be
    // read, all four checks return 0.
    return ReportedVersion(major, minor) && major < 6;
}

int IsOSVista()
{
    DWORD major = 0, minor = 0;
    // Accepts 6.0 and everything later, so Windows 7 (6.1) passes as well.
    return ReportedVersion(major, minor) && major >= 6;
}

int IsOSWindows7()
{
    DWORD major = 0, minor = 0;
    // Matches 6.1 alone; 6.0 and 6.2 both fail.
    return ReportedVersion(major, minor) && major == 6 && minor == 1;
}

int IsOSWindows7OrHigher()
{
    DWORD major = 0, minor = 0;
    // The minor number counts only for major 6: 6.0 fails and 6.1 passes, while 10.0 passes on its
    // major number although its minor is 0.
    return ReportedVersion(major, minor) && (major > 6 || (major == 6 && minor >= 1));
}
