// The UI thread's message machinery: window handles, registered messages, sends and posts,
// timers, the pumping lent to Kernwerk, pre-translation of input and the idle pass.
#include "UiThread.h"

#include <QAbstractEventDispatcher>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QInputEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <cxxabi.h>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "CoreTools.h"
#include "FrameWnd.h"
#include "HandleTable.h"
#include "PoolThread.h"
#include "PoolThreadHooks.h"
#include "Signal.h"
#include "ThreadedTimer.h"
#include "Trace.h"
#include "WinApp.h"
#include "private/UiPrivate.h"

// An event posted from another thread reaches the UI thread through Qt's queue, whose lock lives
// in a library the thread sanitizer does not see: the hand-over is told to it by hand, so what
// the poster wrote before posting counts as seen by the UI thread that takes the event.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
// The two calls pair up by the event's address: PostToUi releases it before the event enters Qt's
// queue, the filter and the dispatcher acquire it before they read the event.
#define QANVIS_HANDOVER_RELEASE(p) __tsan_release(p)
#define QANVIS_HANDOVER_ACQUIRE(p) __tsan_acquire(p)
#else
#define QANVIS_HANDOVER_RELEASE(p) static_cast<void>(p)
#define QANVIS_HANDOVER_ACQUIRE(p) static_cast<void>(p)
#endif

CWndPrivate* AfxWndPrivate(CWnd* wnd) { return wnd ? wnd->d : nullptr; }

namespace {

// ---- live windows ----

// A window handle is an id of the process-wide handle table (kind Window): a destroyed window's
// handle is refused by its generation, and an id of another kind is no window.
CWnd* LiveWindow(HWND hWnd)
{
    if (!HandleTable::IsId(hWnd)) return nullptr;
    return HandleTable::LookupAs<CWnd>(HwndToHandle(hWnd), HandleTable::Kind::Window);
}

// ---- cross-thread sends ----

struct PendingSend {
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Written by the UI thread under SendQueue::lock. The sender reads them under the same lock
    // once done is true; a send that is cancelled keeps result 0 and handled false.
    LRESULT result = 0;
    bool done = false;
    bool handled = false;  // a window procedure saw it
};

// Sends waiting for the UI thread. A record is shared by the queue and its sender, so it outlives
// its removal from the deque; one that is being handled is already out of it. The condition
// variable serves every sender, which is why it is signalled with notify_all and each sender tests
// its own record.
struct SendQueue {
    std::mutex lock;
    std::condition_variable done;
    std::deque<std::shared_ptr<PendingSend>> pending;
    bool shutdown = false;
};
SendQueue& Sends()
{
    // Allocated and not freed, so a thread still waiting at process exit does not lose the lock
    // under it.
    static auto* q = new SendQueue;
    return *q;
}

// Set whenever a send waits for the UI thread; Kernwerk's lock waits on the UI thread watch it.
CSignal& SentSignal()
{
    static auto* s = new CSignal(FALSE, TRUE);
    return *s;
}

// Counts dispatched messages. The pumps compare the value before and after a run to tell their
// caller whether anything was handled.
std::atomic<unsigned long> g_dispatchCount{0};

// ---- events to the UI thread ----

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::User + 0x5101);
const QEvent::Type kServeSends = static_cast<QEvent::Type>(QEvent::User + 0x5102);
const QEvent::Type kTimerTick = static_cast<QEvent::Type>(QEvent::User + 0x5103);

struct PostedMessageEvent : QEvent {
    PostedMessageEvent(HWND h, UINT m, WPARAM w, LPARAM l) : QEvent(kPostedMessage), hWnd(h), message(m), wParam(w), lParam(l) {}
    // A message that was queued but never reached its window (gone first, or the UI layer shut
    // down) is reported, so that a sender's record it carries can be freed.
    ~PostedMessageEvent() override
    {
        if (!settled && hWnd) CCoreTools::MessageUndelivered(message, wParam, lParam);
    }
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool settled = false;  // handled, or refused at once (the poster knows)
};

// The pending flag is shared with the timer's entry in TimerThread, as the entry may be killed or
// replaced while the tick is still in Qt's queue.
struct TimerTickEvent : QEvent {
    TimerTickEvent(HWND h, UINT_PTR i, std::shared_ptr<std::atomic<bool>> p) : QEvent(kTimerTick), hWnd(h), id(i), pending(std::move(p)) {}
    HWND hWnd;
    UINT_PTR id;
    std::shared_ptr<std::atomic<bool>> pending;
};

bool ThreadedTimerActive(HWND hWnd, UINT_PTR id);

