#include <string>
#include <vector>

#include "Convert.h"
#include "InstallerApp.h"
#include "ProcessStarter.h"
#include "UiThread.h"

int RunInstallerProgram(int argc, char** argv)
{
    CInstallerApp app;
    // The options come as one line, processed from the left: the arguments are joined back so
    // that a quoted argument stays one.
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(TextConv::FromUtf8(argv[i]));
    app.m_lpCmdLine = CString(InstallerCommandLine::Join(args).c_str());
    AfxUiInitialize();
    const int code = app.InitInstance() ? app.Run() : app.ExitInstance();
    RemoveOwnPrivateCopy();
    return code;
}
