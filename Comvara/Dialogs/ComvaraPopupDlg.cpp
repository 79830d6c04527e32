/*
 * Supplies what the dialogs share: string and date conversion, the one-time answer, the popup
 * launch and the layout pieces. ShowPopup stores the owner's handle before the dialog appears, and
 * PostAnswer later posts to that handle. A derived dialog calls BeginLayout first and then adds
 * its lists and button rows to the returned column. m_bOpened and m_bAnswered together tell a
 * closing dialog whether an answer is still due.
 */
#include "ComvaraPopupDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QListWidget>
#include <QWidget>

#include <algorithm>
#include <string>

#include "OleDateTime.h"
#include "RecordInfo.h"
#include "Resources.h"

IMPLEMENT_DYNAMIC(CComvaraPopupDlg, CBGPopupDlg)

CComvaraPopupDlg::CComvaraPopupDlg() = default;

BOOL CComvaraPopupDlg::OnInitDialog()
{
    m_bOpened = TRUE;
    return CBGPopupDlg::OnInitDialog();
}

CString CComvaraPopupDlg::LoadDlgString(UINT nID)
{
    std::u16string s;
    if (!Resources::FindString(ThisModuleResourceHandle(), nID, s)) return CString();
    return CString(s.c_str());
}

CString CComvaraPopupDlg::FromQ(const QString& s)
{
    return CString(reinterpret_cast<const char16_t*>(s.utf16()));
}

QDateTime CComvaraPopupDlg::ToQDateTime(double dt)
{
    const COleDateTime t(dt);
    // An invalid COleDateTime reports a negative year, so this test comes before the parts are
    // passed to QDate and QTime.
    if (t.GetYear() < 0) return QDateTime();
    return QDateTime(QDate(t.GetYear(), t.GetMonth(), t.GetDay()), QTime(t.GetHour(), t.GetMinute(), t.GetSecond()));
}

double CComvaraPopupDlg::FromQDateTime(const QDateTime& t)
{
    const COleDateTime d(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(), t.time().second());
    return d.m_dt;
}

QString CComvaraPopupDlg::FormatDateTime(double dt)
{
    const QDateTime t = ToQDateTime(dt);
    return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QStringLiteral("--");
}

QString CComvaraPopupDlg::DescribeRecord(const CRecordInfo& info)
{
    // OLE dates count in days, so a correction in minutes is scaled by 1/1440. A 90-minute
    // recording at 20:15 with corrections -5 and 10 is shown as 20:10 to 21:55; the end is counted
    // from the uncorrected start.
    const double minute = 1.0 / 1440.0;
    const double start = info.GetStartTime() + info.GetKorrekturStart() * minute;
    const double end = info.GetStartTime() + info.GetDuration() + info.GetKorrekturEnd() * minute;
    const QDateTime e = ToQDateTime(end);
    return QStringLiteral("%1 \u2013 %2\n%3 \u2013 %4")
        .arg(Q(info.GetChannelName()), Q(info.GetTitel()), FormatDateTime(start),
             e.isValid() ? e.toString(QStringLiteral("HH:mm")) : QStringLiteral("--"));
}

BOOL CComvaraPopupDlg::PostAnswer(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (m_bAnswered) return FALSE;
    // Set even when the window is gone or the post below fails, so an answer is tried only once
    // and NeedsClosingAnswer turns false.
    m_bAnswered = TRUE;
    return m_hAnswerWnd && ::IsWindow(m_hAnswerWnd) ? ::PostMessage(m_hAnswerWnd, nMessage, wParam, lParam) : FALSE;
}

BOOL CComvaraPopupDlg::ShowPopup(CComvaraPopupDlg* pDlg, CWnd* pOwner, CPoint pt, BOOL bCenter, int nAnimationType)
{
    // Both fields are set before the popup call, since the dialog no longer belongs to this
    // function afterwards.
    pDlg->m_hAnswerWnd = pOwner ? pOwner->GetSafeHwnd() : nullptr;
    pDlg->m_pNotifyWnd = pOwner;
    // The popup takes the dialog over, also when it cannot be shown.
    return bCenter ? CBGPopupWindow::PopupCenter(pDlg, 0, pOwner, TRUE, nAnimationType)
                   : CBGPopupWindow::Popup(pt, pDlg, 0, pOwner, TRUE, nAnimationType);
}

QVBoxLayout* CComvaraPopupDlg::BeginLayout(UINT nIDTitle)
{
    QWidget* w = GetWidget();
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(8);
    layout->addWidget(AddTitle(w, nIDTitle));
    return layout;
}

QListWidget* CComvaraPopupDlg::AddChoiceList(QVBoxLayout* layout, UINT nID, const QStringList& items, int nCurrent)
{
    auto* list = new QListWidget(GetWidget());
    list->setObjectName(QStringLiteral("list"));
    list->setProperty("controlId", static_cast<int>(nID));
    list->addItems(items);
    if (!items.isEmpty()) list->setCurrentRow(nCurrent);
    // Comes after addItems, because the row height is measured from row 0.
    FitListHeight(list, static_cast<int>(items.size()));
    // The widget is the connection's context, so the lambda with its captured pointers is
    // disconnected when the widget is destroyed.
    QObject::connect(list, &QListWidget::itemActivated, GetWidget(), [this, list](QListWidgetItem* item) { Choose(list->row(item)); });
    layout->addWidget(list);
    m_pChoiceList = list;
    return list;
}

void CComvaraPopupDlg::OnChooseCurrent()
{
    if (m_pChoiceList) Choose(m_pChoiceList->currentRow());
}

QLabel* CComvaraPopupDlg::AddTitle(QWidget* parent, UINT nIDText)
{
    auto* title = new QLabel(Q(LoadDlgString(nIDText)), parent);
    title->setObjectName(QStringLiteral("title"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px; color: #1E2A36;"));
    return title;
}

void CComvaraPopupDlg::FitListHeight(QListWidget* list, int nRows)
{
    list->setTextElideMode(Qt::ElideRight);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMinimumWidth(260);
    const int rowHeight = std::max(list->count() ? list->sizeHintForRow(0) : 0, list->fontMetrics().height() + 2);
    // Room is given for 1 to 10 rows: an empty list still gets one, 25 entries get ten. The frame
    // counts twice, for top and bottom.
    list->setFixedHeight(std::clamp(nRows, 1, 10) * rowHeight + 2 * list->frameWidth() + 2);
}

QHBoxLayout* CComvaraPopupDlg::AddButtonRow(QWidget* parent, std::initializer_list<std::pair<UINT, UINT>> buttons)
{
    // Created without a parent: the caller has to add the row to a layout, which then owns it.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    bool first = true;
    for (const auto& [id, text] : buttons) {
        row->addWidget(AddButton(parent, id, LoadDlgString(text), first ? TRUE : FALSE));
        first = false;
    }
    return row;
}
