#include "InstallerDlg.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "Convert.h"
#include "Icon.h"
#include "InstallerApp.h"
#include "InstallerNames.h"
#include "InstallerServices.h"
#include "InstallerSettings.h"
#include "KitMessageBox.h"
#include "OsVersion.h"
#include "PackageSignature.h"
#include "ProcessStarter.h"
#include "Resources.h"
#include "UpdateViewer.h"
#include "WebAccess.h"
#include "WinApp.h"
#include "private/IconPrivate.h"

const UINT WM_QANVIS_INSTALLER_UPDATENOW = RegisterWindowMessage(u"QANVIS_INSTALLER_UPDATENOW");
const UINT WM_QANVSNG_INSTALLER_SHUTDOWN = RegisterWindowMessage(u"QANVSNG_INSTALLER_SHUTDOWN");

namespace {
const char16_t kPlatform[] = u"x86";
const char16_t kUnknownOption[] = u"Unknown Installer Option!";
const char16_t kUninstallLog[] = u"QanvisInstallerNG.log";
const char16_t kPackageProgram[] = u"qanvisng-pkg";

CString Wide(const char* s) { return CString(TextConv::FromUtf8(s).c_str()); }
std::string Narrow(const CString& s) { return TextConv::ToUtf8(s.str()); }

// The name as the download stores it: every blank as "%20".
CString LocalName(CString name)
{
    name.Replace(u" ", u"%20");
    return name;
}

// The dialog's font size in pixels per dialog unit (4 units across an average character, 8 down
// its height).
QSizeF DialogUnit(const QWidget* w)
{
    const QFontMetrics fm(w->font());
    return QSizeF(fm.averageCharWidth() / 4.0, fm.height() / 8.0);
}

QRect FromDialogUnits(const QWidget* w, int x, int y, int cx, int cy)
{
    const QSizeF u = DialogUnit(w);
    return QRect(qRound(x * u.width()), qRound(y * u.height()), qRound(cx * u.width()), qRound(cy * u.height()));
}
}  // namespace

CString& PendingCommandLine()
{
    static CString line;
    return line;
}

void RemoveLeadingBlanks(CString& s)
{
    int n = 0;
    while (n < s.GetLength() && s[n] == u' ') ++n;
    if (n) s = s.Mid(n);
}

BOOL TakeWord(CString& s, LPCTSTR lpszWord)
{
    const std::u16string word(lpszWord);
    if (s.str().compare(0, word.size(), word) != 0) return FALSE;
    s = s.Mid(static_cast<int>(word.size()));
    return TRUE;
}

CString TakeQuotedOrUpTo(CString& line, LPCTSTR lpszEnd)
{
    CString argument;
    const int quote = line.Find(u'"');
    if (quote >= 0) {
        // Everything up to the first quote goes; the argument ends at the second one.
        line = line.Mid(quote + 1);
        const int close = line.Find(u'"');
        if (close >= 0) {
            argument = line.Left(close);
            line = line.Mid(close + 1);
        }
    } else if (const int end = line.Find(lpszEnd); end >= 0) {
        argument = line.Left(end);
        line = line.Mid(end + 1);
    } else {
        argument = line;
        line.Empty();
    }
    return argument;
}

// ---- controls ----

BOOL CInstallerProgressCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::CreateEx(0, nullptr, nullptr, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

QWidget* CInstallerProgressCtrl::CreateWidget(QWidget* parent, DWORD)
{
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setRange(m_nLower, m_nUpper);
    bar->setValue(m_nPos);
    return bar;
}

void CInstallerProgressCtrl::SetRange(int nLower, int nUpper)
{
    m_nLower = nLower;
    m_nUpper = std::max(nLower, nUpper);
    m_nPos = std::clamp(m_nPos, m_nLower, m_nUpper);
    if (auto* bar = qobject_cast<QProgressBar*>(GetWidget())) {
        bar->setRange(m_nLower, m_nUpper);
        bar->setValue(m_nPos);
    }
}

void CInstallerProgressCtrl::GetRange(int& nLower, int& nUpper) const
{
    nLower = m_nLower;
    nUpper = m_nUpper;
}

int CInstallerProgressCtrl::SetPos(int nPos)
{
    const int old = m_nPos;
    // A position beyond the range shows a full bar.
    m_nPos = std::clamp(nPos, m_nLower, m_nUpper);
    if (auto* bar = qobject_cast<QProgressBar*>(GetWidget())) bar->setValue(m_nPos);
    return old;
}

BOOL CInstallerStatic::Create(const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, rect, pParentWnd, nID);
}

QWidget* CInstallerStatic::CreateWidget(QWidget* parent, DWORD)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// ---- the dialog ----

BEGIN_MESSAGE_MAP(CInstallerDlg, CDialog)
ON_REGISTERED_MESSAGE(WM_QANVIS_INSTALLER_UPDATENOW, OnUpdateNow)
ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CInstallerDlg::Settings& CInstallerDlg::ProgramSettings()
{
    static Settings settings = [] {
        Settings s{Wide(QANVIS_UPDATE_SERVER), Wide(QANVIS_UPDATE_COUNTER), GetSystemDir() + kPackageProgram,
                   Wide(QANVIS_PACKAGE_KEY), Wide(QANVIS_LOG_FOLDER)};
        s.elevator = u"/usr/bin/pkexec";
        // The log folder is root's; the Installer of a user writes its own lines into its folder.
        if (::geteuid() != 0) s.logFolder = DownloadFolder();
        // One server: the program's, when the build names one.
        if (*QANVIS_INSTALLER_DOWNLOAD_SERVER) TakeUpdateServer(s, Wide(QANVIS_INSTALLER_DOWNLOAD_SERVER));
        return s;
    }();
    return settings;
}