class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override
    {
        QANVIS_HANDOVER_ACQUIRE(e);
        if (e->type() == kServeSends) {
            UiCore::ArmIdle();
            AfxServeSentMessages();
            return true;
        }
        if (e->type() == kPostedMessage) {
            // Sent messages go first, as a sender waits for its answer: also a send that arrived
            // while a long run of posted messages is being handled.
            if (AfxPendingSentMessages() > 0) AfxServeSentMessages();
            auto* pm = static_cast<PostedMessageEvent*>(e);
            {
                // The application, if there is one, decides whether this message calls for an idle
                // pass; without one AfxIsIdleMessage does. It is asked before the dispatch, so a
                // message whose window is gone can arm the pass too.
                MSG msg{pm->hWnd, pm->message, pm->wParam, pm->lParam, 0, {0, 0}};
                CWinApp* app = AfxGetApp();
                if (app ? app->IsIdleMessage(&msg) : AfxIsIdleMessage(pm->message)) UiCore::ArmIdle();
            }
            if (!pm->hWnd) {
                if (CWinApp* app = AfxGetApp()) {
                    UiCore::CountDispatch();
                    app->DispatchThreadMessage(pm->message, pm->wParam, pm->lParam);
                }
            } else if (CWnd* wnd = LiveWindow(pm->hWnd)) {
                // Set before the call: from here on the message counts as delivered, even when its
                // handler ends by an exception, and the event's destructor does not report it as
                // undelivered.
                pm->settled = true;
                UiCore::CallWindowProc(wnd, pm->message, pm->wParam, pm->lParam);
            }
            return true;
        }
        if (e->type() == kTimerTick) {
            // A tick asks for no idle pass: what it changes it shows itself, and the main frame's
            // own timer brings the command states up to date.
            auto* te = static_cast<TimerTickEvent*>(e);
            // Cleared before the handler runs, so a tick that falls due during a long handler is
            // posted again. Clearing it afterwards would swallow that tick.
            te->pending->store(false);
            // The timer may have been killed after this tick was queued; asking again here is what
            // keeps such a tick from its window.
            if (ThreadedTimerActive(te->hWnd, te->id)) {
                if (CWnd* wnd = LiveWindow(te->hWnd)) UiCore::CallWindowProc(wnd, WM_TIMER, te->id, 0);
            }
            return true;
        }
        return QObject::event(e);
    }
};

std::mutex g_dispatcherLock;
QPointer<Dispatcher> g_dispatcher;
std::atomic<bool> g_initialized{false};

// Takes ownership of the event in either case. When there is no dispatcher the event is deleted
// and the caller gets false; settled is set first, because the poster learns of the failure from
// the answer and must not hear of it a second time through MessageUndelivered.
bool PostToUi(QEvent* e, int priority = Qt::NormalEventPriority)
{
    std::lock_guard<std::mutex> g(g_dispatcherLock);
    if (!g_dispatcher) {
        if (e->type() == kPostedMessage) static_cast<PostedMessageEvent*>(e)->settled = true;
        delete e;
        return false;
    }
    QANVIS_HANDOVER_RELEASE(e);
    // Posted with the lock still held, so AfxUiShutdown cannot delete the dispatcher between the
    // test above and this call.
    QCoreApplication::postEvent(g_dispatcher.data(), e, priority);
    return true;
}

// ---- threaded timers ----

struct ThreadedTimer {
    DWORD period;
    std::chrono::steady_clock::time_point due;
    THREADEDTIMERPROC proc;
    // Loop copies the entries that are due and works on the copies; the shared pointer makes a
    // copy and its entry in the map use one flag.
    std::shared_ptr<std::atomic<bool>> pending = std::make_shared<std::atomic<bool>>(false);
};

class TimerThread {
public:
    // The stop flag is set under the lock so that Loop cannot miss it between its test and its
    // wait. The join comes after the lock is released, since Loop needs the lock to wake and
    // leave.
    ~TimerThread()
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    UINT_PTR Set(HWND hWnd, UINT_PTR id, DWORD ms, THREADEDTIMERPROC proc)
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_stop) return 0;
        if (id == 0) {
            // Ids are unique per window only, so a number counts as taken just when this window
            // already has it.
            do {
                id = m_nextId++;
            } while (m_timers.count({hWnd, id}));
        }
        // Periods below the minimum are raised to it: 3 ms becomes 10 ms.
        ThreadedTimer t{std::max(ms, THREADED_TIMER_SLEEP_TIMEOUT_MIN), {}, proc};
        t.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(t.period);
        m_timers[{hWnd, id}] = t;
        // The thread starts with the first timer. It is created under the lock, so Loop waits at
        // its own lock until this call has finished.
        if (!m_thread.joinable()) m_thread = std::thread([this] { Loop(); });
        // Loop may be asleep until a later timer's time; waking it makes it work out the nearest
        // due time again with the new entry.
        m_wake.notify_all();
        return id;
    }

    BOOL Kill(HWND hWnd, UINT_PTR id)
    {
        // Loop is not woken: at the time it was waiting for it finds nothing due for the erased
        // entry and goes back to sleep.
        std::lock_guard<std::mutex> g(m_lock);
        return m_timers.erase({hWnd, id}) ? TRUE : FALSE;
    }

    void KillAll(HWND hWnd)
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (auto it = m_timers.begin(); it != m_timers.end();) {
            if (it->first.first == hWnd) it = m_timers.erase(it);
            else ++it;
        }
    }

    bool Active(HWND hWnd, UINT_PTR id)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_timers.count({hWnd, id}) != 0;
    }

