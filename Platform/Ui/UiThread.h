// The UI thread: the thread of the QApplication, which owns every window.
//
// Deadlock rule for cross-thread sends. A worker that holds a lock (a list box's, a plan's) and
// sends to the UI thread would deadlock if the UI thread waited for that lock. The layer prevents
// it like this: every wait the UI thread makes for a Kernwerk lock (CSignalMutex,
// CSignalSimpleMutex, CLocalAutoMutex) or for a thread to end (CThreadStartStopper::StopThread)
// keeps serving the sends that wait for the UI thread, through the hooks installed by
// AfxUiInitialize; so do its pumping waits and every event loop, nested ones included. The
// holder's send is handled, the holder goes on and gives the lock back. Locks that a worker may
// hold across a send must therefore be Kernwerk locks, never a bare std::mutex.
#pragma once

#include "WinTypes.h"

class QWidget;
class QRect;

// Installs the UI layer on the calling thread, which must be the QApplication's: the pumping of
// Kernwerk's waits, the UI-thread hooks of CCoreTools, the pre-translation of input. Idempotent.
AFX_EXT_CLASS void AfxUiInitialize();
// Removes the hooks and wakes every pending cross-thread send with 0 (the program ends).
AFX_EXT_CLASS void AfxUiShutdown();
AFX_EXT_CLASS BOOL AfxIsUiThread();
// Handles the sends that wait for the UI thread; on the UI thread only (else nothing).
AFX_EXT_CLASS void AfxServeSentMessages();
// Number of cross-thread sends now waiting.
AFX_EXT_CLASS int AfxPendingSentMessages();
// On the UI thread: dispatches messages and events for dwMilliseconds (a nested loop).
// Elsewhere: returns at once. FALSE when the application shuts down.
AFX_EXT_CLASS BOOL AfxPumpMessages(DWORD dwMilliseconds, BOOL* pbPumped = nullptr);
// One pass of the idle work (command states of the main window and its descendants) as the
// message loop runs it when no message waits.
AFX_EXT_CLASS void AfxRunIdlePass();
// A registered message that only repaints: handling it asks for no idle pass. UI thread only.
AFX_EXT_CLASS void AfxExcludeFromIdle(UINT message);
// Whether handling the message asks for another idle pass: not for timer ticks, paints and the
// messages excluded above.
AFX_EXT_CLASS BOOL AfxIsIdleMessage(UINT message);

// Marks the widget for painting (at once with bNow) where a window of the kit would be redrawn:
// a list or other scroll area draws its items in its viewport, so the viewport is painted too
// (the rectangle, in client coordinates, is the viewport's; null: everything).
AFX_EXT_CLASS void AfxRepaintWidget(QWidget* pWidget, const QRect* pRect, BOOL bNow);
