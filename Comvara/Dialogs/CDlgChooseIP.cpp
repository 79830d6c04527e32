/*
 * Lists the hosts of a scan and posts the address of the chosen one to the owner's window. Popup
 * builds the dialog and the window around it, OnInitDialog adds one row per host, and Choose uses
 * the row as an index into m_Hosts, so rows and vector must keep the same order. The address
 * travels in the LPARAM itself, so no answer buffer has to outlive the dialog.
 */
#include "CDlgChooseIP.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>


IMPLEMENT_DYNAMIC(CDlgChooseIP, CComvaraPopupDlg)

namespace {
enum : UINT {
    IDS_TITLE = 9285,
    IDS_TAKE = 9286,
    IDS_NONE = 9287,
};

// A popup whose given point is its top left corner, not its centre.
class CTopLeftPopupWindow : public CBGPopupWindow {
public:
    // Leaves the point as it came in.
    BOOL OnAfterCreate(CPoint&) override { return TRUE; }
};
}  // namespace

BEGIN_MESSAGE_MAP(CDlgChooseIP, CComvaraPopupDlg)
ON_COMMAND(IDC_TAKE, OnChooseCurrent)
ON_COMMAND(IDCANCEL, OnCloseCmd)
END_MESSAGE_MAP()

CDlgChooseIP::CDlgChooseIP(const CNetworkHostArray& hosts) : m_Hosts(hosts) {}

// Takes the bytes from the highest down: 0x0A000105 gives 10, 0, 1 and 5.
CString CDlgChooseIP::FormatIP(DWORD dwIP)
{
    CString s;
    s.Format(u"%d.%d.%d.%d", static_cast<int>((dwIP >> 24) & 0xFF), static_cast<int>((dwIP >> 16) & 0xFF),
             static_cast<int>((dwIP >> 8) & 0xFF), static_cast<int>(dwIP & 0xFF));
    return s;
}

BOOL CDlgChooseIP::Popup(CWnd* pOwner, CPoint ptTopLeft, const CNetworkHostArray& hosts, int nAnimationType)
{
    // A popup that is still open goes first, before the new dialog and window exist.
    if (CBGPopupWindow::GetActivePopupWindow()) CBGPopupWindow::DestroyActivePopupWindow(FALSE);
    auto* dlg = new CDlgChooseIP(hosts);
    dlg->m_hAnswerWnd = pOwner ? pOwner->GetSafeHwnd() : nullptr;
    dlg->m_pNotifyWnd = pOwner;
    auto* popup = new CTopLeftPopupWindow;
    popup->SetAnimationType(nAnimationType);
    popup->m_nShowCaption = 0;
    popup->m_nShowCloseButton = 1;
    popup->m_nShadowSize = 7;
    if (!popup->Create(pOwner, IDD, nullptr, ptTopLeft, dlg)) {
        delete popup;  // a window that failed to come up leaves its dialog and itself to the creator
        return FALSE;
    }
    popup->SetFocus();
    return TRUE;
}

BOOL CDlgChooseIP::OnInitDialog()
{
    CComvaraPopupDlg::OnInitDialog();
    QWidget* w = GetWidget();
    QVBoxLayout* layout = BeginLayout(IDS_TITLE);
    if (m_Hosts.empty()) {
        auto* none = new QLabel(Q(LoadDlgString(IDS_NONE)), w);
        none->setObjectName(QStringLiteral("none"));
        layout->addWidget(none);
    }
    QStringList names;
    for (const tagNETWORKHOST& h : m_Hosts) {
        const CString ip = FormatIP(h.dwIP);
        names << (h.strName.IsEmpty() ? Q(ip) : QStringLiteral("%1  (%2)").arg(Q(ip), Q(h.strName)));
    }
    AddChoiceList(layout, IDC_LIST, names, 0)->setVisible(!m_Hosts.empty());
    layout->addLayout(AddButtonRow(w, {{IDC_TAKE, IDS_TAKE}, {IDCANCEL, DlgString::Cancel}}));
    return TRUE;
}

void CDlgChooseIP::Choose(int nIndex)
{
    // With no hosts the range check rejects every index; once m_bAnswered is set, a further choice
    // is dropped.
    if (nIndex < 0 || nIndex >= static_cast<int>(m_Hosts.size()) || m_bAnswered) return;
    PostAnswer(WM_CHOOSE_IP, 0, static_cast<LPARAM>(m_Hosts[static_cast<size_t>(nIndex)].dwIP));
    CloseWindow();
}
