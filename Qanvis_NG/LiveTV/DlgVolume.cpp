/*
 * Places a round knob by the player's volume when the popup opens, and sets the volume from the
 * positions the gauge reports while the knob is turned. m_nKnobValue holds the whole position and
 * is shared by the tracking handler and the key handler, so a key step starts from where the last
 * turn ended.
 */
#include "DlgVolume.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "LivePopupTools.h"
#include "NuvVideoDisplay.h"
#include "SysColor.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CDlgVolume, CBGPopupDlg)

namespace {
enum : UINT { IDS_VOLUME = 1810 };
}  // namespace

BEGIN_MESSAGE_MAP(CDlgVolume, CBGPopupDlg)
ON_REGISTERED_MESSAGE(BCGM_ON_GAUGE_START_TRACK, OnTrackKnob)
ON_REGISTERED_MESSAGE(BCGM_ON_GAUGE_FINISH_TRACK, OnTrackKnob)
ON_REGISTERED_MESSAGE(BCGM_ON_GAUGE_TRACK, OnTrackKnob)
END_MESSAGE_MAP()

CDlgVolume::CDlgVolume(CNuvVideoDisplay* pDisplay, CWnd* pOwner)
    : m_header(GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE)), m_pDisplay(pDisplay), m_nKnobValue(0)
{
    m_pNotifyWnd = pOwner;
}

double CDlgVolume::RoundToHalf(double dblPos)
{
    if (!std::isfinite(dblPos)) return 0;
    // Doubling makes halves whole before the rounding: 33.3 gives 66.6, plus 0.5 is 67.1, cut to
    // 67, so 33.5. A value of 33.2 ends at 66 and gives 33.
    return std::floor(dblPos * 2 + 0.5) / 2;
}

BOOL CDlgVolume::OnInitDialog()
{
    CBGPopupDlg::OnInitDialog();
    EnableVisualManagerStyle(TRUE, TRUE);

    int volume = 0;
    // A player volume of 8000 puts the knob at (8000 - 6000) / 40 = 50. Without a display, or when
    // the player can't tell its volume, the knob starts at 0.
    if (m_pDisplay && m_pDisplay->m_player.GetVolume(volume)) m_nKnobValue = KnobValueOf(volume);

    QWidget* w = GetWidget();
    auto* layout = new QVBoxLayout(w);
    m_header.Create(LivePopup::LoadString(IDS_VOLUME), WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, IDC_HEADER);
    LivePopup::AddControl(layout, m_header, true);
    m_knob.Create(CRect(0, 0, 150, 150), this, IDC_KNOB);
    if (m_knob.GetWidget()) layout->addWidget(m_knob.GetWidget(), 0, Qt::AlignHCenter);
    LivePopup::SetPopupMargins(w);

    CBCGPKnob* gauge = m_knob.GetGauge();
    gauge->SetRange(0, 100);
    gauge->SetMajorTickMarkStep(2);
    gauge->SetStep(10);
    const CBCGPBrush none;
    gauge->AddColoredRange(0, 90,
                           CBCGPBrush(CBCGPColor(CBCGPColor::DarkGreen), CBCGPColor(CBCGPColor::White),
                                      static_cast<CBCGPBrush::BCGP_GRADIENT_TYPE>(CBCGPKnob::BCGP_GRADIENT_BEVEL), 0.3),
                           none, 0, 8);
    // The red part starts at position 90, which is player volume 9600.
    gauge->AddColoredRange(90, 100,
                           CBCGPBrush(CBCGPColor(CBCGPColor::DarkRed), CBCGPColor(CBCGPColor::White),
                                      static_cast<CBCGPBrush::BCGP_GRADIENT_TYPE>(CBCGPKnob::BCGP_GRADIENT_BEVEL), 0.3),
                           none, 0, 8);
    gauge->SetValue(m_nKnobValue, 0, 0, TRUE);
    gauge->SetDirty();
    m_knob.RedrawWindow();
    return TRUE;
}

// Start, move and finish of a turn all arrive here, so the final position is applied as well.
LRESULT CDlgVolume::OnTrackKnob(WPARAM, LPARAM lParam)
{
    auto* data = reinterpret_cast<CBCGPGaugeTrackingData*>(lParam);
    if (!data) return 1;
    // The rounded position is written back into the gauge's tracking record, while the player gets
    // the whole part: 33.3 becomes 33.5 in the record, 33 in m_nKnobValue and volume 7320.
    data->m_dblValue = RoundToHalf(data->m_dblValue);
    m_nKnobValue = static_cast<int>(data->m_dblValue);
    if (m_pDisplay) {
        const int volume = VolumeOf(m_nKnobValue);
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CDlgVolume::OnTrackKnob: Set Voume to %d...", volume);
        m_pDisplay->m_player.SetVolume(volume);
    }
    return 1;
}

BOOL CDlgVolume::PreTranslateMessage(MSG* pMsg)
{
    // The base class goes first, so a key it uses up doesn't move the knob.
    if (CBGPopupDlg::PreTranslateMessage(pMsg)) return TRUE;
    if (pMsg->message != WM_KEYDOWN) return FALSE;
    switch (pMsg->wParam) {
    case VK_OEM_PLUS:
    // The step stops at the end of the range: from 95 it goes to 100, not 105.
    case VK_ADD: m_nKnobValue = std::min(m_nKnobValue + 10, 100); break;
    case VK_OEM_MINUS:
    case VK_SUBTRACT: m_nKnobValue = std::max(m_nKnobValue - 10, 0); break;
    default: return FALSE;
    }
    m_knob.GetGauge()->SetValue(m_nKnobValue, 0, 0, TRUE);
    return TRUE;
}
