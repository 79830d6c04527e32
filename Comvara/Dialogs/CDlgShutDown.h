// The shut-down popup: counts down, then puts the PC to sleep (kinds and answers in
// DialogAnswers.h). "Now" does it at once; "Cancel", Esc and the close box tell the parent
// window with WM_DLGSHUTDOWN_CANCELED instead.
#pragma once

#include "ComvaraPopupDlg.h"
#include "DialogAnswers.h"

class INuvPluginView;
class QLabel;

class AFX_EXT_CLASS CDlgShutDown : public CComvaraPopupDlg {
    DECLARE_DYNAMIC(CDlgShutDown)

public:
    enum { IDD = 9270 };
    enum { IDC_NOW = IDOK, IDC_CANCEL = IDCANCEL };
    // Seconds the user has to cancel.
    static constexpr int COUNTDOWN_SECONDS = 60;
    static constexpr UINT_PTR TIMER_COUNTDOWN = 9270;

    // Opens the popup centred over the parent. bWakeupArmed: a wake-up timer is armed for the
    // next recording. The view may be NULL; then the request goes to the main window.
    static BOOL Popup(INuvPluginView* pView, HWND hMainWnd, CWnd* pParent, BOOL bWakeupArmed);

    int GetSecondsLeft() const { return m_nSecondsLeft; }
    int GetKind() const;
    // One second of the count-down (the timer's tick).
    void Tick();

    ~CDlgShutDown() override;

protected:
    CDlgShutDown(INuvPluginView* pView, HWND hMainWnd, BOOL bWakeupArmed);
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()
    afx_msg void OnNow();
    afx_msg void OnCancelDlg();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    void ShowText();
    // Sends the shut-down request once.
    void ShutDownNow();

    INuvPluginView* m_pView;
    HWND m_hMainWnd;
    BOOL m_bWakeupArmed;
    int m_nSecondsLeft = COUNTDOWN_SECONDS;
    QLabel* m_pText = nullptr;
};
