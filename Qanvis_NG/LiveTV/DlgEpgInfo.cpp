/*
 * Builds a small form of label and value rows with a details box below and fills it with the event
 * running at m_dtTime. The constructor copies the channel, OnInitDialog creates the Qt widgets and
 * fills them from that copy, and GetFieldText reads the shown texts back. Widgets and control ids
 * are tied together by the dynamic property "controlId", which both the filling and the reading
 * code search for.
 */
#include "DlgEpgInfo.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cmath>

#include "CoreTools.h"
#include "LivePopupTools.h"
#include "SysColor.h"

IMPLEMENT_DYNCREATE(CDlgEpgInfo, CBGPopupDlg)

namespace {
enum : UINT {
    IDS_EPG_SHORT_INFO = 5670,
    IDS_CHANNEL = 5671,
    IDS_TITLE = 5672,
    IDS_START = 5673,
    IDS_END = 5674,
    IDS_DETAILS = 5675,
};
// The template's placeholder of the value fields.
constexpr char16_t kPlaceholder[] = u"Static";
}  // namespace

CDlgEpgInfo::CDlgEpgInfo(CChannel* pChannel, CWnd* pOwner, double dtTime)
    : m_dtTime(dtTime),
      m_header(GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE)),
      m_headerDetails(GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE))
{
    // The copy lets the caller's channel go while the popup is still open; ShowEpgShortInfo passes
    // a local one. Without a channel, m_Channel stays as default-constructed.
    if (pChannel) m_Channel = *pChannel;
    m_pNotifyWnd = pOwner;
}

BOOL CDlgEpgInfo::OnInitDialog()
{
    CBGPopupDlg::OnInitDialog();
    EnableVisualManagerStyle(TRUE, TRUE);
    UpdateWindow();

    using LivePopup::Q;
    QWidget* w = GetWidget();
    auto* layout = new QVBoxLayout(w);
    const CRect none(0, 0, 0, 0);
    m_header.Create(LivePopup::LoadString(IDS_EPG_SHORT_INFO), WS_CHILD | WS_VISIBLE, none, this, IDC_HEADER);
    LivePopup::AddControl(layout, m_header, true);
    auto* grid = new QGridLayout;
    const std::pair<UINT, UINT> rows[] = {
        {IDS_CHANNEL, IDC_CHANNEL}, {IDS_TITLE, IDC_TITLE}, {IDS_START, IDC_START}, {IDS_END, IDC_END}};
    int row = 0;
    for (const auto& [text, id] : rows) {
        grid->addWidget(new QLabel(Q(LivePopup::LoadString(text)), w), row, 0, Qt::AlignTop);
        auto* value = new QLabel(Q(CString(kPlaceholder)), w);
        value->setProperty("controlId", static_cast<int>(id));
        value->setWordWrap(true);
        // Plain text stops QLabel from taking angle brackets in a title for rich text, which its
        // default mode detects by itself.
        value->setTextFormat(Qt::PlainText);
        grid->addWidget(value, row++, 1);
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    m_headerDetails.Create(LivePopup::LoadString(IDS_DETAILS), WS_CHILD | WS_VISIBLE, none, this, IDC_HEADER_DETAILS);
    LivePopup::AddControl(layout, m_headerDetails, true);
    auto* details = new QPlainTextEdit(w);
    details->setProperty("controlId", static_cast<int>(IDC_DETAILS));
    details->setReadOnly(true);
    details->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    details->setMinimumSize(320, 120);
    layout->addWidget(details);
    LivePopup::SetPopupMargins(w);

    // Finds a value label by its id, null when none carries it. The calls below don't test for
    // null, so each id they use must be in the rows table above.
    auto label = [w](UINT id) {
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->property("controlId").toInt() == static_cast<int>(id)) return l;
        return static_cast<QLabel*>(nullptr);
    };
    label(IDC_CHANNEL)->setText(Q(CString(m_Channel.GetName())));
    CEPG* epg = m_Channel.GetEPGArray()->GetCurrentEPG(m_dtTime);
    // With no running event only the channel's name is filled in: title, start and end keep the
    // placeholder and the details box stays empty.
    if (!epg) return TRUE;
    label(IDC_TITLE)->setText(Q(CString(epg->GetTitle())));
    label(IDC_START)->setText(Q(CCoreTools::GetFormatedTimeString(epg->GetTime(), 2)));
    // An event without a usable length has no end to show.
    const double duration = epg->GetDuration();
    if (std::isfinite(duration) && duration >= 0) {
        // The duration counts in days: a start at 20:15 with 0.0625 (90 minutes) ends at 21:45.
        const COleDateTime end = COleDateTime(epg->GetTime()) + COleDateTimeSpan(duration);
        label(IDC_END)->setText(Q(CCoreTools::GetFormatedTimeString(end.m_dt, 2)));
    } else {
        label(IDC_END)->clear();
    }
    details->setPlainText(Q(CCoreTools::RemoveQuot(CCoreTools::RemoveAmp(epg->GetDetails(), 1))));
    return TRUE;
}

CString CDlgEpgInfo::GetFieldText(UINT nID) const
{
    QWidget* w = GetWidget();
    if (!w) return CString();
    for (QObject* o : w->findChildren<QObject*>()) {
        // An object without the property reads as 0, so 0 can't serve as a field's id.
        if (o->property("controlId").toInt() != static_cast<int>(nID)) continue;
        QString text;
        if (auto* l = qobject_cast<QLabel*>(o)) text = l->text();
        else if (auto* e = qobject_cast<QPlainTextEdit*>(o)) text = e->toPlainText();
        return CString(reinterpret_cast<const char16_t*>(text.utf16()));
    }
    return CString();
}
