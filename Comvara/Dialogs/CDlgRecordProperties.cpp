/*
 * Lets the user edit the settings of a planned recording and, if wanted, take some of them over as
 * defaults. The dialog works on copies: OnInitDialog fills the controls from m_Info, UpdateDays
 * keeps the day boxes and the OK button in step with the period, and OnApply writes the controls
 * into a fresh pair of records. That pair lies in a static ring because its address is posted and
 * may be read after the dialog is gone. Cancel answers nothing.
 */
#include "CDlgRecordProperties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "CaptureTypes.h"

IMPLEMENT_DYNAMIC(CDlgRecordProperties, CComvaraPopupDlg)

CAnswerRing<std::array<CRecordInfo, 2>> CDlgRecordProperties::s_Answers;

namespace {
// The _FIRST entries are the start of a run of consecutive texts, reached by adding an index. The
// runs fill the gaps exactly: audio takes 9216 to 9219 and IDS_FORMAT follows at 9220, so a
// further choice needs new numbers.
enum : UINT {
    IDS_TITLE = 9210,
    IDS_KORR_START = 9213,
    IDS_KORR_END = 9214,
    IDS_AUDIO = 9215,
    IDS_AUDIO_FIRST = 9216,  // AC3, stereo, original, all
    IDS_FORMAT = 9220,
    IDS_FORMAT_FIRST = 9221,  // MPEG PS, MPV/MPA, TS, MP3, live view
    IDS_BLOCKBUSTER = 9226,
    IDS_BLOCKBUSTER_FIRST = 9227,  // off, between format changes, split
    IDS_PERIOD = 9230,
    IDS_PERIOD_FIRST = 9231,  // once, daily, weekly, monthly
    IDS_DAYS = 9235,
    IDS_DAY_FIRST = 9236,  // Sunday first
    IDS_AFTER = 9243,
    IDS_SHUTDOWN_PC = 9244,
    IDS_SHUTDOWN_BOX = 9245,
    IDS_STANDBY = 9246,
    IDS_AS_DEFAULTS = 9248,
    IDS_CHANNEL = 9251,
};

// The order must match the texts from IDS_FORMAT_FIRST on, since ValueCombo pairs both by index;
// the same holds for kPeriods and IDS_PERIOD_FIRST.
const int kFormats[] = {REC_OUTSTREAM_MPG, REC_OUTSTREAM_MPV_MPA, REC_OUTSTREAM_TS, REC_OUTSTREAM_MP3, REC_OUTSTREAM_LIVE};
const int kPeriods[] = {CRecordInfo::periodOnce, CRecordInfo::periodDayly, CRecordInfo::periodWeekly, CRecordInfo::periodMonthly};
// One day in minutes, allowed in either direction.
const int kMaxCorrection = 24 * 60;

// A combo of values with their texts; a stored value outside the list is kept as an item of its
// own, so opening and confirming the dialog never changes it.
QComboBox* ValueCombo(QWidget* parent, const char* name, int id, UINT firstText, const int* values, int count, int current)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setProperty("controlId", id);
    for (int i = 0; i < count; ++i)
        combo->addItem(CComvaraPopupDlg::Q(CComvaraPopupDlg::LoadDlgString(firstText + static_cast<UINT>(i))), values[i]);
    // Looks for the stored value, not its position, so the values need not be consecutive or start
    // at 0.
    int index = combo->findData(current);
    if (index < 0) {
        // Labelled in hexadecimal with at least two digits: 5 shows as 0x05, 31 as 0x1f.
        combo->addItem(QStringLiteral("0x%1").arg(current, 2, 16, QLatin1Char('0')), current);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
    return combo;
}

QSpinBox* MinutesSpin(QWidget* parent, const char* name, int id, int value)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setProperty("controlId", id);
    // The range must come before the value: a new QSpinBox covers 0 to 99 and would turn a
    // correction of -5 into 0.
    spin->setRange(-kMaxCorrection, kMaxCorrection);
    spin->setSuffix(QStringLiteral(" min"));
    spin->setValue(value);
    return spin;
}

QCheckBox* Check(QWidget* parent, const char* name, int id, UINT text, BOOL checked)
{
    auto* check = new QCheckBox(CComvaraPopupDlg::Q(CComvaraPopupDlg::LoadDlgString(text)), parent);
    check->setObjectName(QString::fromLatin1(name));
    check->setProperty("controlId", id);
    check->setChecked(checked != FALSE);
    return check;
}
}  // namespace

BEGIN_MESSAGE_MAP(CDlgRecordProperties, CComvaraPopupDlg)
ON_COMMAND(IDOK, OnApply)
ON_COMMAND(IDCANCEL, OnCancelDlg)
END_MESSAGE_MAP()

