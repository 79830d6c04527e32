// The Installer program: the application object over Qt's event loop.
#include <QApplication>

#include "InstallerApp.h"

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    return RunInstallerProgram(argc, argv);
}
