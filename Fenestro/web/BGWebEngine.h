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
    // The load the program asked for (Navigate2 or Refresh) runs with its page's own requests even
    // while the view is locked; `programLoad` is the generation of that request, `loadGeneration`
    // the one the engine's current load started under.
    int generation = 0;
    int programLoad = 0;
    int loadGeneration = 0;
    bool programReload = false;
};

// The kinds of navigation the engine asks about, in the engine's own order.
enum BGNavigationType { BGNavLinkClicked, BGNavTyped, BGNavFormSubmitted, BGNavBackForward, BGNavReload, BGNavOther, BGNavRedirect };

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
