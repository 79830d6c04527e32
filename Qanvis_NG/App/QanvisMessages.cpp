/*
 * Obtains the program's message numbers by registering a text for each and keeps them in constants
 * that other code can compare with or post. A second part lists the same constants in a table of
 * text and address, so that code can walk through them without naming each one. The numbers are
 * assigned while the static objects are initialised, which makes the texts, not the values, the
 * fixed part. Text and variable are paired by hand in both places, so a new message needs an entry
 * in each.
 */
#include "QanvisMessages.h"

#include "RegisteredMessages.h"

// Registering an equal text yields an equal number, so sender and receiver agree through the
// string alone. The value is known only at run time and cannot serve as a case label. Static
// initialisers in other source files may run earlier and would still read 0.
const UINT WM_CHANNEL_CHANGED = RegisterWindowMessage(u"CDlgChooseChannel::WM_CHANNEL_CHANGED");
const UINT WM_SLEEP_TIMER = RegisterWindowMessage(u"CDlgSleepTimer::WM_SLEEP_TIMER");
const UINT BRING_MINI_WINDOW_TO_TOP = RegisterWindowMessage(u"CNuvMiniTV::BRING_MINI_WINDOW_TO_TOP");
const UINT STARTUP_VOLUME = RegisterWindowMessage(u"CNuvMiniTV::STARTUP_VOLUME");
const UINT MOUSE_WATCHDOG = RegisterWindowMessage(u"CNuvVideoDisplay::MOUSE_WATCHDOG");
const UINT WM_VIDEODISPLAY_DBL_CLICK = RegisterWindowMessage(u"CNuvVideoDisplay::WM_VIDEODISPLAY_DBL_CLICK");
// This text is set by the Windows shell, which announces a new taskbar button with it, so it must
// stay exactly as it is.
const UINT WM_TASKBAR_BUTTON_CREATED = RegisterWindowMessage(u"TaskbarButtonCreated");
const UINT QANVSNG_WM_OnAppExit2 = RegisterWindowMessage(u"QANVSNG_WM_OnAppExit2");
const UINT QANVSNG_WM_OnUpdateMainFrame = RegisterWindowMessage(u"QANVSNG_WM_OnUpdateMainFrame");
const UINT QANVSNG_WM_OnShtDown2 = RegisterWindowMessage(u"QANVSNG_WM_OnShtDown2");
const UINT QANVSNG_WM_SYSTEMTRAY_NOTIFY = RegisterWindowMessage(u"QANVSNG_WM_SYSTEMTRAY_NOTIFY");
const UINT QANVSNG_INSTALLER_SHUTDOWN = RegisterWindowMessage(u"QANVSNG_INSTALLER_SHUTDOWN");
const UINT QANVSNG_WM_CALLBACK_RELOAD_PARAMS = RegisterWindowMessage(u"QANVSNG_WM_CALLBACK_RELOAD_PARAMS");
const UINT QANVSNG_WM_CALLBACK_SET_TIME = RegisterWindowMessage(u"QANVSNG_WM_CALLBACK_SET_TIME");
// The prefix is spelled differently from here on than in the names above. It is part of the
// registered text, so unifying the spelling would produce a different message.
const UINT QANVISNG_WM_CALLBACK_REBOOT = RegisterWindowMessage(u"QANVISNG_WM_CALLBACK_REBOOT");
const UINT QANVISNG_WM_CALLBACK_DISPLAY_POPUP = RegisterWindowMessage(u"QANVISNG_WM_CALLBACK_DISPLAY_POPUP");
const UINT QANVISNG_WM_POWERUP_RESUME = RegisterWindowMessage(u"QANVISNG_WM_POWERUP_RESUME");
const UINT QANVISNG_WM_CALLBACK_PENDING = RegisterWindowMessage(u"QANVISNG_WM_CALLBACK_PENDING");
// The text does not follow the variable's name here. Other code registering this message has to
// use the text.
const UINT WM_PLUGIN_STOP_RECORD = RegisterWindowMessage(u"CQanvisApp::OnPluginStopRecord");
const UINT WM_PLUGIN_START_RECORD = RegisterWindowMessage(u"CQanvisApp::OnPluginStartRecord");
const UINT WM_PLUGIN_NOTIFY = RegisterWindowMessage(u"CQanvisApp::OnPluginNotify");
const UINT WM_SHOW_ABORT_ACTION_MESSAGE = RegisterWindowMessage(u"CQanvisApp::OnShowAbortActionMessage");
const UINT WM_CALLBACK_POWERSTATE_CHANGED = RegisterWindowMessage(u"CQanvisApp::WM_CALLBACK_POWERSTATE_CHANGED");