BOOL CInstallerDlg::TakeUpdateServer(Settings& settings, const CString& address)
{
    const std::u16string a = address.str();
    const std::u16string scheme = a.rfind(u"https://", 0) == 0  ? u"https://"
                                  : a.rfind(u"http://", 0) == 0 ? u"http://"
                                                                : u"";
    if (scheme.empty() || a.size() == scheme.size()) return FALSE;
    // An address, nothing that could change the meaning of a request or a log line.
    for (char16_t c : a)
        if (c <= 0x20 || c == 0x7F || c == u'"' || c == u'\\' || c == u'<' || c == u'>' || c == u'?' || c == u'#')
            return FALSE;
    const size_t slash = a.find(u'/', scheme.size());
    const std::u16string host =
        a.substr(scheme.size(), slash == std::u16string::npos ? std::u16string::npos : slash - scheme.size());
    if (host.empty() || host.find(u'@') != std::u16string::npos) return FALSE;
    settings.server = CString(a.c_str());
    if (a.back() != u'/') settings.server += u"/";
    // The counter lies below the server's root.
    settings.counter = CString((scheme + host + u"/classes/instincrement.php").c_str());
    return TRUE;
}

CString CInstallerDlg::LogPath()
{
    CString folder = m_strLogFolder;
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != u'/') folder += u"/";
    // Only the Installer's user may write there: nobody can plant a name for the log.
    if (::mkdir(Narrow(folder).c_str(), 0700) != 0 && errno != EEXIST)
        InstallerTrace(u"CInstallerDlg::LogPath: the log folder '" + folder + u"' cannot be made");
    return folder + kUninstallLog;
}

void CInstallerDlg::AppendToLog(const CString& line)
{
    const std::string path = Narrow(LogPath());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid()) {
        const std::string text = "Installer: " + Narrow(line) + "\n";
        // A log that cannot take the line loses it; the trace has it.
        [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    }
    ::close(fd);
}

CInstallerDlg::CInstallerDlg(LPCTSTR lpszCommandLine, CWnd* pParent)
    : CDialog(IDD, pParent),
      m_strUpdateServer(ProgramSettings().server),
      m_strCounter(ProgramSettings().counter),
      m_strPackageProgram(ProgramSettings().packageProgram),
      m_strPackageKey(ProgramSettings().packageKey),
      m_strLogFolder(ProgramSettings().logFolder),
      m_strHandedOver(ProgramSettings().handedOver),
      m_strElevator(ProgramSettings().elevator)
{
    PendingCommandLine() = lpszCommandLine ? lpszCommandLine : u"";
    m_bRunAs = PendingCommandLine().Find(u"/runas") >= 0 ? TRUE : FALSE;
}

CInstallerDlg::~CInstallerDlg()
{
    if (!m_strSignaturePath.IsEmpty()) ::unlink(Narrow(m_strSignaturePath).c_str());
    RemovePrivateCopy(m_strPackageCopy);
    RemoveKeptPackage();
}

void CInstallerDlg::SetUpdateServer(LPCTSTR lpszBase, LPCTSTR lpszCounter)
{
    m_strUpdateServer = lpszBase;
    m_strCounter = lpszCounter;
}

CString CInstallerDlg::DefaultCommandLine()
{
    const CString prefix = InstallerString(IDS_INSTALLER_PRODUCT), version = RunningVersion();
    const CString tag = LanguageTag(), extension = PackageExtension();
    CString line;
    line.Format(InstallerString(IDS_INSTALLER_DEFAULT_LINE), static_cast<LPCTSTR>(prefix), kPlatform,
                static_cast<LPCTSTR>(version), static_cast<LPCTSTR>(tag), static_cast<LPCTSTR>(extension),
                static_cast<LPCTSTR>(prefix), kPlatform, static_cast<LPCTSTR>(version), static_cast<LPCTSTR>(tag),
                static_cast<LPCTSTR>(extension));
    return line;
}

CString CInstallerDlg::LanguageTag()
{
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN ? CString(u"de-de") : CString(u"en-us");
}

CString CInstallerDlg::RunningVersion() { return Wide(QANVIS_PACKAGE_VERSION); }

CString CInstallerDlg::ProductPrefix() { return InstallerString(IDS_INSTALLER_PRODUCT) + kPlatform; }

CString CInstallerDlg::DownloadFolder() { return GetAppDataDir() + InstallerString(IDS_INSTALLER_PRODUCT) + u"/"; }

BOOL CInstallerDlg::HandleStartOptions()
{
    CString& line = PendingCommandLine();
    RemoveLeadingBlanks(line);
    if (TakeWord(line, u"/shadow")) {
        DWORD code = 0;
        StartProcessInTempDir(GetAppDir() + u"Installer", ShadowArguments(line), code);
        WaitPumping(500);
        return TRUE;
    }
    if (TakeWord(line, u"/runasandshowreceiverSettings") || TakeWord(line, u"/runas")) {
        StartWithRights();
        WaitPumping(500);
        RemoveLeadingBlanks(line);
        return line.IsEmpty() ? TRUE : FALSE;
    }
    return FALSE;
}

