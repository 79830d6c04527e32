// How the panel bases carry out the plug-in actions the shell hands them (Execute). Inputs are
// elements of the parameter array from element 0 on; results are appended behind the last element.
// "opt" inputs may be missing and then take the value given.
//
//  action                       inputs                              calls                               appended
//  UnknownPluginAction (0)      -                                   nothing (answers FALSE)             -
//  TimeChanded (1)              -                                   OnSystemTimeChanged                 -
//  RecordingStart (2)           -                                   OnStartRecord                       -
//  RecordingStop (3)            0: int cause (opt 0, asked)         OnStopRecord (GetRecordingStopCause) -
//  BeforeRelease (4)            -                                   BeforeRelease                       -
//  PanelSwitch (5)              0: int activate (opt 1)             PanelSwitch                         -
//  ResetContentChanged (6)      -                                   ResetContentChanged                 -
//  IsContentChanged (7)         -                                   IsContentChanged                    int
//  SaveContent (8)              0: int flag (opt 1, enumSAVECONTENTFLAG) SaveContent                    int
//  LoadContent (9)              -                                   LoadContent                         int
//  SetWaitCursor (10)           0: int enable                       EnableWaitCursor                    -
//  SetDisplayMode (11)          0: int mode; 1: int flag (opt 0)    OnDisplayModeChanged                int
//  ActivateView (12)            0: int active                       OnViewBecomesActive / ...Inactive   -
//  MiniTVActivity (13)          0: int active                       OnMiniTVActivityChanged             -
//  IsBussy (14)                 -                                   IsBussy                             int
//  PluginNotify (15)            0: int notice code                  code 1: OnChannelSwitched           -
//  RemarkChannel (16)           -                                   OnRemarkChannel                     -
//  GetCmdMessageSting (17)      0: int command id                   LoadMessageString                   text, int
//  PretranslateMessage (18)     0: byte buffer, one MSG             PreTranslateMessage                 int
//  SetBaseParam (19)            0: byte buffer, exactly one         SetBaseParam                        int
//                               tagBASEPARAM; 1: int level;
//                               2: int flag (opt 0)
//  GetPanel (20), GetIcons (21) the shell's own; FALSE here          -                                   -
//  ReceiverPowerStateChanged (22) -                                 OnReceiverPowerStateChanged         -
//  ThreadUpdateNotify (23)      0: int wParam (opt 0); 1: int lParam (opt 0)  OnThreadUpdateNotify      int
//  InitializeBackgroundThreads (24) -                               InitializeBackgroundThreads         int
//
// Execute answers TRUE when the action is one of these (not 0, 20 or 21) and its inputs could be
// read and its results appended.
#pragma once

#include <memory>

#include "CDlgRecordIntersection.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "PluginAPI.h"
#include "Wnd.h"

// Sets the states of the commands of a popup menu (and its sub-menus) from the target's update
// handlers.
AFX_EXT_CLASS void NuvRouteMenuCommands(CCmdTarget* pTarget, HMENU hMenu);
// The screen point of a mouse message's client point (x in the low word, y in the high word).
AFX_EXT_CLASS POINT NuvClientToScreen(CWnd* pWnd, LPARAM lParam);
// Shows or hides the panel window's wait cursor for the count.
AFX_EXT_CLASS void NuvShowWaitCursor(CWnd* pWnd, LRESULT nCount);

namespace NuvPanel {

inline BOOL InputInt(SAFEARRAY** pp, LONG index, int& value)
{
    CCoreComVariant v;
    VARIANT raw;
    VariantInit(&raw);
    if (!pp || !CCoreTools::GetVariantParamFromSafeArray(pp, index, raw)) return FALSE;
    v.Attach(raw);
    return v.GetInt(value);
}

inline void OptionalInt(SAFEARRAY** pp, LONG index, int& value)
{
    if (pp && *pp && CCoreTools::GetSafeArrayParamCount(*pp) > index) InputInt(pp, index, value);
}

inline BOOL AppendInt(SAFEARRAY** pp, int value)
{
    return pp && CCoreTools::AddVariantParamToSafeArray(pp, CCoreComVariant(static_cast<LONG>(value)));
}

}  // namespace NuvPanel

