// The Installer as the update road's test starts it: the program itself, with the update server,
// the package program, the pkexec and the publisher's key of the test (from the environment) in
// place of the build's (and the log folder and the certificates of an https server). A message box is answered at once
// and written to the standard error, so that a run without a user never hangs and the test sees every message.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Convert.h"
#include "InstallerApp.h"
#include "InstallerDlg.h"
#include "KitMessageBox.h"
#include "WebAccess.h"

namespace {
void Take(const char* name, CString& value)
{
    if (const char* v = std::getenv(name); v && *v) value = CString(TextConv::FromUtf8(v).c_str());
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    CInstallerDlg::Settings& settings = CInstallerDlg::ProgramSettings();
    Take("QANVIS_ROAD_UPDATE_SERVER", settings.server);
    Take("QANVIS_ROAD_UPDATE_COUNTER", settings.counter);
    Take("QANVIS_ROAD_PACKAGE_PROGRAM", settings.packageProgram);
    Take("QANVIS_ROAD_PACKAGE_KEY", settings.packageKey);
    Take("QANVIS_ROAD_LOG_FOLDER", settings.logFolder);
    Take("QANVIS_ROAD_ELEVATOR", settings.elevator);
    if (const char* ca = std::getenv("QANVIS_ROAD_CA_FILE"); ca && *ca)
        CWebAccess::SetCaFile(TextConv::FromUtf8(ca).c_str());
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* box = dynamic_cast<CBCGPMessageBox*>(modal ? CWnd::FromWidget(modal) : nullptr);
        if (!box) return;
        std::fprintf(stderr, "Installer box: %s\n", TextConv::ToUtf8(box->GetParams().lpszText).c_str());
        box->EndDialog(IDOK);
    });
    boxes.start(20);

    const int code = RunInstallerProgram(argc, argv);
    std::fprintf(stderr, "Installer ended: %d\n", code);
    return code;
}