CString CInstallerDlg::ShadowArguments(const CString& rest) const
{
    // The address holds no blank or quote (TakeUpdateServer): one argument as it stands.
    return m_strHandedOver.IsEmpty() ? rest : u"--update-server=" + m_strHandedOver + u" " + rest;
}

BOOL CInstallerDlg::StartedThroughPolkit()
{
    const char* uid = std::getenv("PKEXEC_UID");
    return uid && *uid ? TRUE : FALSE;
}

namespace {
// Whether the program is this Installer itself, or its launcher beside it: a full path (a bare
// name would be looked up on the PATH, not where it is compared here).
bool IsOwnNextStep(const CString& program)
{
    if (program.IsEmpty() || program[0] != u'/') return false;
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(Narrow(program), ec);
    if (ec) return false;
    for (const std::string& own : {std::string("/proc/self/exe"), Narrow(GetAppDir()) + "qanvisng-installer"}) {
        std::error_code ownEc;
        const std::filesystem::path p = std::filesystem::canonical(own, ownEc);
        if (!ownEc && p == target) return true;
    }
    return false;
}

bool OnlyBlanks(const CString& s)
{
    for (int i = 0; i < s.GetLength(); ++i)
        if (s[i] != u' ') return false;
    return true;
}
}  // namespace

BOOL CInstallerDlg::CheckLineForRights(const CString& commandLine, CString& refused)
{
    refused.Empty();
    // The words are taken as the engine takes them; anything the engine would read differently
    // (a quote or a brace further on) is refused too.
    CString line = commandLine;
    const CString product = Wide("{" QANVIS_PRODUCT_PACKAGE "}");
    const auto isOwnPackage = [](const CString& name) {
        for (LPCTSTR tag : {u"de-de", u"en-us"})
            if (IsWellFormedInstallerName(name, ProductPrefix(), tag, PackageExtension())) return true;
        return false;
    };
    for (;;) {
        RemoveLeadingBlanks(line);
        if (line.IsEmpty()) return TRUE;
        const CString rest = line;
        if (TakeWord(line, u"/shadow")) {
            refused = u"/shadow";
            return FALSE;
        }
        if (TakeWord(line, u"/runasandshowreceiverSettings") || TakeWord(line, u"/runas")) {
            RemoveLeadingBlanks(line);
            const CString program = TakeQuotedOrUpTo(line, u" /");
            if (!IsOwnNextStep(program)) {
                refused = u"/runas " + program;
                return FALSE;
            }
        } else if (TakeWord(line, u"/NoAsk") || TakeWord(line, u"/checkupdates") ||
                   TakeWord(line, u"/createrestorepoint") || TakeWord(line, u"/commitrestorepoint") ||
                   TakeWord(line, u"/shutdown")) {
        } else if (TakeWord(line, u"/uninstallonly") || TakeWord(line, u"/uninstall")) {
            // The engine takes the first pair of braces anywhere further on as the product code.
            const int open = line.Find(u'{');
            const int close = open >= 0 ? line.Find(u'}', open) : -1;
            if (close >= 0) {
                const CString code = line.Mid(open, close - open + 1);
                if (code != product || !OnlyBlanks(line.Left(open))) {
                    refused = rest.Left(rest.GetLength() - line.GetLength()) + line.Left(close + 1);
                    return FALSE;
                }
                line = line.Mid(close + 1);
            }
        } else if (TakeWord(line, u"/install")) {
        } else if (TakeWord(line, u"/title")) {
            RemoveLeadingBlanks(line);
            const int close = line.GetLength() > 0 && line[0] == u'"' ? line.Find(u'"', 1) : -1;
            if (close < 0) {
                refused = rest;
                return FALSE;
            }
            line = line.Mid(close + 1);
        } else if (TakeWord(line, u"/download") || TakeWord(line, u"/increment")) {
            RemoveLeadingBlanks(line);
            CString name;
            if (line.GetLength() > 0 && line[0] == u'"') {
                name = TakeQuotedOrUpTo(line, u" ");
            } else if (line.Find(u'"') < 0) {
                name = TakeQuotedOrUpTo(line, u" ");
            } else {
                refused = rest;
                return FALSE;
            }
            if (!isOwnPackage(name)) {
                refused = rest.Left(rest.GetLength() - line.GetLength());
                return FALSE;
            }
        } else {
            refused = rest;
            return FALSE;
        }
    }
}

void CInstallerDlg::StartWithRights()
{
    CString& line = PendingCommandLine();
    RemoveLeadingBlanks(line);
    // Paths here are made of slashes themselves: an unquoted path ends at the blank before the
    // next option.
    const CString program = TakeQuotedOrUpTo(line, u" /");
    if (!program.IsEmpty()) {
        DWORD code = 0;
        CInstallerProcessStarter starter;
        OSVERSIONINFOW version{sizeof(OSVERSIONINFOW), 0, 0, 0, 0, {0}};
        if (GetVersionExW(&version) && version.dwMajorVersion >= 6)
            starter.StartProcessAsUser(program, u"", code, FALSE);
        else starter.StartProcessElevated(program, u"", code, FALSE, TRUE);
    }
    RemoveLeadingBlanks(line);
}

