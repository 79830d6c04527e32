#include "InstallerServices.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <chrono>

#include "KitMessageBox.h"
#include "Resources.h"
#include "UiThread.h"
#include "WinApp.h"

namespace {
LONG g_idleCount = 0;
}

void WaitPumping(DWORD dwMilliseconds)
{
    if (!AfxIsUiThread()) return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return;
    g_idleCount = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const bool served = AfxPendingSentMessages() > 0;
        AfxServeSentMessages();
        // Handles what waits, without waiting for more; nothing waiting ends the wait.
        const bool dispatched = dispatcher->processEvents(QEventLoop::AllEvents);
        if (!served && !dispatched) return;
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
