// The main window's news command (607), the update alert and the software update (463).
#include "BGMessageBox.h"
#include "CBGPopupWindow.h"
#include "Collections.h"
#include "CoreTools.h"
#include "Exceptions.h"
#include "File.h"
#include "InstallerNames.h"
#include "MainFrame.h"
#include "MainFrameHost.h"
#include "NewsViewer.h"
#include "ProcessStarter.h"
#include "SortableStringArray.h"
#include "Trace.h"
#include "UpdateViewer.h"
#include "WebAccess.h"

#include <QApplication>
#include <cstdio>

namespace {
CString FrameString(UINT id)
{
    CString s;
    s.LoadString(id);
    return s;
}

void NewsProgress(WORD percent, DWORD, DWORD, void* context)
{
    if (auto* frame = static_cast<CMainFrame*>(context)) frame->ShowProgress(percent);
}

// The launcher beside the program asks for the administrator rights the Installer needs. It is
// started where it was installed: a copy in a folder of the user's would hand code that anybody
// running as the user can swap to the rights granted. Replacing the program's files while they
// run is safe here, so no copy is needed for the update either.
BOOL DefaultInstallerStart(LPCTSTR path, LPCTSTR commandLine)
{
    DWORD code = 0;
    return CProcessStarter::StartProcess(path, commandLine, code, FALSE);
}

// Holds the frame busy (wait cursor, greyed commands) for one command.
class CFrameBusy {
public:
    explicit CFrameBusy(CMainFrame* frame) : m_frame(frame) { m_frame->SetBusy(TRUE, FALSE); }
    ~CFrameBusy()
    {
        if (m_frame->GetSafeHwnd()) m_frame->SetBusy(FALSE, TRUE);
    }

private:
    CMainFrame* m_frame;
};
}  // namespace

CMainFrame::InstallerStart CMainFrame::m_pfnInstallerStart = &DefaultInstallerStart;

BOOL DefaultDocumentOpen(LPCTSTR path) { return CCoreTools::ShellOpenFile(path); }

CMainFrame::DocumentOpen CMainFrame::m_pfnDocumentOpen = &DefaultDocumentOpen;

void CMainFrame::SetDocumentOpen(DocumentOpen pfnOpen) { m_pfnDocumentOpen = pfnOpen ? pfnOpen : &DefaultDocumentOpen; }

CMainFrame::DocumentOpen CMainFrame::m_pfnPageOpen = &DefaultDocumentOpen;

void CMainFrame::SetPageOpen(DocumentOpen pfnOpen) { m_pfnPageOpen = pfnOpen ? pfnOpen : &DefaultDocumentOpen; }

void CMainFrame::OpenPage(UINT nCmdID, LPCTSTR lpszWho)
{
    IMainFrameHost* host = GetHost();
    const CString address = host ? host->GetPageAddress(nCmdID) : CString();
    if (address.IsEmpty()) {
        CTRACE(CTRACE_LEVEL_PROGRESS, u"%s: no address is set in this build", lpszWho);
        return;
    }
    CFrameBusy busy(this);
    if (!m_pfnPageOpen(address)) CTRACE(CTRACE_LEVEL_FAILURE, u"%s: the page cannot be opened...", lpszWho);
}

void CMainFrame::OnReleaseListing() { OpenPage(ID_RELEASE_LISTING, u"CMainFrame::OnReleaseListing"); }
void CMainFrame::OnSnapshotListing() { OpenPage(ID_SNAPSHOT_LISTING, u"CMainFrame::OnSnapshotListing"); }
void CMainFrame::OnVideoClip() { OpenPage(ID_VIDEO_CLIP, u"CMainFrame::OnVideoClip"); }
void CMainFrame::OnSupportBoard() { OpenPage(ID_SUPPORT_BOARD, u"CMainFrame::OnSupportBoard"); }
void CMainFrame::OnDonate() { OpenPage(ID_DONATE, u"CMainFrame::OnDonate"); }
void CMainFrame::OnAppealLink() { OpenPage(ID_APPEAL_LINK, u"CMainFrame::OnAppealLink"); }

void CMainFrame::SetInstallerStart(InstallerStart pfnStart)
{
    m_pfnInstallerStart = pfnStart ? pfnStart : &DefaultInstallerStart;
}

