/*
 * Pairs a host request in each constructor with its opposite in the destructor. Both use the
 * m_pView chosen at construction, so the view must outlive the guard. The values differ by item:
 * the wait cursors and the LED send 1 on entry and 0 on exit, the watchdog and the close lock 0
 * and then 1.
 */
#include "NuvViewPanelGuards.h"

#include "PluginDisplayItems.h"

CNuvViewPanelUILocker::CNuvViewPanelUILocker(INuvPluginView* pView) : CNuvViewPanelGuard(pView)
{
    if (m_pView) m_pView->LockCmdUI(TRUE);
}

CNuvViewPanelUILocker::~CNuvViewPanelUILocker()
{
    if (m_pView) m_pView->LockCmdUI(FALSE);
}

CNuvViewPanelAppWaitCursor::CNuvViewPanelAppWaitCursor(INuvPluginView* pView) : CNuvViewPanelGuard(pView)
{
    if (m_pView) m_pView->DisplayItem(DISPLAY_ITEM_BUSY, 1);
}

CNuvViewPanelAppWaitCursor::~CNuvViewPanelAppWaitCursor()
{
    if (m_pView) m_pView->DisplayItem(DISPLAY_ITEM_BUSY, 0);
}

CNuvViewPanelMiniTVWaitCursor::CNuvViewPanelMiniTVWaitCursor(INuvPluginView* pView) : CNuvViewPanelGuard(pView)
{
    if (m_pView) m_pView->DisplayItem(DISPLAY_ITEM_LIVE_TV_WAIT_CURSOR, 1);
}

CNuvViewPanelMiniTVWaitCursor::~CNuvViewPanelMiniTVWaitCursor()
{
    if (m_pView) m_pView->DisplayItem(DISPLAY_ITEM_LIVE_TV_WAIT_CURSOR, 0);
}

CNuvViewPanelNetworkLED::CNuvViewPanelNetworkLED(INuvPluginView* pView, BOOL bOn) : CNuvViewPanelGuard(pView), m_bOn(bOn)
{
    // With bOn FALSE neither side sends anything, so such a guard leaves the LED as it is rather
    // than switching it off.
    if (m_pView && m_bOn) m_pView->DisplayItem(DISPLAY_ITEM_NETWORK_LED, 1);
}

CNuvViewPanelNetworkLED::~CNuvViewPanelNetworkLED()
{
    if (m_pView && m_bOn) m_pView->DisplayItem(DISPLAY_ITEM_NETWORK_LED, 0);
}

CNuvViewPanelBoxAlliveWatcher::CNuvViewPanelBoxAlliveWatcher(INuvPluginView* pView) : CNuvViewPanelGuard(pView)
{
    if (m_pView) m_pView->DisplayItem(DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG, 0);
}

CNuvViewPanelBoxAlliveWatcher::~CNuvViewPanelBoxAlliveWatcher()
{
    if (m_pView) m_pView->DisplayItem(DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG, 1);
}

// The host's close-lock item raises its counter for 0 and lowers it for any other value.
CNuvViewPanelAppLock::CNuvViewPanelAppLock(INuvPluginView* pView) : CNuvViewPanelGuard(pView)
{
    if (m_pView) m_pView->DisplayItem(DISPLAY_ITEM_CLOSE_LOCK, 0);
}

CNuvViewPanelAppLock::~CNuvViewPanelAppLock()
{
    // With two nested locks the entries send 0 twice and raise the counter by two; the first
    // exit's 1 lowers it by one, so the outer lock still holds.
    if (m_pView) m_pView->DisplayItem(DISPLAY_ITEM_CLOSE_LOCK, 1);
}
