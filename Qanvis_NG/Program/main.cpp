// The QanvisNG program: the application object over Qt's event loop.
#include <QApplication>

#include <malloc.h>

#include <string>

#include "Convert.h"
#include "LocaleFormat.h"
#include "Qanvis.h"

int main(int argc, char** argv)
{
    // Live TV starts and ends threads all the time (grabber, demuxer, decoders); with an
    // allocator arena for each, freed memory stays resident in many arenas. Two keep a live-TV
    // evening some 20 MB smaller.
    mallopt(M_ARENA_MAX, 2);
    // No shared GL context up front: the web views' engine sets its own up when a view first
    // shows a page (a context at start maps the GL driver for every user).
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