private:
    // One round sleeps until the nearest due time, picks the due timers under the lock, and then
    // posts ticks or runs callbacks without it. Windows found gone in the round have their timers
    // erased at its end.
    void Loop()
    {
        std::unique_lock<std::mutex> lk(m_lock);
        while (!m_stop) {
            auto next = std::chrono::steady_clock::time_point::max();
            for (auto& t : m_timers) next = std::min(next, t.second.due);
            // No entry lowered the maximum, so there is no timer: sleep until Set or the
            // destructor wakes the thread.
            if (next == std::chrono::steady_clock::time_point::max()) {
                m_wake.wait(lk);
                continue;
            }
            // Woken before the time was reached, by Set, by the destructor or for no reason: start
            // again, as the stop flag or the nearest due time may have changed.
            if (m_wake.wait_until(lk, next) == std::cv_status::no_timeout) continue;
            const auto now = std::chrono::steady_clock::now();
            std::vector<std::pair<std::pair<HWND, UINT_PTR>, ThreadedTimer>> due;
            for (auto& t : m_timers) {
                if (t.second.due > now) continue;
                due.push_back(t);
                // The next time is counted from the planned one, so small delays do not add up:
                // with a period of 100, due at 1000 and seen at 1003, it is next due at 1100. If
                // that has passed as well, the period starts from now: seen at 1250, it is next
                // due at 1350, and the missed ticks are dropped instead of coming in a burst.
                t.second.due += std::chrono::milliseconds(t.second.period);
                if (t.second.due <= now) t.second.due = now + std::chrono::milliseconds(t.second.period);
            }
            // Callbacks may set or kill timers, which takes m_lock, so they must run without it.
            // The map can change meanwhile, which is why this part uses the copies.
            lk.unlock();
            std::vector<std::pair<HWND, UINT_PTR>> gone;
            for (auto& d : due) {
                const HWND hWnd = d.first.first;
                if (!IsWindow(hWnd)) {
                    gone.push_back(d.first);
                } else if (d.second.proc) {
                    d.second.proc(hWnd, d.first.second);
                } else if (!d.second.pending->exchange(true)) {
                    // The flag was just set by the exchange. If the post is refused no tick will
                    // arrive to clear it, so it is cleared here; left set, it would stop this
                    // timer from posting again.
                    if (!PostToUi(new TimerTickEvent(hWnd, d.first.second, d.second.pending))) d.second.pending->store(false);
                }
            }
            lk.lock();
            for (auto& g : gone) m_timers.erase(g);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<std::pair<HWND, UINT_PTR>, ThreadedTimer> m_timers;
    UINT_PTR m_nextId = 0x10000;  // apart from the ids programs choose themselves
    bool m_stop = false;
    std::thread m_thread;
};

TimerThread& Timers()
{
    // A plain static, unlike the send queue: its destructor has to run at exit to stop and join
    // the thread.
    static TimerThread t;
    return t;
}

bool ThreadedTimerActive(HWND hWnd, UINT_PTR id) { return Timers().Active(hWnd, id); }

// ---- pre-translation of input ----

bool IsAnimationClock(const QObject* o)
{
    // Compared by name, because the class is internal to Qt and has no public header to cast with.
    return o && std::strcmp(o->metaObject()->className(), "QAnimationTimer") == 0;
}

bool IsShiftOnly(const QKeyEvent* ke)
{
    // Shift must be down with Ctrl, Alt and Meta up; other modifier bits, such as the keypad's,
    // are masked out and do not matter.
    return (ke->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ==
           Qt::ShiftModifier;
}

// Installed on the application object, so it sees events before their receivers do. It arms the
// idle pass where the event type asks for it, then turns key, mouse button and wheel events into a
// MSG and offers that to PreTranslateMessage. Answering true ends the event there; the widget does
// not get it.
class PreTranslateFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QANVIS_HANDOVER_ACQUIRE(event);
        // The style's animation clock hands itself work too: it changes no command's state.
        if (UiCore::IsIdleArmingEvent(event->type()) &&
            !(event->type() == QEvent::MetaCall && IsAnimationClock(watched)))
            UiCore::ArmIdle();
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* ke = static_cast<QKeyEvent*>(event);
            wParam = UiCore::VirtualKeyOf(ke->key(), static_cast<int>(ke->modifiers()));
            // A key without a virtual key code has no message to offer, so Qt handles it alone.
            if (!wParam) return false;
            const bool alt = ke->modifiers() & Qt::AltModifier;
            message = event->type() == QEvent::KeyPress ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
            // The low word of a key message's lParam is the repeat count: one.
            lParam = 1;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(event);
            const bool press = event->type() == QEvent::MouseButtonPress, dbl = event->type() == QEvent::MouseButtonDblClick;
            if (me->button() == Qt::LeftButton) message = press ? WM_LBUTTONDOWN : dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONUP;
            else if (me->button() == Qt::RightButton) message = press ? WM_RBUTTONDOWN : dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONUP;
            else return false;
            // Button messages carry the position within the receiving widget, x in the low word
            // and y in the high one: (10, 20) gives 0x0014000A.
            const QPoint p = me->position().toPoint();
            lParam = MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y()));
            break;
        }
        case QEvent::Wheel: {
            auto* we = static_cast<QWheelEvent*>(event);
            message = WM_MOUSEWHEEL;
            // The turn goes into the high word as a signed 16-bit number: -120 becomes 0xFF88
            // there. The position below is a screen position, as WM_MOUSEWHEEL has it, unlike that
            // of the button messages.
            wParam = MAKELONG(0, static_cast<WORD>(static_cast<short>(we->angleDelta().y())));
            const QPoint p = we->globalPosition().toPoint();
            lParam = MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y()));
            break;
        }
        default:
            return false;
        }
        // Qt hands input to the native window's QWindow object too; only the delivery to a widget
        // counts here.
        if (!watched->isWidgetType()) return false;
        // Qt offers an unhandled event to each parent in turn; the message loop sees it once.
        auto* input = static_cast<QInputEvent*>(event);
        auto* receiver = static_cast<QWidget*>(watched);
        // The address alone does not prove it is the same event, since a later event can reuse it;
        // so time and type must agree too, and the new receiver must be an ancestor of the last
        // one.
        const bool propagated = event == m_last && input->timestamp() == m_lastTime && event->type() == m_lastType &&
                                m_lastReceiver && m_lastReceiver != receiver && receiver->isAncestorOf(m_lastReceiver);
        // Remembered for a propagated event as well, so that the next parent up is compared with
        // this one.
        m_last = event;
        m_lastTime = input->timestamp();
        m_lastType = event->type();
        m_lastReceiver = receiver;
        if (propagated) return false;
        CWnd* wnd = CWnd::FromWidget(static_cast<QWidget*>(watched));
        if (!wnd) return false;
        MSG msg{wnd->m_hWnd, message, wParam, lParam, static_cast<DWORD>(input->timestamp()), {0, 0}};
        CWinApp* app = AfxGetApp();
        const BOOL eaten = app ? app->PreTranslateMessage(&msg) : CWnd::WalkPreTranslateTree(nullptr, &msg);
        if (eaten) return true;
        if (message == WM_KEYDOWN && wParam == VK_F1 + 9 && IsShiftOnly(static_cast<QKeyEvent*>(event)) && receiver->isEnabled()) {
            // Shift+F10 asks for the context menu, as the Menu key does (the window system makes
            // that one a context-menu event itself): at the control's current place.
            const QPoint pos = receiver->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, pos, receiver->mapToGlobal(pos),
                                   static_cast<QKeyEvent*>(event)->modifiers());
            QCoreApplication::sendEvent(receiver, &menu);
            return true;
        }
        return false;
    }