// The table belongs to this function and lives until the program ends, so the caller must not free
// it. The number of entries comes back through count.
const QanvisRegisteredMessage* QanvisRegisteredMessages(size_t& count)
{
    // Holds the addresses of the constants, not their values, so a reader gets the number that is
    // in the variable at that time.
    static const QanvisRegisteredMessage table[] = {
        {u"CDlgChooseChannel::WM_CHANNEL_CHANGED", &WM_CHANNEL_CHANGED},
        {u"CDlgSleepTimer::WM_SLEEP_TIMER", &WM_SLEEP_TIMER},
        {u"CNuvMiniTV::BRING_MINI_WINDOW_TO_TOP", &BRING_MINI_WINDOW_TO_TOP},
        {u"CNuvMiniTV::STARTUP_VOLUME", &STARTUP_VOLUME},
        {u"CNuvVideoDisplay::MOUSE_WATCHDOG", &MOUSE_WATCHDOG},
        {u"CNuvVideoDisplay::WM_VIDEODISPLAY_DBL_CLICK", &WM_VIDEODISPLAY_DBL_CLICK},
        {u"TaskbarButtonCreated", &WM_TASKBAR_BUTTON_CREATED},
        {u"QANVSNG_WM_OnAppExit2", &QANVSNG_WM_OnAppExit2},
        {u"QANVSNG_WM_OnUpdateMainFrame", &QANVSNG_WM_OnUpdateMainFrame},
        {u"QANVSNG_WM_OnShtDown2", &QANVSNG_WM_OnShtDown2},
        {u"QANVSNG_WM_SYSTEMTRAY_NOTIFY", &QANVSNG_WM_SYSTEMTRAY_NOTIFY},
        {u"QANVSNG_INSTALLER_SHUTDOWN", &QANVSNG_INSTALLER_SHUTDOWN},
        {u"QANVSNG_WM_CALLBACK_RELOAD_PARAMS", &QANVSNG_WM_CALLBACK_RELOAD_PARAMS},
        {u"QANVSNG_WM_CALLBACK_SET_TIME", &QANVSNG_WM_CALLBACK_SET_TIME},
        {u"QANVISNG_WM_CALLBACK_REBOOT", &QANVISNG_WM_CALLBACK_REBOOT},
        {u"QANVISNG_WM_CALLBACK_DISPLAY_POPUP", &QANVISNG_WM_CALLBACK_DISPLAY_POPUP},
        {u"QANVISNG_WM_POWERUP_RESUME", &QANVISNG_WM_POWERUP_RESUME},
        {u"QANVISNG_WM_CALLBACK_PENDING", &QANVISNG_WM_CALLBACK_PENDING},
        {u"CQanvisApp::OnPluginStopRecord", &WM_PLUGIN_STOP_RECORD},
        {u"CQanvisApp::OnPluginStartRecord", &WM_PLUGIN_START_RECORD},
        {u"CQanvisApp::OnPluginNotify", &WM_PLUGIN_NOTIFY},
        {u"CQanvisApp::OnShowAbortActionMessage", &WM_SHOW_ABORT_ACTION_MESSAGE},
        {u"CQanvisApp::WM_CALLBACK_POWERSTATE_CHANGED", &WM_CALLBACK_POWERSTATE_CHANGED},
    };
    // Derived from the array, so it follows when entries are added or removed.
    count = sizeof table / sizeof table[0];
    return table;
}
