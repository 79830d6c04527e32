// Inside of the window layer; Qt headers stay here, out of the public headers.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Wnd.h"

class QTimer;

// Forwards a widget's events to its window as WM_* messages.
class CWndEventBridge : public QObject {
public:
    explicit CWndEventBridge(CWnd* wnd) : m_wnd(wnd) {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    static bool Deliver(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Runs a state change the program makes itself (no gate applies to it).
    void ApplyState(const std::function<void(QWidget*)>& change);
    CWnd* m_wnd;
    int m_programmatic = 0;
    // The minimised/maximised state the program set last; the window system's later report of
    // that same state is an echo, not a request.
    Qt::WindowStates m_lastRequested;
};

struct CWndPrivate {
    QPointer<QWidget> widget;
    bool ownsWidget = false;
    CWndEventBridge* bridge = nullptr;
    std::map<UINT_PTR, QTimer*> timers;
    std::vector<std::pair<QPointer<QAction>, UINT>> actions;
    class QEventLoop* modalLoop = nullptr;
    bool destroying = false;
    std::vector<std::unique_ptr<CWnd>> formControls;
    // The resource module that was current when the window was made: its messages and the
    // events of its widgets are handled with it current (see WindowResourceScope).
    HINSTANCE resources = nullptr;
};

namespace UiCore {
// Makes the resource module of a window current while one of its messages or events is handled,
// and brings the previous one back after. A plug-in's window thus finds the plug-in's strings,
// images and menus in its paints, clicks and timers, whichever module's code the event or the
// message came through (the host's loop, a kit control, another plug-in). A widget stands for
// the nearest window it belongs to; without one nothing changes.
class WindowResourceScope {
public:
    explicit WindowResourceScope(CWnd* wnd);
    explicit WindowResourceScope(QObject* widget);
    ~WindowResourceScope();
    WindowResourceScope(const WindowResourceScope&) = delete;
    WindowResourceScope& operator=(const WindowResourceScope&) = delete;

private:
    void Enter(CWnd* wnd);
    HINSTANCE m_previous = nullptr;
    bool m_switched = false;
};

// Registers and forgets a live window (the handle table gives the id; this set tells windows
// from other handle kinds).
HWND RegisterWindow(CWnd* wnd);
void UnregisterWindow(CWnd* wnd);
// Ends the pending sends to a window that goes away.
void CancelSendsTo(HWND hWnd);
// Calls the window procedure with the exception handling of the application.
LRESULT CallWindowProc(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
// Counts dispatched messages, so a pumping wait can tell whether it dispatched any.
void CountDispatch();
unsigned long DispatchCount();
// The virtual-key code of a Qt key; the modifiers tell the number block's keys apart. 0: none.
UINT VirtualKeyOf(int qtKey, int modifiers = 0);
// The message loop runs its idle pass again only after work that may have changed what the
// commands show (input, a message, a send, a queued call), never after a timer tick or a paint.
void ArmIdle();
// Whether work armed the idle pass since the last call; clears the mark.
bool TakeIdleArm();
// Whether a Qt event counts as such work.
bool IsIdleArmingEvent(int qtEventType);
}  // namespace UiCore