private:
    const QEvent* m_last = nullptr;
    quint64 m_lastTime = 0;
    QEvent::Type m_lastType = QEvent::None;
    QPointer<QWidget> m_lastReceiver;
};

QPointer<PreTranslateFilter> g_preTranslate;

// ---- the pumping lent to Kernwerk ----

BOOL PumpHook(MSG*, DWORD ms, HWND, BOOL* pbPumped)
{
    if (pbPumped) *pbPumped = FALSE;
    if (!AfxIsUiThread()) return CPoolThread::IsAppShutdown() ? FALSE : TRUE;
    AfxServeSentMessages();
    const unsigned long before = UiCore::DispatchCount();
    // With a time limit processEvents returns as soon as nothing is left to do, so ms is only an
    // upper bound here, at most a minute. AfxPumpMessages, in contrast, stays in its loop until
    // its time is over.
    QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(std::min<DWORD>(ms, 60000)));
    if (pbPumped) *pbPumped = UiCore::DispatchCount() != before ? TRUE : FALSE;
    return CPoolThread::IsAppShutdown() ? FALSE : TRUE;
}

BOOL WaitPumpHook(MSG*, DWORD ms, HWND, BOOL* pbPumped)
{
    if (pbPumped) *pbPumped = FALSE;
    if (!AfxIsUiThread()) {
        // No messages to pump here: the wait itself is what the caller asked for.
        return WaitForSingleSignal(CPoolThread::GetSignalAppShutdown(), ms) == WAIT_TIMEOUT ? TRUE : FALSE;
    }
    return AfxPumpMessages(ms, pbPumped);
}

BOOL IdleHook(AFX_MODULE_STATE*, BOOL, LONG, DWORD)
{
    if (AfxIsUiThread()) AfxRunIdlePass();
    return CPoolThread::IsAppShutdown() ? FALSE : TRUE;
}

BOOL UpdateGuiHook(DWORD ms, LONG, BOOL)
{
    if (!AfxIsUiThread()) return CPoolThread::IsAppShutdown() ? FALSE : TRUE;
    AfxServeSentMessages();
    // User input is held back by Qt for a later pass: the screen comes up to date, but no click or
    // key starts a command in the middle of the caller's work. Posted messages and ticks are still
    // dispatched.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, static_cast<int>(std::min<DWORD>(ms, 60000)));
    return CPoolThread::IsAppShutdown() ? FALSE : TRUE;
}

BOOL CoreUpdateGui(DWORD ms, long count, BOOL flag) { return UpdateGuiHook(ms, count, flag); }
BOOL CorePostThread(UINT message, WPARAM wParam, LPARAM lParam) { return PostAppThreadMessage(message, wParam, lParam); }
// Only declared here: it needs SendTracked, which is defined further down.
BOOL CoreSendWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
BOOL CorePostWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) { return PostMessage(hWnd, message, wParam, lParam); }
void CoreRefresh()
{
    if (!AfxIsUiThread()) return;
    for (QWidget* w : QApplication::topLevelWidgets()) w->update();
}

HWND g_lockedWindow = nullptr;

// Starts armed, so the first TakeIdleArm after the start answers true.
std::atomic<bool> g_idleArmed{true};
// Registered messages that only repaint (UI thread only).
std::unordered_set<UINT>& IdleNeutralMessages()
{
    static auto* set = new std::unordered_set<UINT>;
    return *set;
}

}  // namespace

// ---- UiCore ----