template <typename Panel> BOOL NuvPanelExecute(Panel& panel, enumPLUGINACTION nAction, SAFEARRAY** pp)
{
    using namespace NuvPanel;
    int a = 0, b = 0;
    switch (nAction) {
    case TimeChanded: panel.OnSystemTimeChanged(); return TRUE;
    case RecordingStart: panel.OnStartRecord(); return TRUE;
    case RecordingStop:
        a = RecordingStopAsked;
        OptionalInt(pp, 0, a);
        panel.SetRecordingStopCause(a);
        panel.OnStopRecord();
        panel.SetRecordingStopCause(RecordingStopAsked);
        return TRUE;
    case BeforeRelease: panel.BeforeRelease(); return TRUE;
    case PanelSwitch:
        a = 1;
        OptionalInt(pp, 0, a);
        panel.PanelSwitch(a != 0);
        return TRUE;
    // An entry waiting in the panel's overlap dialog is an unsaved change: the host's "Save
    // changes ?" covers it. A save after that question (flag 0: the exit, a view switch) keeps it
    // first, a discard drops it first; a save without it (File > Save) leaves the dialog open.
    case ResetContentChanged:
        CDlgRecordIntersection::AnswerWaitingFor(panel.GetSafeHwnd(), FALSE);
        panel.ResetContentChanged();
        return TRUE;
    case IsContentChanged:
        return AppendInt(pp,
                         panel.IsContentChanged() || CDlgRecordIntersection::IsWaitingFor(panel.GetSafeHwnd()) ? 1 : 0);
    case SaveContent:
        a = 1;
        OptionalInt(pp, 0, a);
        if (a != SaveContentAsk) CDlgRecordIntersection::AnswerWaitingFor(panel.GetSafeHwnd(), TRUE);
        return AppendInt(pp, panel.SaveContent(a != SaveContentUnattended) ? 1 : 0);
    case LoadContent: return AppendInt(pp, panel.LoadContent() ? 1 : 0);
    case SetWaitCursor:
        if (!InputInt(pp, 0, a)) return FALSE;
        panel.EnableWaitCursor(a != 0);
        return TRUE;
    case SetDisplayMode:
        if (!InputInt(pp, 0, a)) return FALSE;
        OptionalInt(pp, 1, b);
        return AppendInt(pp, panel.OnDisplayModeChanged(a, b != 0) ? 1 : 0);
    case ActivateView:
        if (!InputInt(pp, 0, a)) return FALSE;
        panel.m_bViewActive = a != 0;
        if (a) panel.OnViewBecomesActive();
        else panel.OnViewBecomesInactive();
        return TRUE;
    case MiniTVActivity:
        if (!InputInt(pp, 0, a)) return FALSE;
        panel.OnMiniTVActivityChanged(a != 0);
        return TRUE;
    case IsBussy: return AppendInt(pp, panel.IsBussy() ? 1 : 0);
    case PluginNotify:
        if (!InputInt(pp, 0, a)) return FALSE;
        if (a == 1) panel.OnChannelSwitched();
        return TRUE;
    case RemarkChannel: panel.OnRemarkChannel(); return TRUE;
    case GetCmdMessageSting: {
        if (!InputInt(pp, 0, a)) return FALSE;
        CString text;
        const BOOL ok = panel.LoadMessageString(static_cast<UINT>(a), text);
        return CCoreTools::AddVariantParamToSafeArray(pp, CCoreComVariant(static_cast<LPCTSTR>(text))) &&
               AppendInt(pp, ok ? 1 : 0);
    }
    case PretranslateMessage: {
        MSG msg{};
        if (!pp || !CCoreTools::GetBufferParamFromSafeArray(pp, 0, &msg, sizeof(MSG), TRUE, FALSE)) return FALSE;
        return AppendInt(pp, panel.PreTranslateMessage(&msg) ? 1 : 0);
    }
    case SetBaseParam: {
        auto block = std::make_unique<tagBASEPARAM>();
        if (!pp || !CCoreTools::GetBufferParamFromSafeArray(pp, 0, block.get(), sizeof(tagBASEPARAM), TRUE, FALSE))
            return FALSE;
        if (!InputInt(pp, 1, a)) return FALSE;
        OptionalInt(pp, 2, b);
        return AppendInt(pp, panel.SetBaseParam(block.get(), static_cast<WORD>(a), b != 0) ? 1 : 0);
    }
    case ReceiverPowerStateChanged: panel.OnReceiverPowerStateChanged(); return TRUE;
    case ThreadUpdateNotify:
        OptionalInt(pp, 0, a);
        OptionalInt(pp, 1, b);
        return AppendInt(pp,
                         static_cast<int>(panel.OnThreadUpdateNotify(static_cast<WPARAM>(a), static_cast<LPARAM>(b))));
    case InitializeBackgroundThreads: return AppendInt(pp, panel.InitializeBackgroundThreads() ? 1 : 0);
    case UnknownPluginAction:
    case GetPanel:
    case GetIcons:
    default: return FALSE;
    }
}
