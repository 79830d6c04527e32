/*
 * Offers the sleep times found in the string table and reports the chosen one to the owner as a
 * posted message. OnInitDialog fills the combo and OnClickedOk turns the chosen text back into
 * minutes, so the wording of a choice carries its value. The owner is kept both as a pointer and
 * as a handle taken at construction.
 */
#include "DlgSleepTimer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "LivePopupTools.h"
#include "PID.h"
#include "QanvisMessages.h"
#include "SysColor.h"

IMPLEMENT_DYNCREATE(CDlgSleepTimer, CBGPopupDlg)

namespace {
enum : UINT { IDS_SLEEP_TIMER = 7200, IDS_PC_SHUTDOWN = 7201, IDS_OK = 7202 };
}  // namespace

BEGIN_MESSAGE_MAP(CDlgSleepTimer, CBGPopupDlg)
ON_COMMAND(IDC_OK, OnClickedOk)
END_MESSAGE_MAP()

CDlgSleepTimer::CDlgSleepTimer(CNuvVideoDisplay* pDisplay, CWnd* pOwner)
    : m_pDisplay(pDisplay),
      m_bShutdown(TRUE),
      m_header(GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE)),
      m_pOwner(pOwner),
      m_hOwner(pOwner ? pOwner->GetSafeHwnd() : nullptr)
{
    m_pNotifyWnd = pOwner;
}

// The PID texts are read by the same rule (leading blanks, a sign, digits, saturated).
int CDlgSleepTimer::LeadingNumber(LPCTSTR pszText) { return CPID::PIDValue(pszText); }

BOOL CDlgSleepTimer::OnInitDialog()
{
    CBGPopupDlg::OnInitDialog();
    EnableVisualManagerStyle(TRUE, FALSE);

    QWidget* w = GetWidget();
    auto* layout = new QVBoxLayout(w);
    const CRect none(0, 0, 0, 0);
    m_header.Create(LivePopup::LoadString(IDS_SLEEP_TIMER), WS_CHILD | WS_VISIBLE, none, this, IDC_HEADER);
    LivePopup::AddControl(layout, m_header, true);
    m_comboDuration.Create(WS_CHILD | WS_VISIBLE, none, this, IDC_DURATION);
    LivePopup::AddControl(layout, m_comboDuration);
    m_pShutdown = new QCheckBox(LivePopup::Q(LivePopup::LoadString(IDS_PC_SHUTDOWN)), w);
    m_pShutdown->setProperty("controlId", static_cast<int>(IDC_SHUTDOWN));
    m_pShutdown->setChecked(m_bShutdown != FALSE);
    layout->addWidget(m_pShutdown);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(AddButton(w, IDC_OK, LivePopup::LoadString(IDS_OK), TRUE));
    layout->addLayout(row);
    LivePopup::SetPopupMargins(w);

    // Ids without a string are skipped, so a combo position need not match its id. OnClickedOk
    // therefore reads the text and not the index.
    for (UINT id = IDS_FIRST_CHOICE; id <= IDS_LAST_CHOICE; ++id) {
        const CString text = LivePopup::LoadString(id);
        if (!text.IsEmpty()) m_comboDuration.AddString(text);
    }
    m_comboDuration.SetCurSel(0);
    return TRUE;
}

void CDlgSleepTimer::OnClickedOk()
{
    const int sel = m_comboDuration.GetCurSel();
    int minutes = 0;
    HWND receiver = nullptr;
    // Without a selection the receiver stays null: the popup closes and nothing is posted.
    if (sel >= 0) {
        auto* box = qobject_cast<QComboBox*>(m_comboDuration.GetWidget());
        const QString text = box ? box->itemText(sel) : QString();
        // A choice's text must begin with its number. One without a number gives 0 minutes, and
        // that is posted as well.
        minutes = LeadingNumber(reinterpret_cast<LPCTSTR>(text.utf16()));
        // The handle is what gets tested, because the owner may be destroyed while the popup is
        // open and its pointer can't tell.
        if (m_pOwner && ::IsWindow(m_hOwner)) receiver = m_hOwner;
    }
    m_bShutdown = m_pShutdown && m_pShutdown->isChecked() ? TRUE : FALSE;
    // The close is posted, not sent, so this handler finishes before the popup handles it.
    if (CWnd* popup = GetParent()) popup->PostMessage(WM_CLOSE, 0, 0);
    if (receiver)
        ::PostMessage(receiver, WM_SLEEP_TIMER, static_cast<WPARAM>(m_bShutdown), static_cast<LPARAM>(minutes));
}
