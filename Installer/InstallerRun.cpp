#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Convert.h"
#include "InstallerApp.h"
#include "InstallerDlg.h"
#include "InstallerServices.h"
#include "ProcessStarter.h"
#include "UiThread.h"

namespace {
// What the program that starts the Installer hands over before the option words: its update
// server, so that both use the same one.
const char kServerArgument[] = "--update-server=";
// The exit code of a command line refused before anything ran.
const int kRefusedExit = 2;

// An Installer ended by a signal (a log-out, the display going away) removes its private copies
// as one that ends normally does; only async-signal-safe calls here.
char g_ownCopy[4096];
char g_ownCopyFolder[4096];

void RemoveCopies()
{
    if (g_ownCopy[0]) {
        ::unlink(g_ownCopy);
        ::rmdir(g_ownCopyFolder);
    }
    RemovePrivateCopiesNow();
}

void OnEndSignal(int sig)
{
    RemoveCopies();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void RemoveCopiesOnSignals()
{
    // Only when running as a private copy: its own file and folder.
    const CString dir = GetAppDir();
    if (IsOwnPrivateCopy()) {
        char buf[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        const std::string folder = TextConv::ToUtf8(dir.Left(dir.GetLength() - 1).str());
        if (n > 0 && static_cast<size_t>(n) < sizeof g_ownCopy && folder.size() < sizeof g_ownCopyFolder) {
            std::memcpy(g_ownCopy, buf, static_cast<size_t>(n));
            g_ownCopy[n] = '\0';
            std::memcpy(g_ownCopyFolder, folder.c_str(), folder.size() + 1);
        }
    }
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &sa, nullptr);
    // The display going away ends the program through exit().
    std::atexit(RemoveCopies);
}
}  // namespace

int RunInstallerProgram(int argc, char** argv)
{
    CInstallerApp app;
    std::vector<std::u16string> args;
    int first = 1;
    // Started through polkit, the Installer holds an administrator's rights for an update: it
    // takes nothing but what the program's own update and uninstall lines need.
    const BOOL rights = CInstallerDlg::StartedThroughPolkit();
    CString refused;
    if (argc > 1 && std::strncmp(argv[1], kServerArgument, sizeof kServerArgument - 1) == 0) {
        const CString address(TextConv::FromUtf8(argv[1] + sizeof kServerArgument - 1).c_str());
        if (CInstallerDlg::TakeUpdateServer(CInstallerDlg::ProgramSettings(), address)) {
            CInstallerDlg::ProgramSettings().handedOver = address;
        } else {
            InstallerTrace(u"RunInstallerProgram: not an update server: '" + address + u"'");
            refused = u"the update server '" + address + u"'";
        }
        first = 2;
    }
    for (int i = first; i < argc; ++i) args.push_back(TextConv::FromUtf8(argv[i]));
    // The options come as one line, processed from the left: the arguments are joined back so
    // that a quoted argument stays one, and the text after "/title" is always quoted, as the
    // option takes it.
    app.m_lpCmdLine = CString(InstallerCommandLine::JoinOptions(args).c_str());
    if (rights && (!refused.IsEmpty() || !CInstallerDlg::CheckLineForRights(app.m_lpCmdLine, refused))) {
        InstallerTrace(u"RunInstallerProgram: refused with the rights of polkit: " + refused);
        return kRefusedExit;
    }
    RemoveCopiesOnSignals();
    AfxUiInitialize();
    const int code = app.InitInstance() ? app.Run() : app.ExitInstance();
    RemoveOwnPrivateCopy();
    return code;
}
