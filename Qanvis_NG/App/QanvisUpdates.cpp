// The update look-up (commands 510 and 423, start-up) and the download server's addresses.
#include "BGMessageBox.h"
#include "Convert.h"
#include "InstallerNames.h"
#include "Profile.h"
#include "Qanvis.h"
#include "SortableStringArray.h"
#include "Trace.h"
#include "UpdateViewer.h"
#include "WebAccess.h"

#ifndef QANVIS_DOWNLOAD_SERVER
// Each of these build values sits behind #ifndef, so a definition given on the compiler's command
// line takes precedence over the one here.
#define QANVIS_DOWNLOAD_SERVER ""
#endif
#ifndef QANVIS_DOWNLOAD_COUNTER
#define QANVIS_DOWNLOAD_COUNTER ""
#endif
#ifndef QANVIS_PACKAGE_VERSION
#define QANVIS_PACKAGE_VERSION "1.0.0Final"
#endif
#ifndef QANVIS_PACKAGE_PLATFORM
#define QANVIS_PACKAGE_PLATFORM "x86"
#endif

const TCHAR CQanvisApp::szDownloadServerEntry[] = u"DownloadServer";
const TCHAR CQanvisApp::szDownloadCounterEntry[] = u"DownloadCounter";

namespace {
constexpr DWORD kLookUpTimeout = 5000;  // ms

// A value present in "SETTINGS" wins over the build's, also when it is empty (no requests).
CString SettingOrBuild(LPCTSTR entry, const char* build)
{
    // The default starts with the control character U+001F so that no ordinary setting equals it.
    // With an empty default, a missing entry and one stored as empty would look alike, and the
    // build's value could not be switched off.
    static const TCHAR kMissing[] = u"\x1F<missing>";
    const CString value = AfxGetProfileString(u"SETTINGS", entry, kMissing);
    // A stored value is trimmed, so one made only of spaces counts as empty too; the build's value
    // is taken as it is.
    if (value != kMissing) return CString(value).Trim();
    return CString(TextConv::FromUtf8(build).c_str());
}
}  // namespace

CString CQanvisApp::GetDownloadServer()
{
    CString base = SettingOrBuild(szDownloadServerEntry, QANVIS_DOWNLOAD_SERVER);
    // Callers append "index.php?..." directly, so the base must end in a slash: "host/files"
    // becomes "host/files/". An empty base stays empty, because callers test for that to learn
    // that there is no server.
    if (!base.IsEmpty() && base.Right(1) != u"/") base += u"/";
    return base;
}

CString CQanvisApp::GetDownloadCounter() { return SettingOrBuild(szDownloadCounterEntry, QANVIS_DOWNLOAD_COUNTER); }

CString CQanvisApp::GetNewsListingAddress()
{
    const CString base = GetDownloadServer();
    return base.IsEmpty() ? base : base + u"index.php?dir=News/";
}

#ifndef QANVIS_DONATE_URL
#define QANVIS_DONATE_URL ""
#endif
#ifndef QANVIS_SUPPORT_FORUM_URL
#define QANVIS_SUPPORT_FORUM_URL ""
#endif
#ifndef QANVIS_SUPPORT_BOARD_URL
#define QANVIS_SUPPORT_BOARD_URL ""
#endif
#ifndef QANVIS_VIDEO_CLIP_URL
#define QANVIS_VIDEO_CLIP_URL ""
#endif

// Maps a menu command to the page it opens. Pages on the download server are built from its base
// address, the others come from their own "SETTINGS" entry or the build. An unknown command, or a
// page without an address, gives an empty string.
CString CQanvisApp::GetPageAddress(UINT nCmdID)
{
    switch (nCmdID) {
    case 626: {
        const CString base = GetDownloadServer();
        return base.IsEmpty() ? base : base + u"index.php?dir=&sort=m_time&sort_mode=d";
    }
    case 627: {
        const CString base = GetDownloadServer();
        return base.IsEmpty() ? base : base + u"index.php?dir=Weekly%20Snapshots/";
    }
    case 634: return SettingOrBuild(u"VideoClip", QANVIS_VIDEO_CLIP_URL);
    case 470:
    case 509: return SettingOrBuild(u"SupportForum", QANVIS_SUPPORT_FORUM_URL);
    case 507: return SettingOrBuild(u"SupportBoard", QANVIS_SUPPORT_BOARD_URL);
    case 188:
    case 551: return SettingOrBuild(u"Donate", QANVIS_DONATE_URL);
    // The text of string 710 wins when it is not blank; otherwise the address is that of command
    // 551. The recursion is one level deep, since case 551 does not call back.
    case 660: {
        const CString appeal = CString(LoadAppString(710)).Trim();
        return appeal.IsEmpty() ? GetPageAddress(551) : appeal;
    }
    default: return CString();
    }
}