namespace UiCore {
HWND RegisterWindow(CWnd* wnd)
{
    const DWORD id = HandleTable::Register(wnd, HandleTable::Kind::Window);
    return id ? HandleToHwnd(id) : nullptr;
}

void UnregisterWindow(CWnd* wnd)
{
    // False means the window was not registered, or was released before, so a second call does
    // nothing. After the release the handle no longer resolves, and the timers and the update lock
    // that hang on it are cleared.
    if (!HandleTable::ReleasePointer(wnd, HandleTable::Kind::Window)) return;
    if (wnd->m_hWnd) Timers().KillAll(wnd->m_hWnd);
    if (g_lockedWindow && g_lockedWindow == wnd->m_hWnd) g_lockedWindow = nullptr;
}

// Lets go the threads that wait for an answer from this window: their sends leave the queue as
// done but not handled, with result 0. A send the UI thread has already taken is no longer in the
// queue and is finished by AfxServeSentMessages.
void CancelSendsTo(HWND hWnd)
{
    Timers().KillAll(hWnd);
    SendQueue& q = Sends();
    std::lock_guard<std::mutex> g(q.lock);
    for (auto it = q.pending.begin(); it != q.pending.end();) {
        if ((*it)->hWnd == hWnd) {
            (*it)->done = true;
            it = q.pending.erase(it);
        } else {
            ++it;
        }
    }
    q.done.notify_all();
}

void ArmIdle() { g_idleArmed.store(true, std::memory_order_relaxed); }
// Reads and clears in one step, so an arming by another thread is either returned now or kept for
// the next call, not lost between the two.
bool TakeIdleArm() { return g_idleArmed.exchange(false, std::memory_order_relaxed); }

bool IsIdleArmingEvent(int type)
{
    switch (type) {
    // Input and window-system requests: what the user did may change every command's state.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd:
    case QEvent::Close:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::WindowStateChange:
    case QEvent::ApplicationStateChange:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    // Work handed over by other threads or deferred by handlers.
    case QEvent::MetaCall:
    case QEvent::SockAct:
        return true;
    default:
        // Paints, update requests, layouts, hovers, timers and other bookkeeping change no state.
        return false;
    }
}

void CountDispatch() { g_dispatchCount.fetch_add(1, std::memory_order_relaxed); }
unsigned long DispatchCount() { return g_dispatchCount.load(std::memory_order_relaxed); }

// The common way into a window procedure for sends, posts and timer messages. Exceptions of the
// types caught here end in it instead of passing through Qt's event loop. A failed WM_CREATE
// answers -1, which refuses the window; other messages answer 0 unless the application's
// ProcessWndProcException gives a result.
LRESULT CallWindowProc(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CountDispatch();
    WindowResourceScope resources(wnd);
    try {
        return wnd->WindowProc(message, wParam, lParam);
    } catch (CException* e) {
        MSG msg{wnd->m_hWnd, message, wParam, lParam, 0, {0, 0}};
        CWinApp* app = AfxGetApp();
        const LRESULT r = app ? app->ProcessWndProcException(e, &msg) : (message == WM_CREATE ? -1 : 0);
        // The exception is thrown by pointer and belongs to whoever catches it, so it is freed
        // here, after ProcessWndProcException has used it.
        e->Delete();
        return r;
    } catch (const std::exception& e) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CWnd::WindowProc: message 0x%04X ended by an exception: %hs...", message, e.what());
        return message == WM_CREATE ? -1 : 0;
    }
}

UINT VirtualKeyOf(int key, int modifiers)
{
    // The number block's keys have codes of their own, as on the keyboards the codes come from.
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return VK_NUMPAD0 + static_cast<UINT>(key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Plus: return VK_ADD;
        case Qt::Key_Minus: return VK_SUBTRACT;
        case Qt::Key_Asterisk: return VK_MULTIPLY;
        case Qt::Key_Slash: return VK_DIVIDE;
        case Qt::Key_Period:
        case Qt::Key_Comma: return VK_DECIMAL;
        // Other keypad keys, such as Enter or the arrows, go on to the general table below.
        default: break;
        }
    }
    // Qt's codes for A to Z and 0 to 9 are the character codes, which are the virtual key codes
    // too: A is 0x41 in both.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return static_cast<UINT>(key);
    // Both ranges run without gaps, so the distance from F1 carries over: F10 gives VK_F1 + 9, the
    // value the filter tests for Shift+F10.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Execute: return VK_EXECUTE;
    // The main block's plus key ('=' unshifted on some layouts) and minus key.
    case Qt::Key_Plus:
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Comma: return VK_OEM_COMMA;
    case Qt::Key_Period: return VK_OEM_PERIOD;
    default: return 0;
    }
}
}  // namespace UiCore

// ---- the UI thread ----

BOOL AfxIsUiThread()
{
    // Without an application object no thread is the UI thread, so functions guarded by this test
    // do nothing before Qt starts and after it ends.
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() ? TRUE : FALSE;
}