CDlgRecordProperties::CDlgRecordProperties(_ReceiverType receiverType, int nOption, const CRecordInfo& info, const CRecordInfo& defaults,
                                           INuvPluginView* pView)
    : m_ReceiverType(receiverType), m_nOption(nOption), m_Info(info), m_Defaults(defaults), m_pView(pView)
{
}

BOOL CDlgRecordProperties::Popup(_ReceiverType receiverType, int nOption, CPoint pt, const CRecordInfo* pInfo, const CRecordInfo* pDefaults,
                                 int nAnimationType, INuvPluginView* pView, CWnd* pOwner)
{
    // The record is copied below, so null is refused here along with invalid records. Missing
    // defaults are replaced by a default-constructed record.
    if (!pInfo || pInfo->IsInvalid()) return FALSE;
    auto* dlg = new CDlgRecordProperties(receiverType, nOption, *pInfo, pDefaults ? *pDefaults : CRecordInfo(), pView);
    return ShowPopup(dlg, pOwner, pt, FALSE, nAnimationType);
}

BOOL CDlgRecordProperties::OnInitDialog()
{
    CComvaraPopupDlg::OnInitDialog();
    QWidget* w = GetWidget();
    QVBoxLayout* layout = BeginLayout(IDS_TITLE);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    auto label = [&](UINT id) { return Q(LoadDlgString(id)); };
    auto shown = [&](const QString& text, const char* name) {
        auto* l = new QLabel(text, w);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    form->addRow(label(IDS_CHANNEL), shown(Q(m_Info.GetChannelName()), "channel"));
    form->addRow(label(DlgString::Title), shown(Q(m_Info.GetTitel()), "name"));
    form->addRow(label(DlgString::Start), shown(FormatDateTime(m_Info.GetStartTime()), "start"));
    // Days to minutes, with 0.5 added because the cast cuts off: a product of 64.9999 still gives
    // 65, shown as 1:05.
    const int minutes = static_cast<int>(m_Info.GetDuration() * 1440.0 + 0.5);
    form->addRow(label(DlgString::Duration), shown(QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0')), "duration"));
    m_pKorrStart = MinutesSpin(w, "korrStart", IDC_KORR_START, m_Info.GetKorrekturStart());
    form->addRow(label(IDS_KORR_START), m_pKorrStart);
    m_pKorrEnd = MinutesSpin(w, "korrEnd", IDC_KORR_END, m_Info.GetKorrekturEnd());
    form->addRow(label(IDS_KORR_END), m_pKorrEnd);
    // Here the values equal the text indexes.
    const int audios[] = {0, 1, 2, 3};
    m_pAudio = ValueCombo(w, "audio", IDC_AUDIO, IDS_AUDIO_FIRST, audios, 4, m_Info.GetAudioRecord());
    form->addRow(label(IDS_AUDIO), m_pAudio);
    m_pFormat = ValueCombo(w, "format", IDC_FORMAT, IDS_FORMAT_FIRST, kFormats, 5, m_Info.GetRecordFormat());
    form->addRow(label(IDS_FORMAT), m_pFormat);
    const int busters[] = {0, 1, 2};
    m_pBlockBuster = ValueCombo(w, "blockBuster", IDC_BLOCKBUSTER, IDS_BLOCKBUSTER_FIRST, busters, 3, m_Info.GetBlockBuster());
    form->addRow(label(IDS_BLOCKBUSTER), m_pBlockBuster);
    m_pPeriod = ValueCombo(w, "period", IDC_PERIOD, IDS_PERIOD_FIRST, kPeriods, 4, m_Info.GetPeriod());
    form->addRow(label(IDS_PERIOD), m_pPeriod);
    auto* days = new QHBoxLayout;
    days->setSpacing(4);
    for (int d = 0; d < 7; ++d) {
        const QByteArray name = "day" + QByteArray::number(d);
        // Bit d stands for day d, Sunday being bit 0: a stored 65 (1 + 64) ticks boxes 0 and 6,
        // Sunday and Saturday. Control ids and texts run in the same order.
        m_pDays[d] = Check(w, name.constData(), IDC_DAY_FIRST + d, IDS_DAY_FIRST + static_cast<UINT>(d), (m_Info.GetDaysOfWeek() >> d) & 1);
        days->addWidget(m_pDays[d]);
    }
    days->addStretch(1);
    form->addRow(label(IDS_DAYS), days);
    layout->addLayout(form);

    auto* after = new QGroupBox(label(IDS_AFTER), w);
    auto* afterLayout = new QVBoxLayout(after);
    m_pShutdownPC = Check(after, "shutdownPC", IDC_SHUTDOWN_PC, IDS_SHUTDOWN_PC, m_Info.GetShutdownPC());
    m_pShutdownBox = Check(after, "shutdownBox", IDC_SHUTDOWN_BOX, IDS_SHUTDOWN_BOX, m_Info.GetShutdownBox());
    m_pStandby = Check(after, "standby", IDC_STANDBY, IDS_STANDBY, m_Info.IsGotoStandyBy());
    for (QCheckBox* c : {m_pShutdownPC, m_pShutdownBox, m_pStandby}) afterLayout->addWidget(c);
    layout->addWidget(after);

    m_pAsDefaults = Check(w, "asDefaults", IDC_AS_DEFAULTS, IDS_AS_DEFAULTS, FALSE);
    layout->addWidget(m_pAsDefaults);
    layout->addLayout(AddButtonRow(w, {{IDOK, DlgString::Ok}, {IDCANCEL, DlgString::Cancel}}));

    // Connected only now, because UpdateDays touches all the day boxes and the OK button, which
    // didn't exist when the period was set. The direct call below brings them into line with the
    // stored values.
    QObject::connect(m_pPeriod, &QComboBox::currentIndexChanged, w, [this] { UpdateDays(); });
    for (QCheckBox* c : m_pDays) QObject::connect(c, &QCheckBox::toggled, w, [this] { UpdateDays(); });
    UpdateDays();
    return TRUE;
}

void CDlgRecordProperties::UpdateDays()
{
    // The days count for daily entries only; a daily entry without a day would never record.
    const bool daily = m_pPeriod->currentData().toInt() == CRecordInfo::periodDayly;
    bool anyDay = false;
    for (QCheckBox* c : m_pDays) {
        // Disabling leaves the ticks alone, so they are still there when the user goes back to
        // daily.
        c->setEnabled(daily);
        anyDay = anyDay || c->isChecked();
    }
    // The OK button is found through its controlId property; for other periods it is enabled
    // whatever the day boxes say.
    for (QPushButton* b : GetWidget()->findChildren<QPushButton*>())
        if (b->property("controlId").toInt() == IDOK) b->setEnabled(!daily || anyDay);
}

void CDlgRecordProperties::OnApply()
{
    // Tests the rule of UpdateDays again, so that an IDOK command arriving by another way than the
    // button is held to it too. The dialog then stays open and no ring slot is taken.
    if (m_pPeriod->currentData().toInt() == CRecordInfo::periodDayly) {
        bool anyDay = false;
        for (QCheckBox* c : m_pDays) anyDay = anyDay || c->isChecked();
        if (!anyDay) return;
    }
    std::array<CRecordInfo, 2>& answer = s_Answers.Next();
    CRecordInfo& e = answer[0];
    CRecordInfo& d = answer[1];
    // Starting from the full copy keeps the fields this dialog only shows or doesn't know.
    e = m_Info;
    e.SetKorrekturStart(m_pKorrStart->value());
    e.SetKorrekturEnd(m_pKorrEnd->value());
    e.SetAudioRecord(m_pAudio->currentData().toInt());
    e.SetRecordFormat(static_cast<tag_rec_outstream>(m_pFormat->currentData().toInt()));
    e.SetBlockBuster(m_pBlockBuster->currentData().toInt());
    e.SetPeriod(static_cast<CRecordInfo::_period>(m_pPeriod->currentData().toInt()));
    // Clears the seven day bits before the ticked ones are set: boxes 1 and 5 add 2 + 32 = 34. The
    // ticks are stored for other periods as well, although the boxes are disabled then.
    int days = m_Info.GetDaysOfWeek() & ~CRecordInfo::dayAll;  // bits beyond the week stay as they were
    for (int i = 0; i < 7; ++i)
        if (m_pDays[i]->isChecked()) days |= 1 << i;
    e.SetDaysOfWeek(static_cast<CRecordInfo::_daysOfWeek>(days));
    e.SetShutdownPC(m_pShutdownPC->isChecked());
    e.SetShutdownBox(m_pShutdownBox->isChecked());
    e.SetGotoStandyBy(m_pStandby->isChecked());

    // The defaults go out with each answer, unchanged unless the box is ticked. Only the five
    // values below are taken over; period, days and the actions after the recording keep their
    // former defaults. They are read from e, so it must be complete by now.
    d = m_Defaults;
    if (m_pAsDefaults->isChecked()) {
        d.SetAudioRecord(e.GetAudioRecord());
        d.SetBlockBuster(e.GetBlockBuster());
        d.SetKorrekturStart(e.GetKorrekturStart());
        d.SetKorrekturEnd(e.GetKorrekturEnd());
        d.SetRecordFormat(e.GetRecordFormat());
    }
    // Points to the first record; the second follows it directly in the array, so one pointer
    // conveys both. The address is that of the CObject part.
    PostAnswer(WM_RECORDPROPERTIES_CHANGED, 0, reinterpret_cast<LPARAM>(static_cast<CObject*>(answer.data())));
    CloseWindow();
}

// Takes no ring slot; the edits exist only in the controls and go with them.
void CDlgRecordProperties::OnCancelDlg()
{
    m_bAnswered = TRUE;  // nothing to answer
    CloseWindow();
}