CString CQanvisApp::GetLanguageSuffix()
{
    // A loaded suffix is kept, so after a change of the language resources the member must be
    // emptied to get the new one.
    if (m_strLanguageSuffix.IsEmpty()) m_strLanguageSuffix = LoadAppString(156);
    return m_strLanguageSuffix;
}

CString CQanvisApp::GetPackagePlatform() { return CString(TextConv::FromUtf8(QANVIS_PACKAGE_PLATFORM).c_str()); }

CString CQanvisApp::GetPackageVersion() { return CString(TextConv::FromUtf8(QANVIS_PACKAGE_VERSION).c_str()); }

BOOL CQanvisApp::LookForUpdates(CStringArray& list)
{
    return LookForUpdatesAt(GetDownloadServer(), GetLanguageSuffix(), list);
}

// The list is emptied before the first return, so without a server the caller gets FALSE and no
// leftovers. The viewer receives the listing's address, what it needs to judge the names, and two
// callables: one fetches a page, the other takes trace lines.
BOOL CQanvisApp::LookForUpdatesAt(const CString& base, const CString& suffix, CStringArray& list)
{
    list.RemoveAll();
    if (base.IsEmpty()) return FALSE;
    const CString platform = GetPackagePlatform();
    CUpdateViewer viewer(
        base + u"index.php?dir=&sort=m_time&sort_mode=d", LoadAppString(132) + platform, GetPackageVersion(), suffix,
        nullptr, platform,
        [](const CString& address, CString& text) {
            // Each call of the lambda builds its own CWebAccess, so the time limit counts per
            // fetched page and not for the whole look-up. It has to be set before Get, which does
            // the request.
            CWebAccess web(nullptr, 1, 0, nullptr, nullptr, 0, 1000);
            // The look-up runs on the UI thread, at start-up too: a slow server must not hold it.
            web.SetTotalTimeout(kLookUpTimeout);
            return web.Get(address, text);
        },
        [](const CString& line) { CTRACE(2, u"%s", static_cast<LPCTSTR>(line)); });
    return viewer.LookForUpdates(list);
}

void CQanvisApp::RunUpdateLookUp(UINT nIconType)
{
    CSortableStringArray list;
    if (LookForUpdates(list) && !list.IsEmpty()) {
        // The entry announced is the last one after sorting, so CompareInstallerNames must keep
        // ordering the preferred installer last. The cast fixes the comparison's signature for
        // Sort. StartupUpdateLookUp relies on the same order.
        list.Sort(static_cast<int (*)(const CString*, const CString*)>(CompareInstallerNames));
        if (m_pMainFrame) m_pMainFrame->ShowUpdateAlert(list[list.GetSize() - 1]);
        return;
    }
    // A failed look-up, a missing server address and an empty result all end in this one message.
    BGMessageBoxNonModal(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, LoadAppString(129), GetMessageCaption(), nIconType,
                         nullptr, nullptr, nullptr);
}

// Both commands run the same look-up and differ only in the icon of the "nothing found" message.
void CQanvisApp::OnCheckUpdates() { RunUpdateLookUp(0); }

void CQanvisApp::OnUpdateCheckUpdates(CCmdUI* pCmdUI) { pCmdUI->Enable(TRUE); }

void CQanvisApp::OnSearchUpdates() { RunUpdateLookUp(MB_ICONINFORMATION); }

// Shows nothing itself: the result waits in m_strStartupUpdate. That is emptied first, so each
// early return leaves it empty, which means there is nothing to announce.
void CQanvisApp::StartupUpdateLookUp()
{
    m_strStartupUpdate.Empty();
    if (!m_ReceiverSettings.IsUpdateNotify()) return;
    CSortableStringArray list;
    if (!LookForUpdates(list) || list.IsEmpty()) return;
    list.Sort(static_cast<int (*)(const CString*, const CString*)>(CompareInstallerNames));
    m_strStartupUpdate = list[list.GetSize() - 1];
}

// Null is stored as an empty name, and the settings are saved at once.
void CQanvisApp::SetLastNews(LPCTSTR lpszName)
{
    m_strLastNews = lpszName ? lpszName : u"";
    SaveSettings();
}