void AfxUiInitialize()
{
    // The thread is tested first, so a call from another thread returns without setting the flag
    // and a later call on the UI thread still initializes.
    if (!AfxIsUiThread() || g_initialized.exchange(true)) return;
    {
        std::lock_guard<std::mutex> g(g_dispatcherLock);
        // Created on the UI thread, since Qt delivers an object's events on the thread the object
        // belongs to.
        g_dispatcher = new Dispatcher;
    }
    {
        SendQueue& q = Sends();
        std::lock_guard<std::mutex> g(q.lock);
        // A shutdown leaves this set; clearing it lets sends through again after a new
        // initialization.
        q.shutdown = false;
    }
    g_preTranslate = new PreTranslateFilter;
    QCoreApplication::instance()->installEventFilter(g_preTranslate.data());

    CPoolThreadHooks hooks;
    hooks.waitPumpMessage = WaitPumpHook;
    hooks.pumpWindowMessages = PumpHook;
    hooks.appPumpThreadMessage = PumpHook;
    hooks.moduleOnIdle = IdleHook;
    hooks.updateGUI = UpdateGuiHook;
    // Only the UI thread gets the signal, as it alone serves sends; a lock wait there can then
    // wake up and answer them.
    hooks.sentMessageSignal = []() -> HSIGNAL { return AfxIsUiThread() ? SentSignal().GetHandle() : nullptr; };
    hooks.serveSentMessages = [] { AfxServeSentMessages(); };
    CPoolThread::SetHooks(hooks);

    CoreToolsGuiHooks core;
    core.postAppThreadMessage = CorePostThread;
    core.updateGUI = CoreUpdateGui;
    core.refreshGUI = CoreRefresh;
    core.sendWindowMessage = CoreSendWindow;
    core.postWindowMessage = CorePostWindow;
    CCoreTools::SetGuiHooks(core);
    // The application ends its sends and the hooks before Qt goes away.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { AfxUiShutdown(); });
}

// Undoes AfxUiInitialize, and a second call finds the flag cleared and returns. The hooks go first
// so that Kernwerk stops calling in, then the waiting senders are released, and the dispatcher and
// the filter are deleted last.
void AfxUiShutdown()
{
    if (!g_initialized.exchange(false)) return;
    CPoolThread::ClearHooks();
    CCoreTools::SetGuiHooks(CoreToolsGuiHooks());
    {
        SendQueue& q = Sends();
        std::lock_guard<std::mutex> g(q.lock);
        // Set under the queue's lock together with the clearing: a send is either in the queue and
        // released here, or comes later and is refused by SendTracked.
        q.shutdown = true;
        for (auto& s : q.pending) s->done = true;
        q.pending.clear();
        q.done.notify_all();
    }
    {
        std::lock_guard<std::mutex> g(g_dispatcherLock);
        // Qt deletes the events still queued for the object along with it, and the destructors of
        // posted messages then report those that did not reach their window.
        delete g_dispatcher.data();
        g_dispatcher = nullptr;
    }
    delete g_preTranslate.data();
}

void AfxServeSentMessages()
{
    if (!AfxIsUiThread()) return;
    SendQueue& q = Sends();
    SentSignal().Reset();  // before taking the queue: a send queued after this sets it again
    for (;;) {
        // Taken one at a time, with the lock held only for the taking. The handler runs without it
        // and may send or pump itself; a nested call then serves the sends behind this one.
        std::shared_ptr<PendingSend> s;
        {
            std::lock_guard<std::mutex> g(q.lock);
            if (q.pending.empty()) break;
            s = q.pending.front();
            q.pending.pop_front();
        }
        LRESULT r = 0;
        bool handled = false;
        if (CWnd* wnd = LiveWindow(s->hWnd)) {
            handled = true;
            r = UiCore::CallWindowProc(wnd, s->message, s->wParam, s->lParam);
        }
        {
            // The result is stored before done is seen: the sender tests done under this same
            // lock, so it cannot wake to a half-written answer.
            std::lock_guard<std::mutex> g(q.lock);
            s->result = r;
            s->handled = handled;
            s->done = true;
        }
        q.done.notify_all();
    }
}

int AfxPendingSentMessages()
{
    SendQueue& q = Sends();
    std::lock_guard<std::mutex> g(q.lock);
    return static_cast<int>(q.pending.size());
}

BOOL AfxPumpMessages(DWORD ms, BOOL* pbPumped)
{
    if (pbPumped) *pbPumped = FALSE;
    if (!AfxIsUiThread()) return CPoolThread::IsAppShutdown() ? FALSE : TRUE;
    const unsigned long before = UiCore::DispatchCount();
    AfxServeSentMessages();
    // A local event loop ended by a one-shot timer, so the call lasts for the given time even if
    // messages arrive before.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // QTimer takes a signed int, so larger values are cut to its maximum, about 24.8 days;
    // 0xFFFFFFFF would otherwise become -1.
    timer.start(static_cast<int>(std::min<DWORD>(ms, 0x7FFFFFFF)));
    loop.exec(QEventLoop::AllEvents);
    if (pbPumped) *pbPumped = UiCore::DispatchCount() != before ? TRUE : FALSE;
    return CPoolThread::IsAppShutdown() ? FALSE : TRUE;
}

void AfxRunIdlePass()
{
    if (!AfxIsUiThread()) return;
    if (CWinApp* app = AfxGetApp()) {
        // The qualified name calls the CWinThread version directly and passes by an override in
        // the application class.
        app->CWinThread::OnIdle(0);
        return;
    }
    CWinThread idle;
    idle.OnIdle(0);
}

void AfxExcludeFromIdle(UINT message)
{
    // Id 0 is what RegisterWindowMessageW answers on failure, so it is not entered. The set has no
    // lock of its own, hence the UI thread only.
    if (AfxIsUiThread() && message) IdleNeutralMessages().insert(message);
}

