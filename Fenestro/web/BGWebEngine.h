// The browser engine of the HTML views, in a module of its own (libFenestroWeb.so beside
// libFenestro.so): loading the engine maps large libraries and sets up a GL context, so the
// program loads it only when a view first shows a page.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

class CBGHtmlView;

// A navigation as the program asks for it: headers are "Name: value" lines; post data make it a POST.
struct BGWebRequest {
    QString url;
    QByteArray headers;
    QByteArray postData;
    bool post = false;
};

// What a view keeps of its engine; the widgets go with the window, the view object may live on.
struct BGHtmlEngine {
    QPointer<QWidget> view;  // the engine's view widget
    QPointer<QObject> page;  // the engine's page
    bool loading = false;
    bool started = false;  // the view and page were made (they may be gone with the window since)
    bool pending = false;  // a navigation asked for before the page existed, loaded once it does
    BGWebRequest pendingRequest;
    QPointer<QWidget> host;
    // A load the program asked for runs with its page's requests while the view is locked.
    // `programStep` is a reload or history step asked and not yet seen as a navigation (it goes with
    // the next navigation, load start or address change); `programLoad` is set while the engine's
    // current load is one the program asked for, and ends with that load.
    enum class Step { None, Reload, History };
    Step programStep = Step::None;
    bool programLoad = false;
    // A navigation of the view's own page was let through and has not shown its address yet: a
    // redirect now is the server's answer to it, not the page replacing itself.
    bool navigationPending = false;
    // The address of the page's own navigation the lock refused last: the engine still reports
    // the start and stop of that navigation, which are not the view's loads.
    QString refusedUrl;
    // The engine's own report: between a start and an end it reports the loads of the page as one,
    // whatever navigations run meanwhile.
    bool engineLoading = false;
    // A navigation the program asked for while the engine reported a load under way: that load is
    // stopped first and the request goes out once its end is reported (see CBGHtmlView::Load).
    bool deferred = false;
    BGWebRequest deferredRequest;
};

// The kinds of navigation the engine asks about, in the engine's own order.
enum BGNavigationType {
    BGNavLinkClicked,
    BGNavTyped,
    BGNavFormSubmitted,
    BGNavBackForward,
    BGNavReload,
    BGNavOther,
    BGNavRedirect
};

enum class BGWebAction { Back, Forward, Reload, Stop, Copy, Cut, Paste };

// The module's operations; every one takes the view's engine record.
struct BGWebEngineApi {
    // Makes view and page inside e->host, wired to the view's handlers.
    void (*start)(CBGHtmlView* view, BGHtmlEngine* e);
    void (*load)(BGHtmlEngine* e, const BGWebRequest& request);
    void (*trigger)(BGHtmlEngine* e, BGWebAction action);
    void (*actionState)(BGHtmlEngine* e, BGWebAction action, bool* enabled, bool* checked);
    QString (*url)(BGHtmlEngine* e);
    QString (*title)(BGHtmlEngine* e);
    void (*runJavaScript)(BGHtmlEngine* e, const QString& script);
};

#define BG_WEB_ENGINE_ENTRY "BGWebEngineEntry"
extern "C" typedef const BGWebEngineApi* (*BGWebEngineEntryFn)();
