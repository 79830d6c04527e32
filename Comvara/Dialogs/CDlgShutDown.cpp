/*
 * Runs a one-second countdown that ends in a shut-down request unless the user stops it. The
 * timer, the Now button and Cancel lead to a single outcome, because m_bAnswered is set by
 * whichever comes first and checked by the others. A request leaves through ShutDownNow, a
 * cancellation through PostAnswer, and the destructor covers a popup that goes away without
 * either.
 */
#include "CDlgShutDown.h"

#include <QLabel>
#include <QVBoxLayout>

#include "DlgPluginView.h"

IMPLEMENT_DYNAMIC(CDlgShutDown, CComvaraPopupDlg)

namespace {
enum : UINT {
    IDS_TITLE = 9270,
    IDS_TEXT_STANDBY = 9271,
    IDS_TEXT_HIBERNATE = 9272,
    IDS_NOW = 9273,
};
}  // namespace

BEGIN_MESSAGE_MAP(CDlgShutDown, CComvaraPopupDlg)
ON_COMMAND(IDC_NOW, OnNow)
ON_COMMAND(IDC_CANCEL, OnCancelDlg)
ON_WM_TIMER()
END_MESSAGE_MAP()

CDlgShutDown::CDlgShutDown(INuvPluginView* pView, HWND hMainWnd, BOOL bWakeupArmed)
    : m_pView(pView), m_hMainWnd(hMainWnd), m_bWakeupArmed(bWakeupArmed)
{
}

CDlgShutDown::~CDlgShutDown()
{
    // Gone without a choice (closed, or replaced by another popup): the shut-down is off.
    if (NeedsClosingAnswer()) PostAnswer(WM_DLGSHUTDOWN_CANCELED, 0, 0);
}

BOOL CDlgShutDown::Popup(INuvPluginView* pView, HWND hMainWnd, CWnd* pParent, BOOL bWakeupArmed)
{
    return ShowPopup(new CDlgShutDown(pView, hMainWnd, bWakeupArmed), pParent, CPoint(-1, -1), TRUE, 0);
}

int CDlgShutDown::GetKind() const
{
    return m_bWakeupArmed ? DlgAnswer::ShutDownKindStandby : DlgAnswer::ShutDownKindHibernate;
}

BOOL CDlgShutDown::OnInitDialog()
{
    CComvaraPopupDlg::OnInitDialog();
    QWidget* w = GetWidget();
    QVBoxLayout* layout = BeginLayout(IDS_TITLE);
    m_pText = new QLabel(w);
    m_pText->setObjectName(QStringLiteral("text"));
    m_pText->setWordWrap(true);
    m_pText->setMinimumWidth(300);
    layout->addWidget(m_pText);
    layout->addLayout(AddButtonRow(w, {{IDC_CANCEL, DlgString::Cancel}, {IDC_NOW, IDS_NOW}}));
    ShowText();
    // The text is shown before the timer starts, so the full 60 seconds are visible during the
    // first second.
    SetTimer(TIMER_COUNTDOWN, 1000);
    return TRUE;
}

void CDlgShutDown::ShowText()
{
    CString text;
    text.Format(LoadDlgString(m_bWakeupArmed ? IDS_TEXT_STANDBY : IDS_TEXT_HIBERNATE), m_nSecondsLeft);
    if (m_pText) m_pText->setText(Q(text));
}

void CDlgShutDown::Tick()
{
    if (m_bAnswered) return;
    // Starting from 60, the first 59 ticks refresh the text and the 60th reaches zero and sends
    // the request.
    if (--m_nSecondsLeft > 0) {
        ShowText();
        return;
    }
    m_nSecondsLeft = 0;
    ShutDownNow();
}

void CDlgShutDown::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == TIMER_COUNTDOWN) Tick();
}

void CDlgShutDown::ShutDownNow()
{
    if (m_bAnswered) return;
    // Set directly rather than through PostAnswer, so that nothing is posted to the parent and the
    // destructor does not report a cancellation after the request.
    m_bAnswered = TRUE;
    KillTimer(TIMER_COUNTDOWN);
    // The view's request; without a view (or when it cannot reach the host) the main window's.
    if (!(m_pView && DlgViewShutDown(m_pView, GetKind())) && m_hMainWnd && ::IsWindow(m_hMainWnd))
        ::PostMessage(m_hMainWnd, WM_CALLBACK_SHUTDOWN, static_cast<WPARAM>(GetKind()), 0);
    CloseWindow();
}

void CDlgShutDown::OnNow() { ShutDownNow(); }

void CDlgShutDown::OnCancelDlg()
{
    KillTimer(TIMER_COUNTDOWN);
    PostAnswer(WM_DLGSHUTDOWN_CANCELED, 0, 0);
    CloseWindow();
}
