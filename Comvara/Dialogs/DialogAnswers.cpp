/*
 * Obtains the message numbers by registering their texts, so sender and receiver get the same
 * number from the same text. The calls run during static initialisation: the values cannot serve
 * as case labels, and static initialisers elsewhere must not rely on them.
 */
#include "DialogAnswers.h"

const UINT WM_APPLY_RECORDINFO_INTERSECT = RegisterWindowMessage(u"Comvara::WM_APPLY_RECORDINFO_INTERSECT");
const UINT WM_RECORDPROPERTIES_CHANGED = RegisterWindowMessage(u"Comvara::WM_RECORDPROPERTIES_CHANGED");
const UINT WM_RECORD_INFO_MANUAL_APPLY = RegisterWindowMessage(u"Comvara::WM_RECORD_INFO_MANUAL_APPLY");
const UINT WM_DLGSHUTDOWN_CANCELED = RegisterWindowMessage(u"Comvara::WM_DLGSHUTDOWN_CANCELED");
const UINT WM_CALLBACK_SHUTDOWN = RegisterWindowMessage(u"Comvara::WM_CALLBACK_SHUTDOWN");
const UINT WM_CALLBACK_UPDATE_CMD_UI = RegisterWindowMessage(u"Comvara::WM_CALLBACK_UPDATE_CMD_UI");
const UINT WM_CHOOSE_SUBCHANNEL = RegisterWindowMessage(u"Comvara::WM_CHOOSE_SUBCHANNEL");
const UINT WM_CHOOSE_CHANNELHISTORY = RegisterWindowMessage(u"Comvara::WM_CHOOSE_CHANNELHISTORY");
const UINT WM_CHOOSE_IP = RegisterWindowMessage(u"Comvara::WM_CHOOSE_IP");