BOOL AfxIsIdleMessage(UINT message)
{
    if (message == WM_TIMER || message == WM_PAINT) return FALSE;
    // Other threads may not read the set, so they get the cautious answer: the message calls for
    // an idle pass.
    if (!AfxIsUiThread()) return TRUE;
    return IdleNeutralMessages().count(message) ? FALSE : TRUE;
}

// ---- window functions ----

BOOL IsWindow(HWND hWnd) { return LiveWindow(hWnd) ? TRUE : FALSE; }

CWnd* CWnd::FromHandle(HWND hWnd) { return LiveWindow(hWnd); }

namespace {
// SendMessage that also tells whether a window procedure saw the message.
LRESULT SendTracked(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = false;
    // On the UI thread the procedure is called directly; a queued send would wait for the very
    // thread that has to serve it.
    if (AfxIsUiThread()) {
        CWnd* wnd = LiveWindow(hWnd);
        if (!wnd) return 0;
        handled = true;
        return UiCore::CallWindowProc(wnd, message, wParam, lParam);
    }
    if (!IsWindow(hWnd)) return 0;
    auto s = std::make_shared<PendingSend>();
    s->hWnd = hWnd;
    s->message = message;
    s->wParam = wParam;
    s->lParam = lParam;
    SendQueue& q = Sends();
    {
        std::lock_guard<std::mutex> g(q.lock);
        // Tested under the lock AfxUiShutdown uses to empty the queue, so no record can slip in
        // after the emptying and wait for an answer that will not come.
        if (q.shutdown || !g_initialized.load()) return 0;
        q.pending.push_back(s);
    }
    // State first, then the wake-ups: the signal for lock waits, the event for event loops.
    SentSignal().Set();
    // The higher priority puts the event ahead of posted messages already waiting in Qt's queue.
    PostToUi(new QEvent(kServeSends), Qt::HighEventPriority);
    // Ends when the UI thread has handled it, the window goes, or the UI layer shuts down.
    std::unique_lock<std::mutex> lk(q.lock);
    // There is no time limit, so the caller must not hold a plain lock that the window's handler
    // needs.
    q.done.wait(lk, [&] { return s->done; });
    handled = s->handled;
    return s->result;
}
}  // namespace

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The flag is dropped here: a 0 can be the handler's answer or mean that no window saw the
    // message. CoreSendWindow keeps the two apart.
    bool handled = false;
    return SendTracked(hWnd, message, wParam, lParam, handled);
}

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The window is looked up again at delivery, since it may go while the message is queued; TRUE
    // means queued, not handled.
    if (!IsWindow(hWnd)) return FALSE;
    return PostToUi(new PostedMessageEvent(hWnd, message, wParam, lParam)) ? TRUE : FALSE;
}

BOOL PostAppThreadMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The null handle marks a message for the application: the dispatcher gives it to
    // DispatchThreadMessage instead of a window.
    return PostToUi(new PostedMessageEvent(nullptr, message, wParam, lParam)) ? TRUE : FALSE;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    CWnd* wnd = AfxIsUiThread() ? LiveWindow(hWnd) : nullptr;
    if (!wnd) return 0;
    CWndPrivate* d = AfxWndPrivate(wnd);
    if (id == 0) id = 1;
    auto it = d->timers.find(id);
    QTimer* timer = it != d->timers.end() ? it->second : nullptr;
    if (!timer) {
        timer = new QTimer;
        d->timers[id] = timer;
        // Holds the handle and not the window pointer, so each tick looks the window up again.
        QObject::connect(timer, &QTimer::timeout, [hWnd, id, proc] {
            if (proc) {
                proc(hWnd, WM_TIMER, id, 0);
            } else if (CWnd* w = LiveWindow(hWnd)) {
                UiCore::CallWindowProc(w, WM_TIMER, id, 0);
            }
        });
    }
    // At least 1 ms: a QTimer with interval 0 would fire on every pass of the event loop.
    timer->start(static_cast<int>(std::max<UINT>(elapse, 1)));
    return id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR id)
{
    CWnd* wnd = AfxIsUiThread() ? LiveWindow(hWnd) : nullptr;
    if (!wnd) return FALSE;
    CWndPrivate* d = AfxWndPrivate(wnd);
    auto it = d->timers.find(id);
    if (it == d->timers.end()) return FALSE;
    delete it->second;
    d->timers.erase(it);
    return TRUE;
}

UINT_PTR SetThreadedTimer(HWND hWnd, UINT_PTR id, DWORD ms, THREADEDTIMERPROC proc)
{
    if (!IsWindow(hWnd) || ms == 0) return 0;
    return Timers().Set(hWnd, id, ms, proc);
}

BOOL KillThreadedTimer(HWND hWnd, UINT_PTR id) { return Timers().Kill(hWnd, id); }