void CMainFrame::OnViewNews()
{
    IMainFrameHost* host = GetHost();
    if (!host) return;
    const CString suffix = host->GetLanguageSuffix();
    const CString listing = host->GetNewsListingAddress();
    CFrameBusy busy(this);
    CSortableStringArray list;
    BOOL found = FALSE;
    try {
        CNewsViewer viewer(listing, nullptr, suffix, nullptr);
        found = viewer.GetNewsList(list, host->GetLastNews());
    } catch (CException* e) {
        e->Delete();
    }
    if (!found || list.IsEmpty()) {
        BGMessageBoxNonModal(m_hWnd, FrameString(190), host->GetMessageCaption(), MB_ICONINFORMATION, nullptr, nullptr,
                             nullptr);
        return;
    }
    list.Sort();
    const CString name = list[0];
    CString status;
    if (!name.IsEmpty()) status.Format(FrameString(191), static_cast<LPCTSTR>(name));
    SetStatusText(status);
    CString escaped = name;
    escaped.Replace(u" ", u"%20");
    // The name comes from the server: it only ever names a file inside our own private folder.
    const CString fileName = CNewsViewer::SafeFileName(escaped);
    const CString folder = CProcessStarter::GetTempDir();
    int status200 = 0;
    if (!fileName.IsEmpty() && !folder.IsEmpty()) {
        CWebAccess web(nullptr, 1, 0, nullptr, nullptr, 0, 1000);
        const int result = web.GetWebFile(listing + u"&file=/" + escaped, folder, m_hWnd, &NewsProgress, this);
        // The file lands under the address's last path segment; keep it under the news name.
        if (result == 200) {
            CString downloaded = listing;
            const int cut = downloaded.FindOneOf(u"?#");
            if (cut >= 0) downloaded = downloaded.Left(cut);
            downloaded = downloaded.Mid(downloaded.ReverseFind(u'/') + 1);
            const std::string from = AfxNativePath(folder + downloaded), to = AfxNativePath(folder + fileName);
            if (!downloaded.IsEmpty() && (from == to || std::rename(from.c_str(), to.c_str()) == 0)) status200 = 200;
            else CTRACE(CTRACE_LEVEL_FAILURE, u"CMainFrame::OnViewNews: the download cannot be kept...");
        } else {
            status200 = result;
        }
    }
    if (!GetSafeHwnd()) return;
    HideProgress();
    if (status200 != 200) {
        BGMessageBoxNonModal(m_hWnd, FrameString(190), host->GetMessageCaption(), MB_ICONINFORMATION, nullptr, nullptr,
                             nullptr);
        return;
    }
    SetStatusText(nullptr);
    const CString counter = host->GetNewsCounterAddress();
    if (!counter.IsEmpty()) {
        CWebAccess web(nullptr, 1, 0, nullptr, nullptr, 0, 1000);
        // Only counted on the UI thread: a slow counter must not hold it.
        web.SetTotalTimeout(5000);
        CString answer;
        const int result = web.Post(counter + u"?dir=News/&file=" + escaped, u"", answer);
        if (result != 1)
            CTRACE(CTRACE_LEVEL_FAILURE, u"CMainFrame::OnViewNews:: increment.php returns result:%d and message :%s",
                   result, static_cast<LPCTSTR>(answer));
    }
    host->SetLastNews(name);
    if (!m_pfnDocumentOpen(folder + fileName))
        BGMessageBoxNonModal(m_hWnd, FrameString(192), host->GetMessageCaption(), MB_ICONINFORMATION, nullptr, nullptr,
                             nullptr);
}

CString CMainFrame::UpdateDisplayName(const CString& file, const CString& suffix, const CString& typeExtension)
{
    CString display = file;
    const CString extension = PackageExtension();
    if (display.Right(extension.GetLength()) == extension)
        display = display.Left(display.GetLength() - extension.GetLength());
    if (!suffix.IsEmpty()) display.Replace(suffix, u"");
    if (!typeExtension.IsEmpty()) display.Replace(typeExtension, u"");
    return display;
}

void CMainFrame::ShowUpdateAlert(LPCTSTR lpszFile)
{
    IMainFrameHost* host = GetHost();
    if (!host || !lpszFile) return;
    const CString display = UpdateDisplayName(lpszFile, host->GetLanguageSuffix(), host->GetPlatformWord());
    CString text;
    text.Format(FrameString(126), static_cast<LPCTSTR>(display));
    text.Replace(u"_", u" ");
    CBGDesktopAlertWnd* alert = CBGDesktopAlertWnd::CreateObject();
    if (!alert) return;
    alert->SetAnimationType(host->GetPopupAnimation());
    if (alert->Create(this, GetNormalIcon(), FrameString(127), text, ID_SOFTWARE_UPDATE, 5000)) {
        ++m_nUpdateAlerts;
        QApplication::beep();
    } else {
        delete alert;
    }
}

void CMainFrame::StartSoftwareUpdate()
{
    IMainFrameHost* host = GetHost();
    if (!host) return;
    CSortableStringArray list;
    if (!host->LookForUpdates(list)) return;
    list.Sort(static_cast<int (*)(const CString*, const CString*)>(CompareInstallerNames));
    const CString newest = list[list.GetSize() - 1];
    // The name goes onto the Installer's command line: only a package name as the look-up takes it.
    if (newest.FindOneOf(u"\"\\/<>") >= 0) return;
    for (int i = 0; i < newest.GetLength(); ++i)
        if (newest[i] < 0x20 || newest[i] == 0x7F) return;
    const CString commandLine = InstallerUpdateCommandLine(newest);
    CTRACE(16, u"CMainFrame::StartSoftwareUpdate: Installer - command is '%s'", static_cast<LPCTSTR>(commandLine));
    // The Installer fetches from the server the package was found on: the program's server goes
    // before the option words (an address without blanks or quotes only; else the Installer's own).
    CString handOver;
    const CString server = host->GetDownloadServer();
    BOOL plain = !server.IsEmpty();
    for (int i = 0; i < server.GetLength() && plain; ++i)
        plain = server[i] > 0x20 && server[i] != 0x7F && server[i] != u'"' && server[i] != u'\\';
    if (plain) handOver = u"--update-server=" + server;
    m_pfnInstallerStart(CProcessStarter::GetAppDir() + u"qanvisng-installer", handOver + commandLine);
}
