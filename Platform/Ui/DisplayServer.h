// What the X11 display server knows and the toolkit does not tell: whose window has the keyboard
// when none of ours has it, and whether another client (the window manager) took the keyboard or
// the pointer for a while. Without an X11 display server every answer is "no".
#pragma once

#include <QAbstractNativeEventFilter>
#include <qwindowdefs.h>

#include <array>
#include <cstdint>
#include <map>

#include "WinTypes.h"

// TRUE when the keyboard is with a window that another program shows; FALSE when it is with one
// of ours, with none (or the window manager's own), or the display server cannot tell.
AFX_EXT_CLASS BOOL DisplayKeyboardWithOtherProgram();

// TRUE when the display server has the keyboard with the window or a window inside it (the keys
// typed go there); FALSE otherwise and when the display server cannot tell.
AFX_EXT_CLASS BOOL DisplayKeyboardWithWindow(WId window);

// Counts the grabs of the keyboard or the pointer that took them from the program's windows or
// gave them back (the window manager's Alt+click, Alt+drag or key binding, a popup's grab) as the
// display server's events come in, and notes the count at each key event. The toolkit delivers a
// key event after the events that came with it, so whether a grab came between two keys is known
// only here. Listens from its making to its end.
class AFX_EXT_CLASS CDisplayGrabLog : public QAbstractNativeEventFilter {
public:
    CDisplayGrabLog();
    ~CDisplayGrabLog() override;
    CDisplayGrabLog(const CDisplayGrabLog&) = delete;
    CDisplayGrabLog& operator=(const CDisplayGrabLog&) = delete;
    // The count of grabs before the latest key press (or release) of the server time given (a
    // key message's time); -1 when none was seen (no X11 display server, or long gone).
    long long GrabsBeforeKey(DWORD dwTime, BOOL bPress) const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Key {
        uint32_t time = 0;
        bool press = false;
        long long grabs = -1;
    };
    std::array<Key, 16> m_keys;
    size_t m_nNext = 0;
    long long m_nGrabs = 0;
};

// Counts, for each window, the steps of the window manager's sizing by hand: the sync request it
// sends before the sizes of each step of a drag by the border or by Alt + right button, to a
// window that takes part in that protocol (the toolkit's windows do where the window manager
// offers it). Other sizes, another program's request and the size the window manager gives at the
// drag's end among them, come without one. Listens from its making to its end.
class AFX_EXT_CLASS CDisplaySizingLog : public QAbstractNativeEventFilter {
public:
    CDisplaySizingLog();
    ~CDisplaySizingLog() override;
    CDisplaySizingLog(const CDisplaySizingLog&) = delete;
    CDisplaySizingLog& operator=(const CDisplaySizingLog&) = delete;
    // The steps announced to the window so far (0 without an X11 display server).
    long long DragSteps(WId window) const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::map<uint32_t, long long> m_steps;
    uint32_t m_protocols = 0, m_syncRequest = 0;
};
