// Watching a signal without waiting for it: kept apart from Signal.h so that its <functional>
// reaches only the few callers that watch.
#pragma once

#include <functional>
#include <memory>

#include "Signal.h"

// Watches a signal without consuming it: onSet runs (on the setting thread, while the signal is
// being set) whenever the signal is set or destroyed, so a thread that waits for something else
// (a socket, a transfer) can be woken. onSet must be short and must not touch that signal.
class AFX_EXT_CLASS CSignalWatch {
public:
    // A null handle is never set; an unknown or destroyed one counts as set.
    CSignalWatch(HSIGNAL hSignal, std::function<void()> onSet);
    ~CSignalWatch();
    CSignalWatch(const CSignalWatch&) = delete;
    CSignalWatch& operator=(const CSignalWatch&) = delete;

    // Set now, or destroyed (never consumes an auto-reset signal).
    BOOL IsSet() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
};
