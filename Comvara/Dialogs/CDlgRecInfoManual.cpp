/*
 * Takes a title, a start and a duration from the user and posts them to the owner as one record.
 * Add, cancel and the destructor all go through Answer, which lets only one answer out per dialog.
 * The record and its text lie in a static ring, because the posted message may be read after the
 * dialog is gone.
 */
#include "CDlgRecInfoManual.h"

#include <QDateTimeEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

#include "DlgPluginView.h"
#include "OleDateTime.h"

IMPLEMENT_DYNAMIC(CDlgRecInfoManual, CComvaraPopupDlg)

CAnswerRing<CDlgRecInfoManual::Answered> CDlgRecInfoManual::s_Answers;

namespace {
enum : UINT {
    IDS_TITLE = 9260,
    IDS_ADD = 9263,
};
}  // namespace

BEGIN_MESSAGE_MAP(CDlgRecInfoManual, CComvaraPopupDlg)
ON_COMMAND(IDOK, OnApply)
ON_COMMAND(IDCANCEL, OnCancelDlg)
END_MESSAGE_MAP()

CDlgRecInfoManual::CDlgRecInfoManual(INuvPluginView* pView) : m_pView(pView) {}

CDlgRecInfoManual::~CDlgRecInfoManual()
{
    // Covers a dialog that goes away without either button: the owner still gets its cancel.
    if (NeedsClosingAnswer()) Answer(DlgAnswer::ManualCancel, 0.0, 0.0, CString());
}

BOOL CDlgRecInfoManual::PopupCenter(INuvPluginView* pView, CWnd* pOwner, int nAnimationType)
{
    return ShowPopup(new CDlgRecInfoManual(pView), pOwner, CPoint(-1, -1), TRUE, nAnimationType);
}

BOOL CDlgRecInfoManual::OnInitDialog()
{
    CComvaraPopupDlg::OnInitDialog();
    QWidget* w = GetWidget();
    QVBoxLayout* layout = BeginLayout(IDS_TITLE);

    double now = 0.0;
    // A receiver time of zero or less counts as none.
    if (!DlgViewGetReceiverTime(m_pView, &now) || now <= 0.0) now = COleDateTime::GetCurrentTime().m_dt;
    QDateTime start = ToQDateTime(now);
    // Drops the seconds, which the display format doesn't show: 20:15:42 becomes 20:15:00.
    start.setTime(QTime(start.time().hour(), start.time().minute()));

    auto* form = new QFormLayout;
    m_pText = new QLineEdit(w);
    m_pText->setObjectName(QStringLiteral("text"));
    m_pText->setProperty("controlId", static_cast<int>(IDC_TEXT));
    m_pText->setMinimumWidth(220);
    form->addRow(Q(LoadDlgString(DlgString::Title)), m_pText);
    m_pStart = new QDateTimeEdit(start, w);
    m_pStart->setObjectName(QStringLiteral("start"));
    m_pStart->setProperty("controlId", static_cast<int>(IDC_START));
    m_pStart->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    m_pStart->setCalendarPopup(true);
    form->addRow(Q(LoadDlgString(DlgString::Start)), m_pStart);
    m_pDuration = new QSpinBox(w);
    m_pDuration->setObjectName(QStringLiteral("duration"));
    m_pDuration->setProperty("controlId", static_cast<int>(IDC_DURATION));
    // Starting at 1 keeps a recording without length from being entered.
    m_pDuration->setRange(1, MAX_MINUTES);
    m_pDuration->setSuffix(QStringLiteral(" min"));
    m_pDuration->setValue(DEFAULT_MINUTES);
    form->addRow(Q(LoadDlgString(DlgString::Duration)), m_pDuration);
    layout->addLayout(form);
    layout->addLayout(AddButtonRow(w, {{IDOK, IDS_ADD}, {IDCANCEL, DlgString::Cancel}}));
    return TRUE;
}

void CDlgRecInfoManual::Answer(WPARAM wParam, double start, double duration, const CString& text)
{
    if (m_bAnswered) return;
    Answered& answer = s_Answers.Next();
    answer.strText = text;
    answer.record.dtStart = start;
    answer.record.dtsDuration = duration;
    // Points into the slot's own strText, so it must be set after that assignment; it holds until
    // the slot is used again.
    answer.record.pszText = answer.strText.GetString();
    PostAnswer(WM_RECORD_INFO_MANUAL_APPLY, wParam, reinterpret_cast<LPARAM>(&answer.record));
}

void CDlgRecInfoManual::OnApply()
{
    const QDateTime start = m_pStart->dateTime();
    if (!start.isValid()) return;
    // The duration is a fraction of a day: 90 minutes become 90 / 1440 = 0.0625. An empty title is
    // let through.
    Answer(DlgAnswer::ManualApply, FromQDateTime(start), m_pDuration->value() / 1440.0, FromQ(m_pText->text().trimmed()));
    CloseWindow();
}

void CDlgRecInfoManual::OnCancelDlg()
{
    Answer(DlgAnswer::ManualCancel, 0.0, 0.0, CString());
    CloseWindow();
}
