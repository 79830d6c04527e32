// The browser engine of the HTML views, in a module of its own (libFenestroWeb.so beside
// libFenestro.so): loading the engine maps large libraries and sets up a GL context, so the
// program loads it only when a view first shows a page.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class CBGHtmlView;

// What a view keeps of its engine; the widgets go with the window, the view object may live on.
struct BGHtmlEngine {
    QPointer<QWidget> view;  // the engine's view widget
    QPointer<QObject> page;  // the engine's page
    bool loading = false;
    bool started = false;  // the view and page were made (they may be gone with the window since)
    bool pending = false;  // a navigation asked for before the page existed, loaded once it does
    QPointer<QWidget> host;
};

enum class BGWebAction { Back, Forward, Reload, Stop, Copy, Cut, Paste };

// The module's operations; every one takes the view's engine record.
struct BGWebEngineApi {
    // Makes view and page inside e->host, wired to the view's handlers.
    void (*start)(CBGHtmlView* view, BGHtmlEngine* e);
    void (*load)(BGHtmlEngine* e, const QString& url);
    void (*trigger)(BGHtmlEngine* e, BGWebAction action);
    void (*actionState)(BGHtmlEngine* e, BGWebAction action, bool* enabled, bool* checked);
    QString (*url)(BGHtmlEngine* e);
    QString (*title)(BGHtmlEngine* e);
    void (*runJavaScript)(BGHtmlEngine* e, const QString& script);
};

#define BG_WEB_ENGINE_ENTRY "BGWebEngineEntry"
extern "C" typedef const BGWebEngineApi* (*BGWebEngineEntryFn)();
