// Scoped guards of the panels: each asks the host for a state on entry and gives it back on exit,
// through the panel's INuvPluginView. A guard made while the view has no host does nothing on
// either side, so the host's counters stay balanced. Display items never wait for the UI thread
// (INuvPluginView::DisplayItem), so the guards may be held on worker threads.
#pragma once

#include "NuvPluginView.h"

class AFX_EXT_CLASS CNuvViewPanelGuard {
public:
    CNuvViewPanelGuard(const CNuvViewPanelGuard&) = delete;
    CNuvViewPanelGuard& operator=(const CNuvViewPanelGuard&) = delete;

protected:
    explicit CNuvViewPanelGuard(INuvPluginView* pView) : m_pView(pView && pView->HasHost() ? pView : nullptr) {}
    ~CNuvViewPanelGuard() = default;
    INuvPluginView* m_pView;
};

// The host's command states stay as they are (command-UI lock counter up, down on exit).
class AFX_EXT_CLASS CNuvViewPanelUILocker : public CNuvViewPanelGuard {
public:
    explicit CNuvViewPanelUILocker(INuvPluginView* pView);
    ~CNuvViewPanelUILocker();
};

// The main window's busy state and wait cursor.
class AFX_EXT_CLASS CNuvViewPanelAppWaitCursor : public CNuvViewPanelGuard {
public:
    explicit CNuvViewPanelAppWaitCursor(INuvPluginView* pView);
    ~CNuvViewPanelAppWaitCursor();
};

// The live window's wait cursor.
class AFX_EXT_CLASS CNuvViewPanelMiniTVWaitCursor : public CNuvViewPanelGuard {
public:
    explicit CNuvViewPanelMiniTVWaitCursor(INuvPluginView* pView);
    ~CNuvViewPanelMiniTVWaitCursor();
};

// The network-activity LED: on for bOn, off again on exit.
class AFX_EXT_CLASS CNuvViewPanelNetworkLED : public CNuvViewPanelGuard {
public:
    explicit CNuvViewPanelNetworkLED(INuvPluginView* pView, BOOL bOn = TRUE);
    ~CNuvViewPanelNetworkLED();

private:
    BOOL m_bOn;
};

// The host's receiver-alive watchdog is off while it lives, so long receiver work does not count
// as a dead receiver.
class AFX_EXT_CLASS CNuvViewPanelBoxAlliveWatcher : public CNuvViewPanelGuard {
public:
    explicit CNuvViewPanelBoxAlliveWatcher(INuvPluginView* pView);
    ~CNuvViewPanelBoxAlliveWatcher();
};

// The application may not close while it lives (the host's close lock).
class AFX_EXT_CLASS CNuvViewPanelAppLock : public CNuvViewPanelGuard {
public:
    explicit CNuvViewPanelAppLock(INuvPluginView* pView);
    ~CNuvViewPanelAppLock();
};
