/*
 * Asks the X11 server where the keyboard is and watches its raw events through Qt's native event
 * filters. The two focus queries start at the focused window and climb through its parents, each
 * step a round trip to the server. The two logs install themselves on construction, so the
 * application object must exist by then; they count events as these arrive and let them all pass
 * on. Without an X11 connection the queries answer FALSE.
 */
#include "DisplayServer.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <set>

#include <xcb/xcb.h>

namespace {
// Null when the application is not a GUI one or runs on another platform, such as Wayland. Qt owns
// the connection, so it must not be closed here.
xcb_connection_t* Connection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// A reply of the server, freed with its owner.
template <typename T> struct Reply {
    T* p = nullptr;
    explicit Reply(T* reply) : p(reply) {}
    // XCB allocates replies with malloc, so free releases them and not delete. Copying is
    // forbidden because two owners would free the same reply.
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    // The argument 1 asks only for an existing atom: a name no client has registered gives
    // XCB_ATOM_NONE instead of a new atom.
    const Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}
}  // namespace

BOOL DisplayKeyboardWithOtherProgram()
{
    xcb_connection_t* c = Connection();
    if (!c) return FALSE;
    const Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus) return FALSE;
    xcb_window_t window = focus->focus;
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT) return FALSE;
    std::set<xcb_window_t> ours;
    // Windows without a platform handle are left out, as winId would create one for them.
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle()) ours.insert(static_cast<xcb_window_t>(w->winId()));
    // The window manager marks each program's window it manages (WM_STATE); its own windows, which
    // hold the keyboard while no program's does, have no mark. The keyboard may be with a window
    // inside a program's window: its parents are looked at up to the root.
    const xcb_atom_t managed = Atom(c, "WM_STATE");
    if (managed == XCB_ATOM_NONE) return FALSE;
    for (int depth = 0; depth < 32; ++depth) {
        // Our windows are tested before the mark, because the window manager marks them with
        // WM_STATE too.
        if (ours.count(window)) return FALSE;
        // A length of 0 asks for no data; the reply's type alone tells whether the property
        // exists.
        const Reply<xcb_get_property_reply_t> mark(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, managed, XCB_ATOM_ANY, 0, 0), nullptr));
        if (mark && mark->type != XCB_ATOM_NONE) return TRUE;
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree || window == tree->root || tree->parent == XCB_NONE) return FALSE;
        window = tree->parent;
    }
    return FALSE;
}

BOOL DisplayKeyboardWithWindow(WId window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window) return FALSE;
    const Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus) return FALSE;
    xcb_window_t at = focus->focus;
    // The limit of 32 levels bounds the round trips, as windows may be moved between parents while
    // the climb runs.
    for (int depth = 0; depth < 32 && at != XCB_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
        if (at == static_cast<xcb_window_t>(window)) return TRUE;
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr));
        if (!tree || at == tree->root || tree->parent == XCB_NONE) return FALSE;
        at = tree->parent;
    }
    return FALSE;
}

CDisplayGrabLog::CDisplayGrabLog()
{
    if (QCoreApplication* app = QCoreApplication::instance()) app->installNativeEventFilter(this);
}

CDisplayGrabLog::~CDisplayGrabLog()
{
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

// Searches from the newest entry back, so of equal times the latest wins. With m_nNext at 3 the
// slots go 2, 1, 0, 15 and on. Unused slots hold -1 grabs and are skipped, or a time of 0 could
// match them.
long long CDisplayGrabLog::GrabsBeforeKey(DWORD dwTime, BOOL bPress) const
{
    for (size_t i = 1; i <= m_keys.size(); ++i) {
        const Key& k = m_keys[(m_nNext + m_keys.size() - i) % m_keys.size()];
        if (k.grabs >= 0 && k.time == dwTime && k.press == (bPress != FALSE)) return k.grabs;
    }
    return -1;
}

bool CDisplayGrabLog::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!message || eventType != QByteArrayLiteral("xcb_generic_event_t")) return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    switch (e->response_type & 0x7F) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        const auto* k = static_cast<const xcb_key_press_event_t*>(message);
        // Presses and releases share one event layout and one ring of 16, so the seventeenth key
        // event overwrites the first.
        m_keys[m_nNext] = Key{k->time, (e->response_type & 0x7F) == XCB_KEY_PRESS, m_nGrabs};
        m_nNext = (m_nNext + 1) % m_keys.size();
        break;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
        // A mode other than normal means the event came from a grab. One grab can cause several
        // such events, so compare two counts for change and do not read the difference as a number
        // of grabs.
        if (static_cast<const xcb_enter_notify_event_t*>(message)->mode != XCB_NOTIFY_MODE_NORMAL) ++m_nGrabs;
        break;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
        if (static_cast<const xcb_focus_in_event_t*>(message)->mode != XCB_NOTIFY_MODE_NORMAL) ++m_nGrabs;
        break;
    default: break;
    }
    return false;
}

CDisplaySizingLog::CDisplaySizingLog()
{
    if (xcb_connection_t* c = Connection()) {
        m_protocols = Atom(c, "WM_PROTOCOLS");
        m_syncRequest = Atom(c, "_NET_WM_SYNC_REQUEST");
    }
    if (QCoreApplication* app = QCoreApplication::instance()) app->installNativeEventFilter(this);
}

CDisplaySizingLog::~CDisplaySizingLog()
{
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

long long CDisplaySizingLog::DragSteps(WId window) const
{
    // Uses find, so asking about an unknown window adds no entry.
    const auto it = m_steps.find(static_cast<uint32_t>(window));
    return it == m_steps.end() ? 0 : it->second;
}

bool CDisplaySizingLog::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // With no atom for the sync request nothing can match, and a zero in the message data must not
    // be taken for it.
    if (!message || !m_syncRequest || eventType != QByteArrayLiteral("xcb_generic_event_t")) return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
        const auto* m = static_cast<const xcb_client_message_event_t*>(message);
        // In a WM_PROTOCOLS message the first data word names the protocol. A window's first step
        // creates its entry at 0 and raises it to 1.
        if (m->format == 32 && m->type == m_protocols && m->data.data32[0] == m_syncRequest) ++m_steps[m->window];
    } else if ((e->response_type & 0x7F) == XCB_DESTROY_NOTIFY) {
        // The server may reuse the id of a destroyed window, so the new one must start from 0.
        m_steps.erase(static_cast<const xcb_destroy_notify_event_t*>(message)->window);
    }
    return false;
}
