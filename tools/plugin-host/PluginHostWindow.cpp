/*
 * Builds a Qt window around a plug-in test host: a list picks the plug-in page shown, and a log
 * below it collects the plug-ins' requests. Requests arrive on whatever thread makes them, so the
 * handlers put their news in a locked inbox and post a message to a relay window; the UI thread
 * then moves the inbox into the widgets. The two buttons answer a waiting recording request
 * through the host. List row, stacked page and loaded entry share one index, so they must be
 * appended together. Teardown detaches the handlers before any window goes.
 */
#include "PluginHostWindow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <mutex>

#include "UiThread.h"
#include "Wnd.h"

namespace {
QString ToQString(const CString& s)
{
    return QString::fromUtf16(s.GetString(), s.GetLength());
}

// The message carries no data, since the news is in the inbox. When several are posted quickly,
// the first may take everything and the later ones find nothing to do.
constexpr UINT WM_HOST_NEWS = WM_USER + 0x51;

// What the host's handlers hand to the UI thread; only under its lock.
struct Inbox {
    std::mutex lock;
    HWND window = nullptr;
    std::vector<CString> lines;
    // PluginStartRecord or PluginStopRecord, or 0 when nothing new waits. There is one slot, so a
    // later request replaces one not yet taken.
    int waitingAction = 0;
};
}  // namespace

struct CPluginHostWindow::Private {
    struct Plugin {
        // Stored apart from the position in loaded, because the host numbers its plug-ins itself
        // and may hold some that were not added through this window.
        int index = -1;  // in the host
        QWidget* page = nullptr;
        std::unique_ptr<CWnd> parent;  // the page as the window the plug-in's control is made in
        BOOL embedded = FALSE;
    };

    explicit Private(CPluginTestHost& h) : host(h) {}

    CPluginTestHost& host;
    QWidget* window = nullptr;
    QListWidget* plugins = nullptr;
    QStackedWidget* panels = nullptr;
    QListWidget* log = nullptr;
    QPushButton* started = nullptr;
    QPushButton* aborted = nullptr;
    QLabel* waiting = nullptr;
    std::vector<Plugin> loaded;
    // The host's handlers hold their own copies of this pointer, so a handler still running while
    // the window is destroyed finds a live inbox.
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::unique_ptr<CWnd> relay;

    // On the UI thread: the requests logged and the recording request waiting since the last time.
    void TakeNews()
    {
        std::vector<CString> lines;
        int action = 0;
        {
            std::lock_guard<std::mutex> lock(inbox->lock);
            // Swapping leaves the inbox empty and keeps the lock short: requesting threads are not
            // held up while the list widget is filled.
            lines.swap(inbox->lines);
            std::swap(action, inbox->waitingAction);
        }
        for (const CString& line : lines) log->addItem(ToQString(line));
        // 0 means that only log lines arrived, so a request already shown as waiting keeps its
        // text and its enabled buttons.
        if (action) {
            waiting->setText(action == PluginStartRecord ? QStringLiteral("A recording start waits for the answer.")
                                                         : QStringLiteral("A recording stop waits for the answer."));
            started->setEnabled(true);
            aborted->setEnabled(true);
        }
    }
};

namespace {
// Turns the posted message into a callback on the thread that handles the window's messages;
// everything else goes on to CWnd.
class CRelayWnd : public CWnd {
public:
    explicit CRelayWnd(std::function<void()> onNews) : m_onNews(std::move(onNews)) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_HOST_NEWS) return CWnd::WindowProc(message, wParam, lParam);
        m_onNews();
        return 0;
    }

private:
    std::function<void()> m_onNews;
};
}  // namespace

