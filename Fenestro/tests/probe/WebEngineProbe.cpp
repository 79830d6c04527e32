// Opens one page in a CBGHtmlView, the way the program does, in a process of its own whose
// environment the calling test chooses: prints the page's title and ends with 0 once the page is
// there, 2 when the navigation failed, 3 when nothing came within a minute.
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "CBGHtmlView.h"
#include "Trace.h"
#include "UiThread.h"

namespace {
class ProbeView : public CBGHtmlView {
public:
    int result = -1;
    void OnDocumentComplete(LPCTSTR) override { result = 0; }
    void OnNavigateError(LPCTSTR, LPCTSTR, DWORD, BOOL* pbCancel) override
    {
        *pbCancel = FALSE;
        result = 2;
    }
};
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 64;
    KernwerkInitTrace(CTRACE_LEVEL_FAILURE, u"WebEngineProbe.log");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    AfxUiInitialize();
    CWnd host;
    if (!host.CreateEx(0, nullptr, u"probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 260), nullptr, 0)) return 65;
    auto* view = new ProbeView;
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 260), &host, 1)) return 66;
    view->Navigate2(CString(QString::fromLocal8Bit(argv[1]).toStdU16String().c_str()));
    bool late = false;
    QTimer::singleShot(60000, [&late] { late = true; });
    while (view->result < 0 && !late) AfxPumpMessages(10);
    const int result = view->result < 0 ? 3 : view->result;
    std::printf("title: %s\n", QString::fromUtf16(view->GetLocationName().GetString()).toUtf8().constData());
    std::fflush(stdout);
    view->DestroyWindow();
    host.DestroyWindow();
    return result;
}