BOOL DestroyWindow(HWND hWnd)
{
    // Other threads get FALSE, as widgets may be touched only on the UI thread.
    CWnd* wnd = AfxIsUiThread() ? LiveWindow(hWnd) : nullptr;
    return wnd ? wnd->DestroyWindow() : FALSE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    CWnd* wnd = AfxIsUiThread() ? LiveWindow(hWnd) : nullptr;
    QWidget* w = wnd ? wnd->GetWidget() : nullptr;
    if (!w) return FALSE;
    // Read before the change, because the answer is whether the window was visible earlier, not
    // whether the call worked.
    const BOOL wasVisible = w->isVisible() ? TRUE : FALSE;
    // A program's own state change is no request of the window system: no gate applies.
    AfxWndPrivate(wnd)->bridge->ApplyState([nCmdShow](QWidget* t) {
        switch (nCmdShow) {
        case SW_HIDE: t->hide(); break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE: t->showMinimized(); break;
        case SW_SHOWMAXIMIZED: t->showMaximized(); break;
        case SW_SHOWNORMAL:
        case SW_RESTORE: t->showNormal(); break;
        default: t->show(); break;
        }
    });
    return wasVisible;
}

BOOL IsIconic(HWND hWnd)
{
    CWnd* wnd = LiveWindow(hWnd);
    return wnd && wnd->GetWidget() && wnd->GetWidget()->isMinimized() ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hWnd)
{
    CWnd* wnd = LiveWindow(hWnd);
    return wnd && wnd->GetWidget() && wnd->GetWidget()->isMaximized() ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd)
{
    CWnd* wnd = LiveWindow(hWnd);
    return wnd && wnd->GetWidget() && wnd->GetWidget()->isVisible() ? TRUE : FALSE;
}

HWND GetParent(HWND hWnd)
{
    CWnd* wnd = LiveWindow(hWnd);
    QWidget* w = wnd ? wnd->GetWidget() : nullptr;
    if (!w || !w->parentWidget()) return nullptr;
    CWnd* parent = CWnd::FromWidget(w->parentWidget());
    return parent ? parent->m_hWnd : nullptr;
}

HWND GetDlgItem(HWND hDlg, int nID)
{
    CWnd* wnd = AfxIsUiThread() ? LiveWindow(hDlg) : nullptr;
    QWidget* w = wnd ? wnd->GetWidget() : nullptr;
    if (!w) return nullptr;
    // Controls of a form may sit in group boxes and layouts: the nearest one with the id wins.
    for (QWidget* child : w->findChildren<QWidget*>()) {
        const QVariant v = child->property("qanvis.hwnd");
        if (!v.isValid()) continue;
        // The property holds the handle as a number; going through LiveWindow drops one whose
        // window has been destroyed.
        CWnd* c = LiveWindow(HandleToHwnd(v.toUInt()));
        if (c && c->GetDlgCtrlID() == nID) return c->m_hWnd;
    }
    return nullptr;
}

BOOL RedrawWindow(HWND hWnd, LPCRECT rcUpdate, HMENU, UINT flags)
{
    CWnd* wnd = AfxIsUiThread() ? LiveWindow(hWnd) : nullptr;
    QWidget* w = wnd ? wnd->GetWidget() : nullptr;
    if (!w) return FALSE;
    // The right and bottom edges of a RECT lie outside it, while QRect is built from a width and a
    // height: left 10 and right 30 give 20 columns, 10 to 29.
    const QRect r = rcUpdate ? QRect(rcUpdate->left, rcUpdate->top, rcUpdate->right - rcUpdate->left, rcUpdate->bottom - rcUpdate->top)
                             : QRect();
    AfxRepaintWidget(w, rcUpdate ? &r : nullptr, (flags & RDW_UPDATENOW) ? TRUE : FALSE);
    return TRUE;
}

void AfxRepaintWidget(QWidget* pWidget, const QRect* pRect, BOOL bNow)
{
    if (!pWidget) return;
    // repaint paints before it returns; update only marks the area, and Qt merges such marks into
    // one later paint. Without a rectangle each widget is painted over its own full size.
    const auto paint = [&](QWidget* w) {
        const QRect r = pRect ? *pRect : w->rect();
        if (bNow) w->repaint(r);
        else w->update(r);
    };
    paint(pWidget);
    // A scroll area shows its content in a viewport, a widget of its own, so that has to be
    // repainted as well. A given rectangle is used with the same numbers in the viewport's
    // coordinates.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(pWidget))
        if (QWidget* view = area->viewport()) paint(view);
}

BOOL LockWindowUpdate(HWND hWnd)
{
    if (!AfxIsUiThread()) return FALSE;
    if (!hWnd) {
        // The locked window may have been destroyed since; then only the note of it is cleared.
        if (CWnd* locked = LiveWindow(g_lockedWindow)) {
            if (QWidget* w = locked->GetWidget()) w->setUpdatesEnabled(true);
        }
        g_lockedWindow = nullptr;
        return TRUE;
    }
    CWnd* wnd = LiveWindow(hWnd);
    if (!wnd || !wnd->GetWidget()) return FALSE;
    // A lock whose window is gone does not count, so it cannot keep other windows from being
    // locked.
    if (g_lockedWindow && LiveWindow(g_lockedWindow)) return FALSE;  // one locked window per process
    g_lockedWindow = hWnd;
    wnd->GetWidget()->setUpdatesEnabled(false);
    return TRUE;
}

namespace {
BOOL CoreSendWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    bool handled = false;
    const LRESULT r = SendTracked(hWnd, message, wParam, lParam, handled);
    if (result) *result = r;
    // Answers whether a window procedure saw the message and gives its result separately, since a
    // result of 0 alone would not tell.
    return handled ? TRUE : FALSE;
}
}  // namespace