CPluginHostWindow::CPluginHostWindow(CPluginTestHost& host) : d(std::make_unique<Private>(host))
{
    AfxUiInitialize();  // posting to the window needs the UI layer on this thread
    d->window = new QWidget();
    d->window->setWindowTitle(QStringLiteral("Plug-in host"));
    d->window->resize(900, 600);
    auto* outer = new QVBoxLayout(d->window);
    auto* split = new QHBoxLayout();
    d->plugins = new QListWidget(d->window);
    d->plugins->setFixedWidth(160);
    d->panels = new QStackedWidget(d->window);
    d->panels->setFrameShape(QFrame::StyledPanel);
    split->addWidget(d->plugins);
    split->addWidget(d->panels, 1);
    outer->addLayout(split, 1);

    outer->addWidget(new QLabel(QStringLiteral("Requests of the plug-ins"), d->window));
    d->log = new QListWidget(d->window);
    d->log->setFixedHeight(120);
    outer->addWidget(d->log);
    auto* answers = new QHBoxLayout();
    d->waiting = new QLabel(QStringLiteral("No recording request waits."), d->window);
    d->started = new QPushButton(QStringLiteral("Signal started"), d->window);
    d->aborted = new QPushButton(QStringLiteral("Signal aborted"), d->window);
    d->started->setEnabled(false);
    d->aborted->setEnabled(false);
    answers->addWidget(d->waiting, 1);
    answers->addWidget(d->started);
    answers->addWidget(d->aborted);
    outer->addLayout(answers);

    // Row numbers are passed on as page numbers, which holds only while both widgets receive their
    // entries in the same order.
    QObject::connect(d->plugins, &QListWidget::currentRowChanged, d->panels, &QStackedWidget::setCurrentIndex);
    Private* p = d.get();
    auto answered = [p] {
        p->started->setEnabled(false);
        p->aborted->setEnabled(false);
        p->waiting->setText(QStringLiteral("No recording request waits."));
    };
    // The window is the context object, so the connection ends with it. The destructor deletes the
    // window while d still exists, which keeps the captured p valid.
    QObject::connect(d->started, &QPushButton::clicked, d->window, [p, answered] {
        p->host.SignalStarted();
        answered();
    });
    QObject::connect(d->aborted, &QPushButton::clicked, d->window, [p, answered] {
        p->host.SignalAborted();
        answered();
    });
    // The host calls its handlers on the requesting thread: they leave their news in the inbox
    // and post a message to the relay window, whose handler takes the news on the UI thread.
    d->relay = std::make_unique<CRelayWnd>([p] { p->TakeNews(); });
    d->relay->Attach(d->window);
    d->inbox->window = d->relay->GetSafeHwnd();
    std::shared_ptr<Inbox> inbox = d->inbox;
    // Captures the inbox and not this. The handle is read under the lock, but the post happens
    // after its release, so the UI thread can take the lock at once.
    host.SetRequestHandler([inbox](const PluginHostRequest& request) {
        HWND window;
        {
            std::lock_guard<std::mutex> lock(inbox->lock);
            inbox->lines.push_back(request.strText);
            window = inbox->window;
        }
        ::PostMessage(window, WM_HOST_NEWS, 0, 0);
    });
    host.SetRecordRequestHandler([inbox](int action) {
        HWND window;
        {
            std::lock_guard<std::mutex> lock(inbox->lock);
            inbox->waitingAction = action;
            window = inbox->window;
        }
        ::PostMessage(window, WM_HOST_NEWS, 0, 0);
    });
}

CPluginHostWindow::~CPluginHostWindow()
{
    // Handlers are removed first so that later requests no longer reach this window. The host
    // copies a handler before calling it, so one call may still be under way; the shared inbox
    // covers that.
    d->host.SetRecordRequestHandler(nullptr);
    d->host.SetRequestHandler(nullptr);
    {
        std::lock_guard<std::mutex> lock(d->inbox->lock);
        d->inbox->window = nullptr;
    }
    d->relay->DestroyWindow();
    // The plug-ins go before the parent windows, because their controls were made inside those
    // windows.
    d->host.ReleasePlugins();  // the controls take their windows with them
    for (Private::Plugin& plugin : d->loaded)
        if (plugin.parent) plugin.parent->DestroyWindow();
    delete d->window;
}

QWidget* CPluginHostWindow::GetWidget() const { return d->window; }

int CPluginHostWindow::GetPluginCount() const { return static_cast<int>(d->loaded.size()); }

const tagPLUGINPANELINFO& CPluginHostWindow::GetPanelInfo(int index) const
{
    // Translates the window's index into the host's. An index outside loaded makes at() throw
    // std::out_of_range.
    return d->host.GetPanelInfo(d->loaded.at(index).index);
}

