/*
 * Keeps the Installer's windows served while its single UI thread waits, and gives the program its
 * trace, message box and strings. The pumping functions serve the sends of other threads first and
 * then let Qt's event dispatcher handle what is queued; off the UI thread they do nothing. The
 * idle counter and the trace sink are plain globals without a lock, so their callers must not use
 * them from several threads at once.
 */
#include "InstallerServices.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <QTimer>

#include <chrono>
#include <cstdio>

#include "Convert.h"

#include "KitMessageBox.h"
#include "Resources.h"
#include "UiThread.h"
#include "WinApp.h"

namespace {
LONG g_idleCount = 0;
LPFNINSTALLERTRACE g_traceSink = nullptr;
void* g_traceContext = nullptr;
}  // namespace

void WaitPumping(DWORD dwMilliseconds)
{
    if (!AfxIsUiThread()) return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return;
    g_idleCount = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Read before the serving, so that a round that served nothing but a send still counts as
        // work and the loop goes on.
        const bool served = AfxPendingSentMessages() > 0;
        AfxServeSentMessages();
        // Handles what waits, without waiting for more; nothing waiting ends the wait.
        const bool dispatched = dispatcher->processEvents(QEventLoop::AllEvents);
        if (!served && !dispatched) return;
        // The bound is checked after a round, so even 0 ms handles one round, and a slow handler
        // can overrun it.
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed >= std::chrono::milliseconds(dwMilliseconds)) return;
    }
}

void WaitPumpingKickIdle()
{
    if (CWinApp* app = AfxGetApp()) app->OnIdle(g_idleCount++);
}

void PumpWaitingMessage(HWND hWnd)
{
    if (!AfxIsUiThread() || !IsWindow(hWnd)) return;
    AfxServeSentMessages();
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->processEvents(QEventLoop::AllEvents);
}

void PumpOneMessage(DWORD dwMaxWait)
{
    if (!AfxIsUiThread()) return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return;
    const bool served = AfxPendingSentMessages() > 0;
    AfxServeSentMessages();
    if (dispatcher->processEvents(QEventLoop::AllEvents) || served) return;
    // Nothing waited: wait for the next one, never longer than the bound.
    QTimer bound;
    // On an empty queue this timer is what wakes the blocking call below.
    bound.setSingleShot(true);
    bound.start(static_cast<int>(dwMaxWait));
    dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    // Sends that came in during the wait are served before the return.
    AfxServeSentMessages();
}

void InstallerTrace(const CString& line)
{
    std::fprintf(stderr, "Installer: %s\n", TextConv::ToUtf8(line.str()).c_str());
    if (g_traceSink) g_traceSink(line, g_traceContext);
}

void SetInstallerTraceSink(LPFNINSTALLERTRACE pfnSink, void* pContext)
{
    g_traceSink = pfnSink;
    g_traceContext = pContext;
}

int InstallerMessageBox(HWND hOwner, LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType)
{
    MSGBOXPARAMS params{sizeof(MSGBOXPARAMS), hOwner, nullptr, lpszText, lpszCaption, nType, nullptr, 0, nullptr, 0};
    CBCGPMessageBox box(&params);
    return box.DoModal();
}

CString InstallerString(UINT nID)
{
    std::u16string text;
    Resources::FindString(ThisModuleResourceHandle(), nID, text);
    return CString(text.c_str());
}