BOOL CInstallerDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    QWidget* w = GetWidget();
    // A caption without the window menu; its close box is the way out while the run waits.
    w->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const QRect size = FromDialogUnits(w, 0, 0, 239, 42);
    w->setFixedSize(size.width(), size.height());
    const QRect status = FromDialogUnits(w, 7, 4, 228, 16);
    const QRect bar = FromDialogUnits(w, 7, 29, 228, 9);
    m_wndStatus.Create(CRect(status.left(), status.top(), status.right() + 1, status.bottom() + 1), this, IDC_STATUS);
    m_wndProgress.Create(WS_BORDER, CRect(bar.left(), bar.top(), bar.right() + 1, bar.bottom() + 1), this,
                         IDC_PROGRESS);
    m_wndProgress.ShowWindow(SW_HIDE);

    m_strTitle = ProductPrefix() + u" " + InstallerString(IDS_INSTALLER_CAPTION);
    SetWindowText(m_strTitle);
    m_wndStatus.SetWindowText(u"");
    // Keeps the message queue busy so the waits return promptly; nothing handles it.
    SetTimer(ID_TIMER, 100);
    // The dialog is served while the network is waited for, so its close box answers.
    CWebAccess::SetWaitWindow(m_hWnd);
    return TRUE;
}

void CInstallerDlg::OnCancel()
{
    if (m_bCancelled) return;
    m_bCancelled = TRUE;
    InstallerTrace(u"CInstallerDlg::OnCancel: the run ends at its next step");
    CWebAccess::AbortTransfers();
}

void CInstallerDlg::OnDestroy()
{
    KillTimer(ID_TIMER);
    CWebAccess::SetWaitWindow(nullptr);
    CDialog::OnDestroy();
}