BOOL CPluginHostWindow::IsPanelEmbedded(int index) const { return d->loaded.at(index).embedded; }

void CPluginHostWindow::ShowPlugin(int index) { d->plugins->setCurrentRow(index); }

int CPluginHostWindow::GetFirstVisiblePanel() const
{
    for (int i = 0; i < GetPluginCount(); ++i)
        if (!GetPanelInfo(i).nInvisiblePanel) return i;
    return GetPluginCount() > 0 ? 0 : -1;
}

// The page and its parent window are made first, because the host needs a parent handle to ask for
// the panel. List, stack and loaded are touched only after the host has accepted the plug-in, so a
// failure leaves the indices unchanged.
BOOL CPluginHostWindow::AddPlugin(LPCTSTR path)
{
    Private::Plugin plugin;
    plugin.page = new QWidget(d->panels);
    auto* layout = new QVBoxLayout(plugin.page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(plugin.page);
    caption->setStyleSheet(QStringLiteral("background: #3a5f8f; color: white; padding: 4px; font-weight: bold;"));
    layout->addWidget(caption);
    auto* body = new QWidget(plugin.page);
    layout->addWidget(body, 1);
    plugin.parent = std::make_unique<CWnd>();
    plugin.parent->Attach(body, 1);

    plugin.index = d->host.AddPlugin(path, plugin.parent->GetSafeHwnd());
    if (plugin.index < 0) {
        // The CWnd is attached to body, a child of the page, so it is let go before the page is
        // deleted.
        plugin.parent->DestroyWindow();
        delete plugin.page;
        return FALSE;
    }
    const tagPLUGINPANELINFO& info = d->host.GetPanelInfo(plugin.index);
    const CString title = PluginRecordText(info.bstrPanelTitle);
    const CString category = PluginRecordText(info.bstrDefaultCategory);
    CString name = path;
    // The list shows the file name only: "/opt/a/plug.so" becomes "plug.so", and a path without a
    // slash stays whole. The name also serves as caption when the plug-in gives no title.
    const int slash = name.ReverseFind(u'/');
    if (slash >= 0) name = name.Mid(slash + 1);
    caption->setText(title.IsEmpty() ? ToQString(name) : ToQString(title));

    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    // A visible panel: the plug-in's control is shown filling the page, and its size handler
    // sizes the panel. An invisible one keeps its control hidden; the page says what it gave.
    CWnd* control = d->host.GetControlWnd(plugin.index);
    // Embedding needs a panel not marked invisible, a control window and a widget behind it. If
    // one is missing, the frame below shows the reported numbers instead.
    if (!info.nInvisiblePanel && control && control->GetWidget()) {
        bodyLayout->addWidget(control->GetWidget(), 1);
        control->ShowWindow(SW_SHOW);
        plugin.embedded = TRUE;
    } else {
        auto* frame = new QFrame(body);
        frame->setFrameShape(QFrame::Box);
        frame->setStyleSheet(QStringLiteral("QFrame { background: white; border: 1px dashed #7f7f7f; }"));
        auto* inner = new QVBoxLayout(frame);
        auto* text = new QLabel(frame);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("border: none; color: #4f4f4f;"));
        text->setText(QStringLiteral("%1\n\ncommand %2, panel window %3, control window %4\ncategory: %5")
                          .arg(info.nInvisiblePanel ? QStringLiteral("Invisible panel") : QStringLiteral("No panel window"))
                          .arg(info.nPanelCmd)
                          .arg(info.hWndPanel)
                          .arg(info.hWndControl)
                          .arg(category.IsEmpty() ? QStringLiteral("none") : ToQString(category)));
        inner->addWidget(text);
        bodyLayout->addWidget(frame, 1);
    }
    // These three additions keep the shared index: the third plug-in gets page 2, row 2 and
    // loaded[2]. ShowPlugin comes last because it selects by that index.
    d->panels->addWidget(plugin.page);
    d->plugins->addItem(ToQString(name));
    d->loaded.push_back(std::move(plugin));
    ShowPlugin(GetPluginCount() - 1);
    return TRUE;
}
