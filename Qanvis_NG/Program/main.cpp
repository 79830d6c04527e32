// The QanvisNG program: the application object over Qt's event loop.
#include <QApplication>

#include <string>

#include "Convert.h"
#include "LocaleFormat.h"
#include "Qanvis.h"

int main(int argc, char** argv)
{
    // The plug-ins' web views share the program's GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qt(argc, argv);
    // month and day names as the interface speaks, whatever the system's locale
    FollowInterfaceLanguage();
    CQanvisApp app;
    // The options are words of one command line, each found by a plain substring test.
    std::u16string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? u" " : u"") + TextConv::FromUtf8(argv[i]);
    app.m_lpCmdLine = CString(line.c_str());
    return app.RunProgram();
}
