/*
 * Shows a popup with a box of TV bouquets above a channel list and reports the channel picked to
 * its owner window. Choosing a bouquet fetches its channels from the receiver if none are held
 * yet, then marks and shows them. Picking a channel fills a static record, disables both controls
 * and posts the record's address. The record is static because the owner reads it after the
 * handler has returned.
 */
#include "DlgChooseChannel.h"

#include <QVBoxLayout>
#include <QWidget>

#include "CBGWaitCursor.h"
#include "FenestroModule.h"
#include "HandleTable.h"
#include "LivePopupTools.h"
#include "NHttpReader.h"
#include "Qanvis.h"
#include "QanvisMessages.h"
#include "SysColor.h"
#include "Trace.h"

IMPLEMENT_DYNCREATE(CDlgChooseChannel, CBGPopupDlg)

tagCHANNELSWITCH CDlgChooseChannel::m_ChannelSwitch = {};
CPoint CDlgChooseChannel::m_ptPosition;

namespace {
enum : UINT { IDS_BOUQUETS = 1710, IDS_CHANNEL_LIST = 1711 };
constexpr int kComboVisibleItems = 15;
}  // namespace

BEGIN_MESSAGE_MAP(CDlgChooseChannel, CBGPopupDlg)
ON_CONTROL(CBN_SELCHANGE, IDC_COMBOBOUQUETS, OnCbnSelchangeCombobouquets)
ON_NOTIFY(LB_ITEMSELECTED, IDC_LISTCHANNELS, OnChannelItemSelected)
END_MESSAGE_MAP()

CDlgChooseChannel::CDlgChooseChannel(LPCTSTR pszBouquetID, LPCTSTR pszChannelID, CWnd* pOwner)
    : m_strBouquetID(pszBouquetID ? pszBouquetID : u""),
      m_strChannelID(pszChannelID ? pszChannelID : u""),
      m_headerBouquets(GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE)),
      m_headerChannels(GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE)),
      m_hOwner(pOwner ? pOwner->GetSafeHwnd() : nullptr)
{
    m_pNotifyWnd = pOwner;
}

CDlgChooseChannel::~CDlgChooseChannel()
{
    // A record read after the dialog went finds no wait cursor behind its id.
    if (m_dwWaitCursorId) HandleTable::Release(m_dwWaitCursorId);
}

BOOL CDlgChooseChannel::OnInitDialog()
{
    CBGPopupDlg::OnInitDialog();
    EnableVisualManagerStyle(TRUE, FALSE);

    QWidget* w = GetWidget();
    // The controls start without a size; the layout built below arranges them.
    const CRect none(0, 0, 0, 0);
    m_headerBouquets.Create(LivePopup::LoadString(IDS_BOUQUETS), WS_CHILD | WS_VISIBLE, none, this,
                            IDC_HEADER_BOUQUETS);
    m_comboBouquets.Create(WS_CHILD | WS_VISIBLE, none, this, IDC_COMBOBOUQUETS);
    m_headerChannels.Create(LivePopup::LoadString(IDS_CHANNEL_LIST), WS_CHILD | WS_VISIBLE, none, this,
                            IDC_HEADER_CHANNELS);
    m_listChannels.Create(WS_CHILD | WS_VISIBLE, none, this, IDC_LISTCHANNELS);
    auto* layout = new QVBoxLayout(w);
    LivePopup::AddControl(layout, m_headerBouquets, true);
    LivePopup::AddControl(layout, m_comboBouquets);
    LivePopup::AddControl(layout, m_headerChannels, true);
    LivePopup::AddControl(layout, m_listChannels);
    if (m_comboBouquets.GetWidget()) m_comboBouquets.GetWidget()->setMinimumWidth(240);
    if (m_listChannels.GetWidget()) m_listChannels.GetWidget()->setMinimumSize(240, 320);
    LivePopup::SetPopupMargins(w);

    CQanvisApp* app = QanvisApp();
    m_comboBouquets.SetData(app ? &app->m_TVBouquets : nullptr);
    m_comboBouquets.SetMinVisibleItems(kComboVisibleItems);
    // The handler is called directly, as selecting from code is not relied on to raise
    // CBN_SELCHANGE. With an empty or unknown bouquet ID the channel list stays unfilled until the
    // user chooses.
    if (!m_strBouquetID.IsEmpty() && m_comboBouquets.SetSelectedItem(m_strBouquetID) >= 0)
        OnCbnSelchangeCombobouquets();
    m_comboBouquets.SetFocus();
    return TRUE;
}

