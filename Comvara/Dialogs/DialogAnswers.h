// The registered messages the shared dialogs answer with, and every value their answers carry.
// The callers only name these messages and read the numbers; which number a user's choice sends
// is decided here, once, and nowhere else:
//
// Overlap dialog (CDlgRecordIntersection), WM_APPLY_RECORDINFO_INTERSECT:
//   wParam low word = action, high word = flags; lParam = the answered CRecordInfo*.
//   - "Keep anyway" on a new entry (merge kind 1) answers IntersectAddRecord; on an edit (merge
//     kind 2) IntersectUpdateRecord. A periodic entry offered with merge kind 1 answers
//     IntersectUpdateRecord with the flag "was periodic" clear, so it goes to the periodic list
//     instead of being added as a one-off that the next merge would drop.
//   - "Discard", Esc, the close box, or the popup closed by another popup answer
//     IntersectKeepPlan once, so the caller refills its record list (it stays empty until an
//     answer comes). The discard answer never carries the auto-correct flag.
//   - Flags: IntersectFlagWasPeriodic repeats the flag the caller opened the dialog with (merge
//     kind 2: the edited entry's former periodic state); IntersectFlagAutoCorrect
//     (= CDlgRecordIntersection::m_nSigAutoCorret) is set when the user ticked "correct the
//     overlap automatically".
//
// Properties dialog (CDlgRecordProperties), WM_RECORDPROPERTIES_CHANGED:
//   wParam 0; lParam = two consecutive CRecordInfo objects: the edited entry, then the defaults
//   record (changed only when "use as defaults" is ticked). Sent on OK only; Cancel and the close
//   box answer nothing and change nothing.
//
// Manual recording dialog (CDlgRecInfoManual), WM_RECORD_INFO_MANUAL_APPLY:
//   wParam ManualApply (1) on OK, ManualCancel (0) when closed any other way; lParam a
//   tagRECORDINFOMANUAL (start, duration, text) in both cases (zeros and an empty text on cancel).
//
// Shut-down popup (CDlgShutDown): when its count-down runs out, or on "Shut down now", the PC is
//   put to sleep: with a plug-in view through its ShutDown request, without one by posting
//   WM_CALLBACK_SHUTDOWN (kind, 0) to the main window. The kind follows the popup's BOOL: TRUE
//   (a wake-up timer is armed for the next recording) gives ShutDownKindStandby, so the timer
//   wakes the PC quickly; FALSE gives ShutDownKindHibernate. "Cancel", Esc and the close box post
//   WM_DLGSHUTDOWN_CANCELED (0, 0) to the parent window instead.
//
// Sub-channel popup (CDlgChooseSubChannel), WM_CHOOSE_SUBCHANNEL: wParam SubChannelJoinsHistory (0:
//   the switch joins the channel history like any other choice of a channel); lParam the
//   popup's tagCHANNELSWITCH. Closing without a choice answers nothing.
//
// Channel-history popup (CDlgChannelHistory), WM_CHOOSE_CHANNELHISTORY: wParam
//   HistoryChoiceJoinsHistory (0: the switch goes through the history like any other, which makes
//   the chosen entry current there); lParam the popup's tagCHANNELSWITCH. Closing without a choice
//   answers nothing.
//
// Host list popup (CDlgChooseIP), WM_CHOOSE_IP: wParam 0, lParam the chosen IPv4 number in host
//   order. Closing without a choice answers nothing.
//
// Records that an answer points to belong to the dialog class, not to the dialog: a posted answer
// never points into a dialog that is already gone, and it stays valid while the next seven
// answers of the same dialog class are given.
#pragma once

#include "WinTypes.h"
#include "WinUser.h"

// "Comvara::WM_APPLY_RECORDINFO_INTERSECT"
extern AFX_EXT_CLASS const UINT WM_APPLY_RECORDINFO_INTERSECT;
// "Comvara::WM_RECORDPROPERTIES_CHANGED"
extern AFX_EXT_CLASS const UINT WM_RECORDPROPERTIES_CHANGED;
// "Comvara::WM_RECORD_INFO_MANUAL_APPLY"
extern AFX_EXT_CLASS const UINT WM_RECORD_INFO_MANUAL_APPLY;
// "Comvara::WM_DLGSHUTDOWN_CANCELED"
extern AFX_EXT_CLASS const UINT WM_DLGSHUTDOWN_CANCELED;
// "Comvara::WM_CALLBACK_SHUTDOWN": the shut-down request to the host's main window (wParam kind).
extern AFX_EXT_CLASS const UINT WM_CALLBACK_SHUTDOWN;
// "Comvara::WM_CALLBACK_UPDATE_CMD_UI": the host's main window refreshes the state of its commands.
extern AFX_EXT_CLASS const UINT WM_CALLBACK_UPDATE_CMD_UI;
// "Comvara::WM_CHOOSE_SUBCHANNEL"
extern AFX_EXT_CLASS const UINT WM_CHOOSE_SUBCHANNEL;
// "Comvara::WM_CHOOSE_CHANNELHISTORY"
extern AFX_EXT_CLASS const UINT WM_CHOOSE_CHANNELHISTORY;
// "Comvara::WM_CHOOSE_IP"
extern AFX_EXT_CLASS const UINT WM_CHOOSE_IP;

namespace DlgAnswer {
// Actions of the overlap dialog (low word of wParam).
enum IntersectAction : WORD {
    IntersectKeepPlan = 0,
    IntersectAddRecord = 1,
    IntersectUpdateRecord = 2,
};
// Flags of the overlap dialog (high word of wParam).
inline constexpr WORD IntersectFlagWasPeriodic = 0x0001;
inline constexpr WORD IntersectFlagAutoCorrect = 0x0002;

inline constexpr WPARAM MakeIntersectWParam(WORD action, WORD flags)
{
    return static_cast<WPARAM>(static_cast<DWORD>(action) | (static_cast<DWORD>(flags) << 16));
}

// wParam of the manual recording dialog's answer.
inline constexpr WPARAM ManualCancel = 0;
inline constexpr WPARAM ManualApply = 1;

// Kinds of the shut-down request (the host hibernates for 0 and suspends for 1).
inline constexpr int ShutDownKindHibernate = 0;
inline constexpr int ShutDownKindStandby = 1;

// wParam of the sub-channel answer (the receiver of the switch reads it as the history flag).
inline constexpr WPARAM SubChannelJoinsHistory = 0;
// wParam of the channel-history answer.
inline constexpr WPARAM HistoryChoiceJoinsHistory = 0;
}  // namespace DlgAnswer

// The manual recording dialog's answer record.
struct tagRECORDINFOMANUAL {
    double dtStart;       // OLE date
    double dtsDuration;   // OLE span (days)
    LPCTSTR pszText;      // the title the user gave; never NULL
};