BOOL CInstallerDlg::PreTranslateMessage(MSG* pMsg)
{
    // Enter and Escape must not close the dialog: no key reaches it or its controls. A message
    // box it owns is a window of its own and keeps its keys.
    if (pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN) {
        CWnd* target = CWnd::FromHandle(pMsg->hwnd);
        QWidget* w = target ? target->GetWidget() : nullptr;
        if (w && w->window() == GetWidget()) return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CInstallerDlg::PostNcDestroy()
{
    // The dialog is the main window: its end is the program's end.
    if (CWinApp* app = AfxGetApp()) {
        if (app->m_pMainWnd == this) {
            app->m_pMainWnd = nullptr;
            AfxPostQuitMessage(0);
        }
    }
    delete this;
}

LRESULT CInstallerDlg::OnKickIdle(WPARAM, LPARAM)
{
    WaitPumpingKickIdle();
    return 0;
}

CString CInstallerDlg::GetStatusText() const { return m_wndStatus.m_hWnd ? m_wndStatus.GetWindowText() : CString(); }

void CInstallerDlg::OnDownloadProgress(WORD wPercent, ULONGLONG, ULONGLONG, void* pDialog)
{
    auto* dlg = static_cast<CInstallerDlg*>(pDialog);
    if (!dlg || !dlg->m_wndProgress.m_hWnd) return;
    if (dlg->m_wndProgress.GetPos() != wPercent) dlg->m_wndProgress.SetPos(wPercent);
}

void CInstallerDlg::ShowStatus(const CString& text)
{
    m_wndStatus.SetWindowText(text);
    m_wndStatus.Invalidate(TRUE);
    m_wndStatus.UpdateWindow();
    Invalidate(TRUE);
    UpdateWindow();
}

void CInstallerDlg::Refresh()
{
    PostMessage(WM_KICKIDLE);
    WaitPumping(500);
    PostMessage(WM_KICKIDLE);
}

void CInstallerDlg::ShowProgress(BOOL bShow)
{
    if (m_wndProgress.m_hWnd) m_wndProgress.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
}

int CInstallerDlg::MessageBox(const CString& text, UINT nType)
{
    return InstallerMessageBox(m_hWnd, text, m_strTitle, nType);
}

LRESULT CInstallerDlg::OnUpdateNow(WPARAM, LPARAM)
{
    CString& line = PendingCommandLine();
    m_bNoAsk = FALSE;
    m_dwUninstallExitCode = 0;
    m_dwInstallExitCode = 0;
    PumpOneMessage();
    // The window's icon (big and small): icon 128.
    if (QWidget* w = GetWidget()) w->setWindowIcon(IconOf(LoadIcon(ThisModuleResourceHandle(), MAKEINTRESOURCE(128))));
    m_wndProgress.SetRange(0, 100);
    m_wndProgress.SetPos(0);

    RemoveLeadingBlanks(line);
    if (line.IsEmpty()) line = DefaultCommandLine();

    if (TakeWord(line, u"/shadow")) {
        DWORD code = 0;
        StartProcessInTempDir(GetAppDir() + u"Installer", ShadowArguments(line), code);
        WaitPumping(500);
        DestroyWindow();
        return 0;
    }
    if (TakeWord(line, u"/NoAsk")) {
        m_bNoAsk = TRUE;
        RemoveLeadingBlanks(line);
    } else if (TakeWord(line, u"/runas")) {
        StartWithRights();
        Refresh();
        DestroyWindow();
        return 0;
    }

    if (QWidget* w = GetWidget()) {
        const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
    ShowWindow(SW_SHOW);
    if (QWidget* w = GetWidget()) {
        w->raise();
        w->activateWindow();
    }

    // The package program is run from a private copy: "/uninstall" may remove the original.
    if (!CopyIntoPrivateTempDir(m_strPackageProgram, m_strPackageCopy))
        InstallerTrace(u"CInstallerDlg::OnUpdateNow: no private copy of the package program '" + m_strPackageProgram +
                       u"'");

    CInstallerApp* app = GetInstallerApp();
    if (app && app->IsQanvisRunning()) ShutdownHandshake();

    while (!line.IsEmpty() && !m_bCancelled) {
        WaitPumping(100);
        RemoveLeadingBlanks(line);
        if (line.IsEmpty() || m_bCancelled) break;
        if (TakeWord(line, u"/checkupdates")) OnCheckUpdates();
        else if (TakeWord(line, u"/NoAsk")) {
            m_bNoAsk = TRUE;
            RemoveLeadingBlanks(line);
        } else if (TakeWord(line, u"/uninstallonly")) OnUninstall(TRUE);
        else if (TakeWord(line, u"/uninstall")) OnUninstall(FALSE);
        else if (!m_strDownloadedName.IsEmpty() && line.str().rfind(u"/install", 0) == 0) OnInstall();
        else if (TakeWord(line, u"/createrestorepoint")) OnCreateRestorePoint();
        else if (TakeWord(line, u"/commitrestorepoint")) OnCommitRestorePoint();
        else if (TakeWord(line, u"/title")) OnTitle();
        else if (TakeWord(line, u"/download")) {
            if (!OnDownload()) break;
        } else if (TakeWord(line, u"/increment")) OnIncrement();
        else OnUnknownOption();
    }
    EndRun();
    return 0;
}

void CInstallerDlg::EndRun()
{
    PostMessage(WM_KICKIDLE);
    WaitPumping(500);
    CWebAccess::AbortTransfers(FALSE);
    if (!m_strSignaturePath.IsEmpty()) ::unlink(Narrow(m_strSignaturePath).c_str());
    m_strSignaturePath.Empty();
    RemovePrivateCopy(m_strPackageCopy);
    m_strPackageCopy.Empty();
    RemoveKeptPackage();
    // The dialog deletes itself here; nothing of it may be touched afterwards.
    DestroyWindow();
}

void CInstallerDlg::ShutdownHandshake()
{
    CString& line = PendingCommandLine();
    RemoveLeadingBlanks(line);
    TakeWord(line, u"/shutdown");
    ShowStatus(InstallerString(IDS_INSTALLER_CLOSING));
    ShowProgress(TRUE);
    m_wndProgress.SetRange(0, 20);
    m_wndProgress.SetPos(0);
    Invalidate(TRUE);
    UpdateWindow();
    RedrawWindow();
    WaitPumping(500);

    CInstallerApp* app = GetInstallerApp();
    if (!app) return;
    CInstanceChecker& checker = app->GetInstanceChecker();
    BOOL closing = FALSE;
    for (int attempt = 0; attempt < 10 && !closing; ++attempt) {
        m_wndProgress.SetPos(attempt * 10);
        PumpOneMessage();
        LRESULT answer = 0;
        if (checker.RequestPreviousInstanceShutdown(answer) && answer == 1) closing = TRUE;
        else WaitPumping(1000);
    }
    // Updating files of a program that still runs would break it: wait until it has ended.
    if (closing && !checker.WaitForAnsweringProcessEnd(m_dwShutdownWaitLimit))
        InstallerTrace(u"CInstallerDlg::ShutdownHandshake: QanvisNG agreed to close but has not ended in time");
    checker.CloseMapping();
}

void CInstallerDlg::OnCheckUpdates()
{
    ShowStatus(InstallerString(IDS_INSTALLER_CHECKING));
    Refresh();
    CUpdateViewer viewer(m_strUpdateServer, ProductPrefix(), RunningVersion(), LanguageTag(), u"", kPlatform,
                         [](const CString& address, CString& text) {
                             CWebAccess web;
                             return web.Get(address, text);
                         });
    if (!viewer.LookForUpdates(m_NewerNames)) {
        if (!m_bCancelled) MessageBox(InstallerString(IDS_INSTALLER_CHECK_FAILED), MB_ICONHAND);
        return;
    }
    m_NewerNames.Sort(static_cast<int (*)(const CString*, const CString*)>(CompareInstallerNames));
}

void CInstallerDlg::OnUninstall(BOOL bOnly)
{
    CString& line = PendingCommandLine();
    ShowProgress(FALSE);
    ShowStatus(InstallerString(IDS_INSTALLER_UNINSTALLING));
    if (bOnly) Refresh();
    else PostMessage(WM_KICKIDLE);
    RemoveLeadingBlanks(line);

    CString code;
    if (!GetProductCode(code)) return;
    const int open = line.Find(u'{');
    if (open >= 0) {
        const int close = line.Find(u'}', open);
        if (close >= 0) {
            code = line.Mid(open, close - open + 1);
            line = line.Mid(close + 1);
        }
    }
    // An "/install" word further on the line (a blank or the line's start before it).
    BOOL installFollows = FALSE;
    for (int at = line.Find(u"/install"); at >= 0 && !installFollows; at = line.Find(u"/install", at + 1))
        installFollows = at == 0 || line[at - 1] == u' ';
    if (!bOnly && !m_strDownloadedName.IsEmpty() && installFollows) {
        // The install that follows replaces the installed version in one step of the package
        // program, which keeps it until the new one is in and puts it back when that fails: the
        // program is never missing, whatever happens to this dialog meanwhile.
        m_strReplaceCode = code;
        m_dwUninstallExitCode = 0;
        InstallerTrace(u"CInstallerDlg::OnUninstall: " + code + u" is replaced by the install that follows");
        return;
    }
    // The package program removes the suite's own package and nothing else.
    if (code != Wide("{" QANVIS_PRODUCT_PACKAGE "}")) {
        InstallerTrace(u"CInstallerDlg::OnUninstall: " + code + u" is not this program's package");
        m_dwUninstallExitCode = INSTALLER_PACKAGE_FAILED;
        return;
    }
    DWORD status = 0;
    BOOL refused = FALSE;
    m_dwUninstallExitCode = RunRootStep(u"--remove", &status, &refused);
}

CString CInstallerDlg::KeptPackagePath() { return DownloadFolder() + u"installed-version" + PackageExtension(); }

void CInstallerDlg::RemoveKeptPackage()
{
    if (!m_strKeptPackage.IsEmpty()) ::unlink(Narrow(m_strKeptPackage).c_str());
    m_strKeptPackage.Empty();
}

void CInstallerDlg::OnInstall()
{
    CString& line = PendingCommandLine();
    CString status;
    status.Format(InstallerString(IDS_INSTALLER_INSTALLING), static_cast<LPCTSTR>(m_strDownloadedName));
    ShowStatus(status);
    ShowProgress(FALSE);
    ShowWindow(SW_HIDE);
    Refresh();

    const CString path = DownloadFolder() + LocalName(m_strDownloadedName);
    // One root step replaces the installed version (or installs the first one): the package
    // program copies the package (and its signature beside it) into root's own folder, checks that
    // copy and installs it, keeping the installed version until the new one is in and putting it
    // back when that fails, also when this dialog has gone by then.
    DWORD exitStatus = 0;
    BOOL refused = FALSE;
    // The root step walks the path without following any link: it gets the one the links lead to
    // (a home reached through a link).
    CString handedOver = path;
    if (char* real = ::realpath(Narrow(path).c_str(), nullptr)) {
        handedOver = Wide(real);
        std::free(real);
    }
    DWORD code = RunRootStep(u"--update \"" + handedOver + u"\"", &exitStatus, &refused);
    if (code == INSTALLER_PACKAGE_RESTART) code = 0;
    m_dwInstallExitCode = code;
    TakeWord(line, u"/install");
    ::unlink(Narrow(path).c_str());
    if (!m_strSignaturePath.IsEmpty()) ::unlink(Narrow(m_strSignaturePath).c_str());
    m_strSignaturePath.Empty();
    if (code != 0 && !refused) {
        CString text;
        const UINT id =
            exitStatus == INSTALLER_PACKAGE_STATUS_RESTORED        ? IDS_INSTALLER_INSTALL_FAILED_RESTORED
            : exitStatus == INSTALLER_PACKAGE_STATUS_REFUSED       ? IDS_INSTALLER_NOT_OFFERED
            : exitStatus == INSTALLER_PACKAGE_STATUS_UNCHANGED     ? IDS_INSTALLER_INSTALL_FAILED_UNCHANGED
            : exitStatus == INSTALLER_PACKAGE_STATUS_BUSY          ? IDS_INSTALLER_PACKAGES_BUSY
            : exitStatus == INSTALLER_PACKAGE_STATUS_UNREADABLE    ? IDS_INSTALLER_INSTALLED_UNREADABLE
            : exitStatus == INSTALLER_PACKAGE_STATUS_BAD_SIGNATURE ? IDS_INSTALLER_BAD_SIGNATURE
            : exitStatus == INSTALLER_PACKAGE_STATUS_BAD_LINE || exitStatus == INSTALLER_PACKAGE_STATUS_BAD_FILE
                ? IDS_INSTALLER_INSTALL_FAILED_UNCHANGED
                : IDS_INSTALLER_INSTALL_FAILED;
        text.Format(InstallerString(id), static_cast<LPCTSTR>(m_strDownloadedName));
        MessageBox(text, MB_ICONHAND);
    }
    RemoveKeptPackage();
}

void CInstallerDlg::OnCreateRestorePoint()
{
    RemoveLeadingBlanks(PendingCommandLine());
    ShowStatus(InstallerString(IDS_INSTALLER_RESTORE_POINT));
    Refresh();
    m_RestorePoint.BeginRestorePoint(ProductPrefix());
}

void CInstallerDlg::OnCommitRestorePoint()
{
    RemoveLeadingBlanks(PendingCommandLine());
    const BOOL cancelled = m_dwInstallExitCode != 0 || m_dwUninstallExitCode != 0;
    CString line;
    line.Format(u"CInstallerDlg::OnCommitRestorePoint: cancelled=%d", cancelled);
    InstallerTrace(line);
    m_RestorePoint.EndRestorePoint(cancelled);
}

void CInstallerDlg::OnTitle()
{
    CString& line = PendingCommandLine();
    RemoveLeadingBlanks(line);
    const int quote = line.Find(u'"');
    if (quote >= 0) {
        line = line.Mid(quote + 1);
        const int close = line.Find(u'"');
        if (close >= 0) {
            m_strTitle = ProductPrefix() + line.Left(close);
            SetWindowText(m_strTitle);
            line = line.Mid(close + 1);
        }
    }
    RemoveLeadingBlanks(line);
}

CString CInstallerDlg::TakeArgument()
{
    CString& line = PendingCommandLine();
    RemoveLeadingBlanks(line);
    const CString argument = TakeQuotedOrUpTo(line, u" ");
    RemoveLeadingBlanks(line);
    return argument;
}

BOOL CInstallerDlg::OnDownload()
{
    CString name = TakeArgument();
    if (m_NewerNames.GetSize() > 0) {
        const CString newest = m_NewerNames[m_NewerNames.GetSize() - 1];
        BOOL take = m_bNoAsk;
        if (!take) {
            CString question;
            question.Format(InstallerString(IDS_INSTALLER_ASK_DOWNLOAD), static_cast<LPCTSTR>(newest));
            take = MessageBox(question, MB_YESNO | MB_ICONQUESTION) == IDYES;
        }
        if (take) {
            name = newest;
            m_strChosenNewest = newest;
        }
    }

    CString status;
    status.Format(InstallerString(IDS_INSTALLER_DOWNLOADING), static_cast<LPCTSTR>(name));
    status.Replace(u"_", u" ");
    status.Replace(PackageExtension(), u"");
    ShowStatus(status);
    m_wndProgress.SetRange(0, 100);
    m_wndProgress.SetPos(0);
    ShowProgress(TRUE);
    UpdateWindow();

    const CString folder = DownloadFolder();
    // Only the Installer's user may place files where packages wait for their installation.
    if (::mkdir(Narrow(folder).c_str(), 0700) != 0 && errno != EEXIST)
        InstallerTrace(u"CInstallerDlg::OnDownload: the download folder '" + folder + u"' cannot be made");
    const CString address = m_strUpdateServer + u"download/" + name;
    CString localPath, failure;
    int result = 0;
    // A folder somebody else may write to could swap the package between its check and its
    // install: nothing is downloaded there.
    struct stat st {};
    if (::lstat(Narrow(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)) {
        failure = u"the folder may be written by others";
    } else {
        CWebAccess web;
        result = web.GetWebFile(address, folder, m_hWnd, &CInstallerDlg::OnDownloadProgress, this, &localPath);
        failure = web.GetLastFailure();
    }
    if (result != 200) {
        // One message for every cause; the cause goes to the trace and the log.
        const CString why = u"'" + address + u"' into '" + folder + u"' failed: " + failure;
        InstallerTrace(u"CInstallerDlg::OnDownload: " + why);
        AppendToLog(u"the download of " + why);
        if (!m_bCancelled) MessageBox(InstallerString(IDS_INSTALLER_DOWNLOAD_FAILED), MB_ICONHAND);
        return FALSE;
    }
    if (!CheckPackage(name, localPath) || !CheckOffered(name, localPath)) return FALSE;
    m_strDownloadedName = name;
    return TRUE;
}

BOOL CInstallerDlg::CheckPackage(const CString& name, const CString& localPath)
{
    const CString folder = DownloadFolder();
    const CString expected = folder + LocalName(name);
    CString signaturePath;
    int sigResult = 0;
    {
        CWebAccess web;
        sigResult = web.GetWebFile(m_strUpdateServer + u"download/" + name + u".sig", folder, m_hWnd, nullptr, nullptr,
                                   &signaturePath);
    }
    PackageSignature::Result check = PackageSignature::NoSignature;
    // The package is checked where "/install" will take it from.
    if (localPath != expected) check = PackageSignature::NoPackage;
    else if (sigResult == 200)
        check = PackageSignature::Verify(Narrow(expected), Narrow(signaturePath), Narrow(m_strPackageKey));
    if (check == PackageSignature::Valid) {
        // The install step checks its own copy against it again.
        m_strSignaturePath = signaturePath;
        return TRUE;
    }
    if (!signaturePath.IsEmpty()) ::unlink(Narrow(signaturePath).c_str());

    InstallerTrace(u"CInstallerDlg::CheckPackage: '" + name + u"' refused: " + Wide(PackageSignature::Describe(check)));
    if (!localPath.IsEmpty()) ::unlink(Narrow(localPath).c_str());
    CString text;
    text.Format(InstallerString(IDS_INSTALLER_BAD_SIGNATURE), static_cast<LPCTSTR>(name));
    MessageBox(text, MB_ICONHAND);
    return FALSE;
}

CString CInstallerDlg::OfferedVersion(const CString& name) const
{
    // Product prefix, "_", version, "_", language tag, extension (the tag of whichever language
    // the program that named the package runs in).
    const CString head = ProductPrefix() + u"_", extension = PackageExtension();
    if (name.GetLength() <= head.GetLength() + extension.GetLength() || name.Left(head.GetLength()) != head ||
        name.Right(extension.GetLength()) != extension)
        return CString();
    const int tag = name.ReverseFind(u'_');
    return tag > head.GetLength() ? name.Mid(head.GetLength(), tag - head.GetLength()) : CString();
}

BOOL CInstallerDlg::CheckOffered(const CString& name, const CString& localPath)
{
    const CString product = Wide("{" QANVIS_PRODUCT_PACKAGE "}");
    DWORD status = 0;
    if (RunPackageProgram(u" /c " + product + u" \"" + localPath + u"\" \"" + OfferedVersion(name) + u"\" ", &status) ==
        0)
        return TRUE;
    InstallerTrace(u"CInstallerDlg::CheckOffered: '" + name + u"' refused");
    ::unlink(Narrow(localPath).c_str());
    if (!m_strSignaturePath.IsEmpty()) ::unlink(Narrow(m_strSignaturePath).c_str());
    m_strSignaturePath.Empty();
    CString text;
    text.Format(InstallerString(status == INSTALLER_PACKAGE_STATUS_UNREADABLE ? IDS_INSTALLER_INSTALLED_UNREADABLE
                                                                              : IDS_INSTALLER_NOT_OFFERED),
                static_cast<LPCTSTR>(name));
    MessageBox(text, MB_ICONHAND);
    return FALSE;
}

void CInstallerDlg::OnIncrement()
{
    CString name = TakeArgument();
    ShowProgress(FALSE);
    if (!m_strChosenNewest.IsEmpty()) name = m_strChosenNewest;
    CWebAccess web;
    CString answer;
    web.Post(m_strCounter + u"?file=" + CWebAccess::EncodeQueryValue(name), nullptr, 0, answer);
}

void CInstallerDlg::OnUnknownOption()
{
    MessageBox(kUnknownOption, MB_ICONHAND);
    // The word goes up to the next blank, so its message comes once.
    CString& line = PendingCommandLine();
    const int blank = line.Find(u' ');
    if (blank < 0) line.Empty();
    else line = line.Mid(blank);
}

DWORD CInstallerDlg::RunPackageProgram(const CString& arguments, DWORD* pStatus)
{
    const CString program = m_strPackageCopy.IsEmpty() ? m_strPackageProgram : m_strPackageCopy;
    DWORD status = 0;
    DWORD result = INSTALLER_PACKAGE_FAILED;
    if (pStatus) *pStatus = INSTALLER_EXIT_START_FAILED;
    // Run by the Installer itself (the check, or root's own steps) the package program checks
    // against the Installer's key; through pkexec it only ever takes the build's.
    std::vector<std::string> environment;
    if (m_strPackageKey != Wide(QANVIS_PACKAGE_KEY))
        environment.push_back("QANVIS_PACKAGE_KEY_FILE=" + Narrow(m_strPackageKey));
    if (!StartProcessAndWaitWith(program, arguments, environment, status)) {
        // Nothing was installed or removed: that is a failure, never a success.
        InstallerTrace(u"CInstallerDlg::RunPackageProgram: '" + program + u"' could not be started");
    } else if (status == 0) {
        result = 0;
        if (pStatus) *pStatus = status;
    } else if (status == (INSTALLER_PACKAGE_RESTART & 0xFF)) {
        // The exit status carries the low byte of the result code.
        result = INSTALLER_PACKAGE_RESTART;
        if (pStatus) *pStatus = status;
    } else if (pStatus) {
        *pStatus = status;
    }
    CString line;
    line.Format(u"CInstallerDlg::RunPackageProgram: arguments '%s' give %u", static_cast<LPCTSTR>(arguments), result);
    InstallerTrace(line);
    return result;
}

DWORD CInstallerDlg::RunRootStep(const CString& arguments, DWORD* pStatus, BOOL* pRefused)
{
    *pRefused = FALSE;
    *pStatus = INSTALLER_EXIT_START_FAILED;
    // Root runs the package program itself; anybody else asks for the rights through pkexec,
    // which runs the installed program (the one the package's polkit action names), never a copy.
    if (::geteuid() == 0) return RunPackageProgram(u" " + arguments, pStatus);
    DWORD status = INSTALLER_EXIT_START_FAILED;
    const BOOL started = StartProcessAndWait(m_strElevator, u"\"" + m_strPackageProgram + u"\" " + arguments, status);
    CString line;
    line.Format(u"CInstallerDlg::RunRootStep: '%s' through '%s' gives %u", static_cast<LPCTSTR>(arguments),
                static_cast<LPCTSTR>(m_strElevator), started ? status : INSTALLER_EXIT_START_FAILED);
    InstallerTrace(line);
    if (!started || status == INSTALLER_ELEVATION_REFUSED || status == INSTALLER_ELEVATION_NOT_ASKED) {
        // Nothing was changed: the user is told that the step needs an administrator's rights.
        *pRefused = TRUE;
        *pStatus = started ? status : INSTALLER_EXIT_START_FAILED;
        InstallerMessageBox(m_hWnd, InstallerString(IDS_INSTALLER_NEEDS_ADMIN), InstallerString(IDS_INSTALLER_CAPTION),
                            MB_OK | MB_ICONHAND);
        return INSTALLER_PACKAGE_FAILED;
    }
    *pStatus = status;
    if (status == 0) return 0;
    if (status == (INSTALLER_PACKAGE_RESTART & 0xFF)) return INSTALLER_PACKAGE_RESTART;
    return INSTALLER_PACKAGE_FAILED;
}