void CDlgChooseChannel::OnCbnSelchangeCombobouquets()
{
    CBGWaitCursor wait(m_hWnd, this);
    CBouquet* bouquet = m_comboBouquets.GetSelectedItem();
    if (!bouquet) return;
    m_strBouquetID = bouquet->GetID();

    CQanvisApp* app = QanvisApp();
    CWnd* main = app ? app->m_pMainWnd : nullptr;
    // These guards last until the method returns, by whichever path, and so cover the whole
    // receiver call.
    CQanvisNGAppCloseLocker closeLock(app);
    CReceiverAliveWatchDog alive(main ? main->GetSafeHwnd() : nullptr);
    CQanvisNGWaitCursor mainWait(main);
    CQanvisNGNetwork network(app);

    CChannelArray* channels = bouquet->GetChannels();
    channels->UnmarkAll();
    // Channels already held are reused, so a bouquet normally costs one receiver request. A failed
    // request is only logged, and the list is then shown with whatever the bouquet holds.
    if (channels->GetCount() == 0 && app) {
        auto reader = app->MakeReader(app->GetConnectDefaultTimeout(app->m_nBoxType),
                                      app->GetReceiveDefaultTimeout(app->m_nBoxType));
        // Checked just before the request, so a closing program does not start another wait for
        // the receiver.
        if (CNHttpReader::ShouldAppQuit()) return;
        if (!reader->GetBouquetChannels(bouquet, DisplayModeTV))
            CTRACE(CTRACE_LEVEL_FAILURE,
                   u"CDlgChooseChannel::OnCbnSelchangeCombobouquets: GetBouquetChannels failed ...");
        // The receiver call pumped messages: the popup may have closed meanwhile.
        if (!IsWindow(m_hWnd)) return;
    }
    ShowChannels(bouquet);
}

void CDlgChooseChannel::ShowChannels(CBouquet* pBouquet)
{
    CChannelArray* channels = pBouquet->GetChannels();
    // Marks live in the shared channel array, so old ones are cleared first; otherwise the
    // previous channel would stay marked beside the new one.
    channels->UnmarkAll();
    channels->SetMarked(m_strChannelID, TRUE);
    if (!m_listChannels.m_hWnd) return;
    m_listChannels.SetData(channels);
    // The marked channel is also the list's place: the keys go on from it to the next.
    m_listChannels.SetSelectedItem(m_strChannelID);
    // RDW_UPDATENOW paints at once instead of waiting for the next paint message.
    m_listChannels.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CDlgChooseChannel::OnChannelItemSelected(NMHDR*, LRESULT*)
{
    CChannel* channel = m_listChannels.GetSelectedItem();
    if (!channel) return;
    m_strChannelID = channel->GetID();
    m_strBouquetID = channel->GetBouquetID();

    tagCHANNELSWITCH& s = m_ChannelSwitch;
    // The whole record is reset first, so no field is left over from the previous pick.
    s = tagCHANNELSWITCH{};
    s.hWndRequest = HwndToHandle(m_hWnd);
    // Registered at the first pick and reused afterwards; the destructor releases the ID. The
    // record carries this ID rather than a pointer to the dialog.
    if (!m_dwWaitCursorId) m_dwWaitCursorId = HandleTable::Register(static_cast<IBGWaitCursor*>(this));
    s.pWaitCursor = m_dwWaitCursorId;
    // Names the two controls that are disabled below, so the receiver of the record can find them.
    s.hWndDisabled[0] = HwndToHandle(m_comboBouquets.m_hWnd);
    s.hWndDisabled[1] = HwndToHandle(m_listChannels.m_hWnd);
    s.nDisabledCount = 2;
    LivePopup::CopyField(s.szBouquetID, channel->GetBouquetID());
    LivePopup::CopyField(s.szChannelID, channel->GetID());
    LivePopup::CopyField(s.szChannelName, channel->GetName());
    LivePopup::CopyField(s.szSatIdx, channel->GetSatIdx());

    // Without an owner nobody would answer the request, so the controls stay enabled and nothing
    // is posted.
    if (m_hOwner) {
        m_comboBouquets.EnableWindow(FALSE);
        m_listChannels.EnableWindow(FALSE);
        PostChannelChanged(&s);
    }
    if (m_listChannels.m_hWnd) {
        // Shows the bouquet again so that the mark moves to the channel just picked.
        if (CBouquet* bouquet = m_comboBouquets.GetSelectedItem()) ShowChannels(bouquet);
    }
}

// Moves the mark to a channel chosen elsewhere and posts nothing to the owner. The ID is kept even
// while the list has no window, and a null clears it.
void CDlgChooseChannel::ShowCurrentChannel(LPCTSTR lpszChannelID)
{
    m_strChannelID = lpszChannelID ? lpszChannelID : u"";
    if (!m_listChannels.m_hWnd) return;
    if (CBouquet* bouquet = m_comboBouquets.GetSelectedItem()) ShowChannels(bouquet);
}

// The message carries only the address, so the record must outlive the caller; the static
// m_ChannelSwitch does.
void CDlgChooseChannel::PostChannelChanged(tagCHANNELSWITCH* pSwitch)
{
    if (!m_hOwner) return;
    ::PostMessage(m_hOwner, WM_CHANNEL_CHANGED, 0, reinterpret_cast<LPARAM>(pSwitch));
}
