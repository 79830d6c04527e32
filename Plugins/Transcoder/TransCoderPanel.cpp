/*
 * Runs a queue of conversion jobs from a form: the user picks a source, the panel analyses it, the
 * controls describe a job, and the job joins a list whose entries can be started, stopped and
 * removed. UpdateData moves values between the controls and the members behind them;
 * ApplyControlsToJob carries them on into m_CurrentJob and into the job of the same ID in m_Jobs.
 * List box items hold raw pointers to those jobs, so they are checked against m_Jobs before they
 * are read. A timer retires finished jobs, reports failed ones and rests while nothing runs. The
 * job list is stored in one registry value.
 */
#include "TransCoderPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QVBoxLayout>

#include "CBGWaitCursor.h"
#include "Dialog.h"
#include "KitMessageBox.h"
#include "LocalAutoMutex.h"
#include "Menu.h"
#include "NuvPanelExecute.h"
#include "NuvViewPanelGuards.h"
#include "PluginShell.h"
#include "RegFile.h"
#include "ThreadedTimer.h"
#include "Trace.h"

#ifndef OFN_PATHMUSTEXIST
// A fallback for headers that do not define the flag; OnBrowse passes it to the file dialog.
#define OFN_PATHMUSTEXIST 0x00000800u
#endif

namespace {
// Loading, saving and the mark for an unreadable value share this name. They have to stay the
// same, or the mark would protect a different value from the one the next save writes.
const TCHAR kRegistryValue[] = u"Settings\\Transcoder";
// The position in this array is the choice number AudioTypeFromChoice translates: 6829 is choice 0
// (MPEG1 layer 3), 6830 is 1 (AC3), 6831 is 2 (AAC) and 6832 is 3 (undefined). A new order would
// change what the buttons mean, and an ID outside 6829 to 6832 would miss the command range in the
// message map.
const int kAudioIds[] = {6829, 6830, 6831, 6832};
// The position is the priority stored in the job: 6863 gives 0, 6864 gives 1, 6865 gives 2.
const int kPriorityIds[] = {6863, 6864, 6865};
// Bits of the system stream type whose containers keep the source's audio rate.
const UINT kKeepsAudioRate = 0x1280;

// The QString makes its own copy of the characters, so a temporary CString may be passed.
QString Q(const CString& s) { return QString::fromUtf16(s.GetString(), s.GetLength()); }

// Gives null both for a missing control and for one that is not a button, so callers need one
// test.
QAbstractButton* ButtonOf(const CWnd* panel, int id)
{
    CWnd* item = panel->GetDlgItem(id);
    return item ? qobject_cast<QAbstractButton*>(item->GetWidget()) : nullptr;
}

// Returns the index of the first checked button, or the fallback if none is checked. UpdateData
// passes the present value as fallback and so keeps it in that case.
int CheckedOf(const CWnd* panel, const int* ids, int count, int fallback)
{
    for (int i = 0; i < count; ++i)
        if (QAbstractButton* b = ButtonOf(panel, ids[i]); b && b->isChecked()) return i;
    return fallback;
}

// Checks one button and leaves it to the exclusive button group to clear the others; an index
// outside the array changes nothing. setChecked does not emit clicked, so no WM_COMMAND comes back
// to the panel from here.
void CheckOf(const CWnd* panel, const int* ids, int count, int index)
{
    for (int i = 0; i < count; ++i)
        if (QAbstractButton* b = ButtonOf(panel, ids[i]); b && i == index) b->setChecked(true);
}

// The first line of a command's text ("Add job\n...").
CString CommandTitle(INuvPluginView* view, UINT id)
{
    CString text;
    view->LaodMessageString(id, text);
    // A text without a line break is used whole.
    const int nl = text.Find(u'\n');
    return nl >= 0 ? text.Left(nl) : text;
}
}  // namespace

// ---- CComboStreamInfo -----------------------------------------------------------------------

void CComboStreamInfo::Fill(CStreamInfoArray& formats)
{
    // Each item keeps the address of an element of the array, so the array must outlive the box
    // and must not grow or shrink without a new Fill.
    ResetContent();
    for (INT_PTR i = 0; i < formats.GetSize(); ++i) {
        CString text;
        // A title of "Film" with the extension "mpg" is shown as "Film (*.mpg)".
        text.Format(u"%s (*.%s)", formats[i].GetStreamTitle().GetString(), formats[i].GetFileExt().GetString());
        const int item = AddString(text);
        if (item >= 0) SetItemData(item, reinterpret_cast<DWORD_PTR>(&formats[i]));
    }
}

// Null without a selection. The result points into the array given to Fill and is not the caller's
// to delete.
CStreamInfo* CComboStreamInfo::GetSelectedStreamInfo() const
{
    const int sel = GetCurSel();
    return sel < 0 ? nullptr : reinterpret_cast<CStreamInfo*>(GetItemData(sel));
}

// Compares the titles behind the item data, because the shown text also carries the file
// extension. If no title matches, the selection stays as it was.
BOOL CComboStreamInfo::SelectByTitle(const CString& strTitle)
{
    for (int i = 0; i < GetCount(); ++i) {
        auto* info = reinterpret_cast<CStreamInfo*>(GetItemData(i));
        if (info && info->GetStreamTitle() == strTitle) {
            SetCurSel(i);
            return TRUE;
        }
    }
    return FALSE;
}

// ---- CListBoxTranscoderJobs -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CListBoxTranscoderJobs, CBGListBox)
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_RBUTTONUP, OnRButtonUpMessage)
END_MESSAGE_MAP()

void CListBoxTranscoderJobs::MakeFonts()
{
    // Fill and the drawing both call this, and the flag makes the fonts once.
    if (m_bFonts) return;
    LOGFONTW lf = GetCurrentLogFont();
    lf.lfWeight |= 700;
    m_LineFont.CreateFontIndirect(&lf);
    // The title font is one and a half times the line font. The sign of the height survives: -12
    // becomes -18. A width of 0 stays 0, which leaves the choice to the font mapper.
    lf.lfHeight = lf.lfHeight * 3 / 2;
    lf.lfWidth = lf.lfWidth * 3 / 2;
    m_TitleFont.CreateFontIndirect(&lf);
    m_bFonts = TRUE;

    QWidget* w = GetWidget();
    if (!w) return;
    // A one-pixel image is enough to get a device context for measuring text; nothing of it is
    // shown.
    QImage probe(1, 1, QImage::Format_ARGB32);
    CDC dc(&probe);
    dc.SelectFont(m_LineFont.GetSafeHandle());
    const CSize line = dc.GetTextExtent(u"31.12.2026");
    dc.SelectFont(m_TitleFont.GetSafeHandle());
    const CSize title = dc.GetTextExtent(CBGListBox::m_sDummyText);
    // One title line above one text line, plus the 2 pixels OnDrawItemContent takes off at the top
    // and at the bottom. With 24 for the title and 16 for the line an item is 44 high.
    m_nItemHeight = line.cy + title.cy + 4;
}

void CListBoxTranscoderJobs::Fill(CTranscoderJobArray& jobs)
{
    // Has to come first, as it works out the item height set at the end.
    MakeFonts();
    // Held for the whole rebuild, so no job can come or go while its address is being put into an
    // item. The rebuild drops the selection; callers who want it back look the job up again by its
    // ID.
    CLocalAutoMutex lock(jobs.GetSyncObject());
    ResetContent();
    for (int i = 0; i < jobs.GetCount(); ++i) {
        CTranscoderJob* job = jobs.GetAt(i);
        const int item = AddString(job->GetOutputFile());
        if (item >= 0) SetItemData(item, reinterpret_cast<DWORD_PTR>(job));
    }
    if (m_nItemHeight > 0) SetItemHeight(0, static_cast<UINT>(m_nItemHeight));
}

int CListBoxTranscoderJobs::FindItem(CTranscoderJobArray& jobs, const CString& strID)
{
    // Returns the item showing the job with this ID, or -1. The lock keeps a job that was just
    // found in the array from going away before its ID is read.
    CLocalAutoMutex lock(jobs.GetSyncObject());
    for (int i = 0; i < GetCount(); ++i) {
        auto* job = reinterpret_cast<CTranscoderJob*>(GetItemData(i));
        // Only jobs still in the list are read: an item may outlive its job until the refill.
        for (int j = 0; j < jobs.GetCount(); ++j)
            if (jobs.GetAt(j) == job && job->GetID() == strID) return i;
    }
    return -1;
}

void CListBoxTranscoderJobs::RedrawJob(CTranscoderJobArray& jobs, const CString& strID)
{
    // Repaints just the rectangle of one item. An ID that is no longer in the list is ignored, so
    // callers may collect IDs under the lock and redraw after releasing it.
    const int item = FindItem(jobs, strID);
    if (item < 0) return;
    CRect rc;
    if (GetItemRect(item, &rc) != -1) RedrawWindow(&rc);
}

CRect CListBoxTranscoderJobs::ProgressRect(const CRect& rcItem)
{
    // Anchored to the top right corner of the item. An item with its right edge at 400 and its top
    // at 100 gives 244 to 394 by 104 to 117, and after the deflation a bar of 148 by 11 pixels
    // starting at 245, 105.
    CRect rc(rcItem.right - 156, rcItem.top + 4, rcItem.right - 6, rcItem.top + 17);
    rc.DeflateRect(1, 1);
    return rc;
}

void CListBoxTranscoderJobs::OnDrawItemContent(CDC* pDC, CRect rect, int nIndex)
{
    // Without the job array there is nothing to check an item's pointer against, so nothing is
    // drawn.
    if (!m_pJobs || nIndex < 0) return;
    MakeFonts();
    CLocalAutoMutex lock(m_pJobs->GetSyncObject());
    // The item's pointer is merely compared until it is found in the array. An item whose job is
    // already gone therefore stays blank instead of reading freed memory. The lock is held to the
    // end because the job is read throughout the drawing.
    auto* data = reinterpret_cast<CTranscoderJob*>(GetItemData(nIndex));
    const CTranscoderJob* job = nullptr;
    for (int j = 0; j < m_pJobs->GetCount(); ++j)
        if (m_pJobs->GetAt(j) == data) job = data;
    if (!job) return;

    CRect rc = rect;
    rc.DeflateRect(4, 2);
    pDC->SetBkMode(TRANSPARENT);
    HGDIOBJ old = pDC->SelectFont(m_TitleFont.GetSafeHandle());
    const CSize title = pDC->GetTextExtent(CBGListBox::m_sDummyText);
    // The title takes the upper part at the height of the larger font, and the output file gets
    // what is left below.
    CRect rcTitle(rc.left, rc.top, rc.right, rc.top + title.cy);
    pDC->DrawText(job->GetStreamTitle(), rcTitle, DT_LEFT);
    pDC->SelectFont(m_LineFont.GetSafeHandle());
    CRect rcLine(rc.left, rc.top + title.cy, rc.right, rc.bottom);
    pDC->DrawText(job->GetOutputFile(), rcLine, DT_LEFT);
    // The device context belongs to the caller, so its former font goes back before the bar is
    // drawn.
    pDC->SelectFont(old);

    if (job->IsTranscoding()) {
        QPainter* painter = pDC->GetPainter();
        if (!painter) return;
        // Uses the full item rectangle, not the deflated one of the texts, as ProgressRect counts
        // its margins from the item's edge. Drawn after the title, the bar lies over the end of a
        // long one.
        const CRect bar = ProgressRect(rect);
        QStyleOptionProgressBar option;
        option.rect = QRect(bar.left, bar.top, bar.Width(), bar.Height());
        option.minimum = 0;
        option.maximum = 100;
        option.progress = job->GetProgress();
        option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        option.textVisible = false;
        QWidget* w = GetWidget();
        // The widget's own style is preferred, so a bar matches the list around it; the
        // application's style stands in if there is no widget.
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &option, painter, w);
    }
}

void CListBoxTranscoderJobs::Notify(UINT code, CPoint point)
{
    CWnd* parent = GetParent();
    if (!parent) return;
    // OnListNotify reads the point directly behind the header, so in this structure pt must follow
    // hdr with nothing between them. SendMessage returns after the parent has handled the message,
    // so the member can be filled anew for the next one.
    m_Notify.hdr.hwndFrom = GetSafeHwnd();
    m_Notify.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    m_Notify.hdr.code = code;
    m_Notify.pt = point;
    parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&m_Notify));
}

void CListBoxTranscoderJobs::OnLButtonDown(UINT nFlags, CPoint point)
{
    // The panel is told before the base class handles the click, so an open host popup is closed
    // first.
    Notify(NOTIFY_LBUTTONDOWN, point);
    CBGListBox::OnLButtonDown(nFlags, point);
}

LRESULT CListBoxTranscoderJobs::OnRButtonUpMessage(WPARAM, LPARAM lParam)
{
    // The menu is opened at screen coordinates, while the mouse message carries a position
    // relative to the list.
    const POINT screen = NuvClientToScreen(this, lParam);
    Notify(NOTIFY_CONTEXTMENU, CPoint(screen.x, screen.y));
    return 0;
}

// ---- CTransCoderPanel -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTransCoderPanel, CNuvFormViewPanel)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_CONTROL(BN_CLICKED, 6812, OnBrowse)
ON_CONTROL(CBN_SELCHANGE, 6827, OnParamChanged)
ON_COMMAND_RANGE(6829, 6832, OnParamRange)
ON_COMMAND_RANGE(6863, 6865, OnParamRange)
ON_CONTROL(LBN_SELCHANGE, 6835, OnJobSelChange)
ON_COMMAND(6810, OnAddJob)
ON_COMMAND(6811, OnRemoveJob)
ON_COMMAND(6836, OnStartJob)
ON_COMMAND(6840, OnStopJob)
ON_UPDATE_COMMAND_UI(6850, OnUpdatePanel)
ON_UPDATE_COMMAND_UI(6810, OnUpdateAddJob)
ON_UPDATE_COMMAND_UI(6811, OnUpdateRemoveJob)
ON_UPDATE_COMMAND_UI(6836, OnUpdateStartJob)
ON_UPDATE_COMMAND_UI(6840, OnUpdateStopJob)
ON_NOTIFY(513, 6835, OnListNotify)
ON_NOTIFY(123, 6835, OnListNotify)
END_MESSAGE_MAP()

CTransCoderPanel::CTransCoderPanel(CPluginCtrl* pControl) : CNuvFormViewPanel(IDD), m_pControl(pControl)
{
    // The list box draws from the panel's own array. Both are members of the panel, so the pointer
    // stays good as long as the list box exists.
    m_ListJobs.m_pJobs = &m_Jobs;
}

CTransCoderPanel::~CTransCoderPanel() = default;

CView* CreatePluginPanel(CPluginCtrl* control) { return new CTransCoderPanel(control); }

// The counterpart of ChoiceFromAudioType. Choice 3 and any number outside 0 to 2 give UNDEF_AUDIO,
// which the other direction turns back into 3.
UINT CTransCoderPanel::AudioTypeFromChoice(int nChoice)
{
    switch (nChoice) {
    case 0: return UMC::MPEG1_AUDIO_LAYER3;
    case 1: return UMC::AC3_AUDIO;
    case 2: return UMC::AAC_AUDIO;
    default: return UMC::UNDEF_AUDIO;
    }
}

// A type other than these three is shown as choice 3. The next ApplyControlsToJob then stores it
// as UNDEF_AUDIO, since it goes by the choice and not by the job's former type.
int CTransCoderPanel::ChoiceFromAudioType(UINT nType)
{
    switch (nType) {
    case UMC::AC3_AUDIO: return 1;
    case UMC::MPEG1_AUDIO_LAYER3: return 0;
    case UMC::AAC_AUDIO: return 2;
    default: return 3;
    }
}

void CTransCoderPanel::BuildStartParams(const CTranscoderJob& job, TranscoderParams& params)
{
    // Starts from fresh parameters, so nothing of an earlier use of the caller's object is carried
    // into this start.
    params = TranscoderParams();
    params.strInputFile = job.GetInputFile();
    params.strParamFile = job.GetParamFileName();
    params.strOutputFile = job.GetOutputFile();
    params.nAudioStreamType = job.GetAudioStreamType();
    params.nVideoStreamType = job.GetVideoStreamType();
    params.nSystemStreamType = job.GetSystemStreamType();
    params.dFrameRate = job.GetFrameRate();
    // Scaled in 64 bits: a high rate times the quality would not fit 32.
    params.nVideoBitRate = CTranscoderJob::ScaleBitRate(job.GetVideoBitRate(), job.GetQuality());
    // One bit in common with the mask is enough: a system type of 0x200 keeps the source's rate,
    // while 0x100 shares no bit with 0x1280 and has its rate scaled by the quality.
    params.nAudioBitRate = (job.GetSystemStreamType() & kKeepsAudioRate)
                               ? job.GetAudioBitRate()
                               : CTranscoderJob::ScaleBitRate(job.GetAudioBitRate(), job.GetQuality());
    params.nPriority = job.GetPrior();
}

void CTransCoderPanel::BeforePanelDestroy()
{
    // The control is told while the panel is still whole, before the base class begins to take it
    // down.
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvFormViewPanel::BeforePanelDestroy();
}

int CTransCoderPanel::OnCreate(LPCREATESTRUCT)
{
    BuildControls();
    return 0;
}

void CTransCoderPanel::BuildControls()
{
    // Without a widget no control is made, which is why the other methods test m_pQuality and the
    // results of GetDlgItem.
    QWidget* w = GetWidget();
    if (!w) return;
    const HWND hWnd = GetSafeHwnd();
    // The caption of a radio button is the first line of the message text that has the same number
    // as the button.
    auto text = [this](UINT id) { return Q(CommandTitle(this, id)); };
    // Plain text format keeps Qt from reading a text with angle brackets as markup. An ID of 0
    // makes a label that cannot be looked up by number.
    auto label = [w](int id, const QString& t = QString()) {
        auto* l = new QLabel(t, w);
        if (id) l->setProperty("controlId", id);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    // A click becomes a WM_COMMAND with the button's ID, which the message map leads to
    // OnParamRange. The connection holds the window handle instead of the panel, and it ends with
    // the button.
    auto radio = [w, hWnd](QWidget* parent, int id, const QString& t) {
        auto* r = new QRadioButton(t, parent ? parent : w);
        r->setProperty("controlId", id);
        QObject::connect(r, &QAbstractButton::clicked, r, [hWnd, id] { ::SendMessage(hWnd, WM_COMMAND, id, 0); });
        return r;
    };

    auto* grid = new QGridLayout(w);
    auto* left = new QVBoxLayout;
    grid->addLayout(left, 0, 0);

    auto* source = new QHBoxLayout;
    auto* input = new QLineEdit(w);
    input->setProperty("controlId", static_cast<int>(IDC_INPUT));
    input->setReadOnly(true);
    source->addWidget(input, 1);
    m_ButtonBrowse.Create(u"...", WS_CHILD | WS_VISIBLE, CRect(0, 0, 30, 22), this, IDC_BROWSE);
    m_ButtonBrowse.SetPluginView(this);
    source->addWidget(m_ButtonBrowse.GetWidget());
    left->addLayout(source);

    auto* info = new QGridLayout;
    // Laid out in two rows of five, video above audio, so the order here is the order on screen
    // and not that of the numbers. Index 7, which is 6822, goes to row 1, column 2.
    const int infoIds[] = {6814, 6815, 6817, 6816, 6818, 6820, 6821, 6822, 6824, 6825};
    for (int i = 0; i < 10; ++i) info->addWidget(label(infoIds[i]), i / 5, i % 5);
    left->addLayout(info);

    m_ComboStreamInfo.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 22), this, IDC_FORMAT);
    left->addWidget(m_ComboStreamInfo.GetWidget());

    auto* audio = new QGroupBox(w);
    auto* audioLayout = new QHBoxLayout(audio);
    // The group makes the buttons exclusive; CheckOf relies on that to clear the former choice.
    auto* audioGroup = new QButtonGroup(audio);
    for (int id : kAudioIds) {
        auto* r = radio(audio, id, text(static_cast<UINT>(id)));
        audioGroup->addButton(r);
        audioLayout->addWidget(r);
    }
    left->addWidget(audio);

    m_pQuality = new QSlider(Qt::Horizontal, w);
    m_pQuality->setProperty("controlId", static_cast<int>(IDC_QUALITY));
    // Reacts to the end of a drag and not to each step, so a listed job is rewritten and redrawn
    // once. The panel is looked up from its handle at that moment, and a handle without a panel is
    // ignored.
    QObject::connect(m_pQuality, &QSlider::sliderReleased, m_pQuality, [hWnd] {
        if (auto* panel = dynamic_cast<CTransCoderPanel*>(CWnd::FromHandle(hWnd))) panel->OnQualityReleased();
    });
    left->addWidget(m_pQuality);

    auto* prior = new QGroupBox(w);
    auto* priorLayout = new QHBoxLayout(prior);
    auto* priorGroup = new QButtonGroup(prior);
    for (int id : kPriorityIds) {
        auto* r = radio(prior, id, text(static_cast<UINT>(id)));
        priorGroup->addButton(r);
        priorLayout->addWidget(r);
    }
    left->addWidget(prior);

    auto* output = new QLineEdit(w);
    output->setProperty("controlId", static_cast<int>(IDC_OUTPUT));
    output->setReadOnly(true);
    left->addWidget(output);
    left->addStretch(1);

    // Owner drawing leads to OnDrawItemContent, and LBS_NOTIFY makes the list report a new
    // selection to OnJobSelChange.
    m_ListJobs.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWVARIABLE | LBS_NOTIFY,
                        CRect(0, 0, 300, 200), this, IDC_JOBS);
    grid->addWidget(m_ListJobs.GetWidget(), 0, 1);
    grid->setColumnStretch(1, 1);
    // Comes after the last control with a controlId has been made. From then on the panel reaches
    // them by number through GetDlgItem.
    AttachFormControls();
}

void CTransCoderPanel::UpdateData(BOOL bSaveAndValidate)
{
    // TRUE reads the radio buttons and the slider; the remaining fields are read-only displays and
    // have nothing to give back. FALSE writes the members into all of them. Members that were
    // changed but not yet written out lose their radio and slider values to a call with TRUE.
    if (bSaveAndValidate) {
        m_nAudioChoice = CheckedOf(this, kAudioIds, 4, m_nAudioChoice);
        m_nPriority = CheckedOf(this, kPriorityIds, 3, m_nPriority);
        if (m_pQuality) m_nQuality = m_pQuality->value();
        return;
    }
    CheckOf(this, kAudioIds, 4, m_nAudioChoice);
    CheckOf(this, kPriorityIds, 3, m_nPriority);
    if (m_pQuality) m_pQuality->setValue(m_nQuality);
    // Serves line edits and labels alike and passes over an ID without a control.
    auto setText = [this](int id, const QString& t) {
        CWnd* item = GetDlgItem(id);
        if (!item) return;
        if (auto* e = qobject_cast<QLineEdit*>(item->GetWidget())) e->setText(t);
        if (auto* l = qobject_cast<QLabel*>(item->GetWidget())) l->setText(t);
    };
    setText(IDC_INPUT, Q(m_strInputFile));
    setText(IDC_OUTPUT, Q(m_strOutputFile));
    setText(6814, Q(m_strVideoType));
    setText(6815, m_nVideoBitRate ? QString::number(m_nVideoBitRate) : QString());
    // An unknown value is left blank instead of being shown as zero: a frame rate of 25 reads
    // 25.00, one of 0 leaves the label empty. The numbers around it follow the same rule.
    setText(6817, m_dFrameRate > 0 ? QString::number(m_dFrameRate, 'f', 2) : QString());
    setText(6816, m_nHeight ? QString::number(m_nHeight) : QString());
    setText(6818, m_nWidth ? QString::number(m_nWidth) : QString());
    setText(6820, Q(m_strAudioType));
    setText(6821, m_nChannels ? QString::number(m_nChannels) : QString());
    setText(6822, m_nSampleRate ? QString::number(m_nSampleRate) : QString());
    setText(6824, m_nAudioBitRate ? QString::number(m_nAudioBitRate) : QString());
    setText(6825, m_nBitsPerSample ? QString::number(m_nBitsPerSample) : QString());
}

void CTransCoderPanel::OnInitialUpdate()
{
    CNuvFormViewPanel::OnInitialUpdate();
    // The formats must be complete before the combo box is filled, because its items point into
    // this array.
    CStreamInfoArray::GetDefaultStreamInfos(m_StreamInfos);
    m_ButtonBrowse.SetPluginView(this);
    // The controls carry their tips; the host has no tool-tip control of its own here.
    auto tip = [this](int id, UINT text) {
        CString s;
        CWnd* item = GetDlgItem(id);
        if (item && LaodMessageString(text, s)) item->GetWidget()->setToolTip(Q(s));
    };
    tip(IDC_INPUT, 6805);
    tip(IDC_BROWSE, 6805);
    tip(IDC_JOBS, 6808);
    tip(IDC_FORMAT, 6809);
    for (int id : kAudioIds) tip(id, 6812);
    for (int id : kPriorityIds) tip(id, 6855);
    tip(IDC_QUALITY, 6856);
    if (m_pQuality) {
        // The range goes before the value: a QSlider starts with 0 to 99 and would cut the 100 to
        // 99. The lower end also means that no quality below 20 can be chosen here.
        m_pQuality->setRange(20, 100);
        m_pQuality->setValue(100);
    }
    m_ComboStreamInfo.Fill(m_StreamInfos);
    m_ComboStreamInfo.SetCurSel(0);
    UpdateData(FALSE);
    // Remembers whether the timer could be set at all; StartJob wakes a resting timer only if it
    // could.
    m_bTimer = SetThreadedTimer(GetSafeHwnd(), TIMER_JOBS, TIMER_PERIOD) != 0;
}

BOOL CTransCoderPanel::SetLayout()
{
    // The Qt layouts built with the controls keep the source fields and let the job list grow.
    return TRUE;
}

void CTransCoderPanel::OnDestroy()
{
    // The timer is bound to the window handle and so goes before the base class handles the
    // destruction. Clearing the flag keeps StartJob from setting it again.
    KillThreadedTimer(GetSafeHwnd(), TIMER_JOBS);
    m_bTimer = FALSE;
    CNuvFormViewPanel::OnDestroy();
}

void CTransCoderPanel::EnableJobControls(BOOL bEnable)
{
    // Locks what describes a job while the selected one is converting. The job list is left out,
    // so another job can still be selected.
    for (int id : {static_cast<int>(IDC_BROWSE), static_cast<int>(IDC_FORMAT), static_cast<int>(IDC_QUALITY)})
        if (CWnd* item = GetDlgItem(id)) item->EnableWindow(bEnable);
    for (int id : kAudioIds)
        if (CWnd* item = GetDlgItem(id)) item->EnableWindow(bEnable);
    for (int id : kPriorityIds)
        if (CWnd* item = GetDlgItem(id)) item->EnableWindow(bEnable);
}

BOOL CTransCoderPanel::IsJobInList(const CString& strID)
{
    // Answers with a yes or no instead of the job, so no pointer leaves the lock.
    CLocalAutoMutex lock(m_Jobs.GetSyncObject());
    return m_Jobs.FindJobByID(strID) != nullptr;
}

CTranscoderJob* CTransCoderPanel::GetSelectedJob()
{
    const int sel = m_ListJobs.GetCurSel();
    if (sel < 0) return nullptr;
    // The item may still hold the address of a freed job, so it is compared with the array before
    // it is returned. Callers that go on reading the job beside other threads hold the same lock
    // around this call; it is then taken twice by one thread and must allow that.
    auto* data = reinterpret_cast<CTranscoderJob*>(m_ListJobs.GetItemData(sel));
    CLocalAutoMutex lock(m_Jobs.GetSyncObject());
    for (int i = 0; i < m_Jobs.GetCount(); ++i)
        if (m_Jobs.GetAt(i) == data) return data;
    return nullptr;
}

void CTransCoderPanel::ApplyControlsToJob()
{
    // Takes over the chosen format. The input file used in the next line and the ID looked up
    // further down have to survive this assignment.
    if (CStreamInfo* format = m_ComboStreamInfo.GetSelectedStreamInfo()) m_CurrentJob = *format;
    // Follows the format, because the output name is built from the job as it now stands.
    CTranscoderJob::BuildOutputfile(m_CurrentJob, m_CurrentJob.GetInputFile(), m_CurrentJob.GetOutputFile());
    m_CurrentJob.SetAudioStreamType(AudioTypeFromChoice(m_nAudioChoice));
    m_CurrentJob.SetFrameRate(m_dFrameRate);
    m_CurrentJob.SetAudioBitRate(m_nAudioBitRate);
    m_CurrentJob.SetVideoBitRate(m_nVideoBitRate);
    m_CurrentJob.SetQuality(m_nQuality);
    m_CurrentJob.SetPrior(m_nPriority);
    m_strOutputFile = m_CurrentJob.GetOutputFile();
    BOOL changed = FALSE;
    {
        CLocalAutoMutex lock(m_Jobs.GetSyncObject());
        // A job already in the list is changed along with the edited one. A new source that has
        // not been added yet is not found, so nothing in the list changes and nothing is marked
        // for saving.
        if (CTranscoderJob* listed = m_Jobs.FindJobByID(m_CurrentJob.GetID())) {
            *listed = m_CurrentJob;
            changed = TRUE;
        }
    }
    if (changed) {
        m_ListJobs.RedrawJob(m_Jobs, m_CurrentJob.GetID());
        SetContentChanged();
    }
}

void CTransCoderPanel::ShowJobInControls(const CTranscoderJob& job)
{
    // Fills members only, so UpdateData(FALSE) has to follow to show them. The stream details are
    // not touched; they come from AnalyseSource or are emptied by ClearSourceFields.
    m_nAudioChoice = ChoiceFromAudioType(job.GetAudioStreamType());
    m_nPriority = job.GetPrior();
    m_strOutputFile = job.GetOutputFile();
    m_strInputFile = job.GetInputFile();
    m_nQuality = job.GetQuality();
}

void CTransCoderPanel::OnParamChanged()
{
    // Read, apply, show: the last step is needed because a change of format can give the output
    // file another name.
    UpdateData(TRUE);
    ApplyControlsToJob();
    UpdateData(FALSE);
}

void CTransCoderPanel::OnQualityReleased()
{
    // The slider alone is read here; the radio buttons have already reached their members through
    // their own clicks.
    if (m_pQuality) m_nQuality = m_pQuality->value();
    ApplyControlsToJob();
}

BOOL CTransCoderPanel::AnalyseSource(const CString& strPath)
{
    // The results go straight into the members behind the labels, so a caller has to run
    // UpdateData(FALSE) to show them.
    CTranscoder analyser;
    return analyser.GetStreamInfoVideo(strPath, m_strVideoType, m_nVideoBitRate, m_dFrameRate, m_nWidth, m_nHeight,
                                       m_strAudioType, m_nChannels, m_nSampleRate, m_nAudioBitRate, m_nBitsPerSample);
}

void CTransCoderPanel::OnBrowse()
{
    CloseHostPopup();
    CString filter;
    LaodMessageString(IDS_FILTER, filter);
    CString path;
    // If this function is set, it answers in place of the dialog and no modal box opens. An empty
    // path means nothing was chosen, and the present source stays.
    if (m_fnAskSourceFile) {
        path = m_fnAskSourceFile(filter);
    } else {
        CBCGPFileDialog dialog(nullptr, TRUE, nullptr, nullptr, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, filter, this);
        if (dialog.DoModal() == IDOK) path = dialog.GetPathName();
    }
    if (!path.IsEmpty()) ChooseSourceFile(path);
}

BOOL CTransCoderPanel::ChooseSourceFile(const CString& strPath)
{
    // A fresh job comes first. With the former one still in place, ApplyControlsToJob would find
    // it in the list by its ID and write the new source over it.
    m_CurrentJob = CTranscoderJob();
    m_strInputFile = strPath;
    BOOL ok;
    {
        CBGWaitCursor wait(GetSafeHwnd(), this);
        CString message;
        LaodMessageString(IDS_ANALYZING, message);
        ShowMessage(message);
        ok = AnalyseSource(strPath);
        if (ok) {
            // This flag is what lets the add command become available.
            m_bSourceAnalysed = TRUE;
            m_CurrentJob.SetInputFile(strPath);
            // The choices are read before they are applied, so the new source takes the format,
            // audio type, quality and priority that stand in the controls now.
            UpdateData(TRUE);
            ApplyControlsToJob();
            m_strOutputFile = m_CurrentJob.GetOutputFile();
        }
        ShowMessage(u"");
    }
    UpdateData(FALSE);
    return ok;
}

void CTransCoderPanel::SelectJobItem(int nIndex)
{
    // Setting the selection from code does not report a change, so the handler is called directly.
    m_ListJobs.SetCurSel(nIndex);
    OnJobSelChange();
}

void CTransCoderPanel::OnJobSelChange()
{
    m_CurrentJob = CTranscoderJob();
    CTranscoderJob selected;
    BOOL haveSelected = FALSE;
    {
        // The job is copied under the lock and the lock released before the analysis. Other users
        // of the list do not have to wait for it, and the copy stays good if the job goes away
        // meanwhile.
        CLocalAutoMutex lock(m_Jobs.GetSyncObject());
        if (CTranscoderJob* job = GetSelectedJob()) {
            selected = *job;
            haveSelected = TRUE;
        }
    }
    if (haveSelected) {
        CBGWaitCursor wait(GetSafeHwnd(), this);
        // A job that is converting can be looked at but not altered.
        EnableJobControls(!selected.IsTranscoding());
        CString message;
        LaodMessageString(IDS_ANALYZING, message);
        ShowMessage(message);
        m_strInputFile = selected.GetInputFile();
        // The combo box is brought to the job's format because ApplyControlsToJob takes the format
        // from there; otherwise the next change of any control would give the job another one.
        if (AnalyseSource(m_strInputFile)) m_ComboStreamInfo.SelectByTitle(selected.GetStreamTitle());
        ShowMessage(u"");
        m_CurrentJob = selected;
        ShowJobInControls(m_CurrentJob);
    }
    UpdateData(FALSE);
    // The job shown is already in the list, so there is nothing to add until another source has
    // been analysed.
    m_bSourceAnalysed = FALSE;
}

void CTransCoderPanel::AddJob()
{
    // The add command is disabled in this case too, but a direct call must not put the same ID
    // into the list twice.
    if (IsJobInList(m_CurrentJob.GetID())) return;
    UpdateData(TRUE);
    ApplyControlsToJob();
    const CString id = m_CurrentJob.GetID();
    // The list gets a heap copy of its own, separate from the job being edited.
    m_Jobs.Add(new CTranscoderJob(m_CurrentJob));
    m_CurrentJob.ResetTranscoder();
    m_bSourceAnalysed = FALSE;
    m_ListJobs.Fill(m_Jobs);
    // The refill has dropped the selection, so the new job is looked up by the ID saved above.
    m_ListJobs.SetCurSel(m_ListJobs.FindItem(m_Jobs, id));
    SetContentChanged();
    m_strInputFile.Empty();
    UpdateData(FALSE);
}

void CTransCoderPanel::ClearSourceFields()
{
    // Empty texts and zeros come out as blank labels once the caller runs UpdateData(FALSE).
    m_strVideoType.Empty();
    m_nVideoBitRate = 0;
    m_dFrameRate = 0;
    m_nHeight = m_nWidth = 0;
    m_strAudioType.Empty();
    m_nChannels = m_nSampleRate = 0;
    m_nAudioBitRate = m_nBitsPerSample = 0;
}

void CTransCoderPanel::RemoveJob()
{
    CTranscoderJob* job = GetSelectedJob();
    if (!job) return;
    // Frees the job, so the pointer is dead from here on. The refill follows at once, because the
    // item still holds the same address.
    m_Jobs.Remove(job);
    m_ListJobs.Fill(m_Jobs);
    m_ListJobs.Invalidate();
    m_CurrentJob = CTranscoderJob();
    ClearSourceFields();
    m_bSourceAnalysed = FALSE;
    ShowJobInControls(m_CurrentJob);
    UpdateData(FALSE);
    SetContentChanged();
    // The removed job may have been converting, with the controls locked on its account.
    EnableJobControls(TRUE);
}

void CTransCoderPanel::StartJob()
{
    CTranscoderJob* job = GetSelectedJob();
    if (!job || job->IsTranscoding()) return;
    TranscoderParams params;
    BuildStartParams(*job, params);
    auto* engine = new CTranscoder;
    // The job gets the engine before Init, so after a refusal taking it away again is enough to
    // return the job to waiting.
    job->SetTranscoder(engine);
    if (const int result = engine->Init(params); result != CTranscoder::TRANSCODER_OK) {
        job->SetTranscoder(nullptr);
        TellStartRefused(result, *job);
    } else {
        engine->Run();
        // The timer may have gone to rest while nothing ran, and without it the progress would
        // stand still and the end would go unnoticed.
        if (m_bTimerParked && m_bTimer) {
            m_bTimerParked = FALSE;
            SetThreadedTimer(GetSafeHwnd(), TIMER_JOBS, TIMER_PERIOD);
        }
    }
    // Asks the job for its state instead of assuming success: after a refusal the controls stay
    // usable.
    EnableJobControls(!job->IsTranscoding());
    m_ListJobs.RedrawJob(m_Jobs, job->GetID());
}

void CTransCoderPanel::StopJob()
{
    CTranscoderJob* job = GetSelectedJob();
    if (!job || !job->IsTranscoding()) return;
    job->StopTranscoding();
    m_ListJobs.RedrawJob(m_Jobs, job->GetID());
    // The state is read again after the stop, so the controls open only if the job has really left
    // the converting state.
    EnableJobControls(!job->IsTranscoding());
}

void CTransCoderPanel::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == TIMER_JOBS) OnJobsTimer();
}

void CTransCoderPanel::OnJobsTimer()
{
    // What is needed of the finished job is taken before the list frees it, and the selection is
    // compared by ID: the list box's items point at the freed job until the refill.
    CString finishedID, finishedOutput, selectedID;
    BOOL finished = FALSE;
    {
        CLocalAutoMutex lock(m_Jobs.GetSyncObject());
        // Read before the removal below, after which a finished job that was selected could no
        // longer be identified.
        if (CTranscoderJob* selected = GetSelectedJob()) selectedID = selected->GetID();
        for (int i = 0; i < m_Jobs.GetCount(); ++i) {
            CTranscoderJob* job = m_Jobs.GetAt(i);
            if (!job->IsTranscodingFinished()) continue;
            finishedID = job->GetID();
            finishedOutput = job->GetOutputFile();
            m_Jobs.Remove(job);
            finished = TRUE;
            // One finished job per tick, since the removal shifts the entries under the index. The
            // rest wait for the next tick; the check further down counts them, so the timer does
            // not stop before they are gone.
            break;
        }
    }
    if (finished) {
        CTRACE(CTRACE_LEVEL_DUMP, u"Trans coder job %s successful trans coded...", finishedOutput.GetString());
        // The list's own changes are not told to the panel as a choice of the user.
        m_ListJobs.Fill(m_Jobs);
        // Restores the selection without running OnJobSelChange, which would analyse the source
        // again and put the job's values over what stands in the controls.
        if (!selectedID.IsEmpty() && selectedID != finishedID)
            m_ListJobs.SetCurSel(m_ListJobs.FindItem(m_Jobs, selectedID));
        if (!selectedID.IsEmpty() && selectedID == finishedID) EnableJobControls(TRUE);
    }
    // The IDs are collected under the lock and redrawn after it; a job that goes away in between
    // is passed over by RedrawJob.
    std::vector<CString> running;
    {
        CLocalAutoMutex lock(m_Jobs.GetSyncObject());
        for (int i = 0; i < m_Jobs.GetCount(); ++i)
            if (m_Jobs.GetAt(i)->IsTranscoding()) running.push_back(m_Jobs.GetAt(i)->GetID());
    }
    for (const CString& id : running) m_ListJobs.RedrawJob(m_Jobs, id);

    // A failed conversion waits again (it may be started anew), but the user is told which and why.
    // The engine goes first, so a tick during the message does not tell it twice.
    CString failedInput, failure;
    {
        CLocalAutoMutex lock(m_Jobs.GetSyncObject());
        // Stops at the first failed job whose input file is known, so each tick brings up one
        // message. Further failures keep the timer alive and are told at later ticks.
        for (int i = 0; i < m_Jobs.GetCount() && failedInput.IsEmpty(); ++i) {
            CTranscoderJob* job = m_Jobs.GetAt(i);
            if (!job->IsTranscodingFailed()) continue;
            failedInput = job->GetInputFile();
            // The reason is taken before the engine is detached in the next line.
            failure = job->GetFailure();
            job->SetTranscoder(nullptr);
            m_ListJobs.RedrawJob(m_Jobs, job->GetID());
            if (selectedID == job->GetID()) EnableJobControls(TRUE);
        }
    }
    // With nothing running and nothing left to report the timer rests until the next start.
    bool idle = true;
    {
        CLocalAutoMutex lock(m_Jobs.GetSyncObject());
        for (int i = 0; i < m_Jobs.GetCount() && idle; ++i) {
            CTranscoderJob* job = m_Jobs.GetAt(i);
            idle = !job->IsTranscoding() && !job->IsTranscodingFinished() && !job->IsTranscodingFailed();
        }
    }
    if (idle && !m_bTimerParked) {
        KillThreadedTimer(GetSafeHwnd(), TIMER_JOBS);
        m_bTimerParked = TRUE;
    }
    // Last of all, with the lock released and the timer settled: the box is modal and handles
    // messages while open, so further ticks can run inside this call.
    if (!failedInput.IsEmpty()) TellJobFailed(failedInput, failure);
}

void CTransCoderPanel::ShowFailure(const CString& text)
{
    BCGP_MSGBOXPARAMS params;
    params.hwndOwner = GetMainFrame();
    // Only the address of the text is handed over, so the string must live until DoModal returns.
    params.lpszText = text;
    params.dwStyle = 16;
    CBCGPMessageBox box(&params);
    box.DoModal();
}

void CTransCoderPanel::TellStartRefused(int nResult, const CTranscoderJob& job)
{
    // The output error names the output file, and the three errors of the source name the input
    // file. Any other result keeps the general message, which carries no file name.
    UINT id = IDS_REFUSED;
    CString file;
    if (nResult == CTranscoder::TRANSCODER_ERR_OUTPUT) {
        id = IDS_OUTPUT_NOT_CREATED;
        file = job.GetOutputFile();
    } else if (nResult == CTranscoder::TRANSCODER_ERR_INPUT || nResult == CTranscoder::TRANSCODER_ERR_DECODER ||
               nResult == CTranscoder::TRANSCODER_ERR_NO_STREAM) {
        id = nResult == CTranscoder::TRANSCODER_ERR_INPUT     ? IDS_INPUT_NOT_READ
             : nResult == CTranscoder::TRANSCODER_ERR_DECODER ? IDS_INPUT_NOT_DECODED
                                                              : IDS_INPUT_WITHOUT_STREAM;
        file = job.GetInputFile();
    }
    CTRACE(CTRACE_LEVEL_FAILURE, u"Trans coder job %s not started (%d)", job.GetInputFile().GetString(), nResult);
    if (id == IDS_REFUSED) {
        MessageBoxW(IDS_REFUSED, 16);
        return;
    }
    CString format, text;
    LaodMessageString(id, format);
    // Each of the four messages that name a file needs exactly one %s.
    text.Format(format, file.GetString());
    ShowFailure(text);
}

void CTransCoderPanel::TellJobFailed(const CString& strInput, const CString& strFailure)
{
    CTRACE(CTRACE_LEVEL_FAILURE, u"Trans coder job %s failed: %s", strInput.GetString(), strFailure.GetString());
    CString format;
    LaodMessageString(IDS_FAILED, format);
    // Stands in if the message text cannot be loaded. A translated text must keep both
    // placeholders in this order, the input file first and then the reason.
    if (format.IsEmpty()) format = u"The conversion of %s failed: %s";
    CString text;
    text.Format(format, strInput.GetString(), strFailure.GetString());
    ShowFailure(text);
}

BOOL CTransCoderPanel::LoadTranscoderJobs()
{
    CRegFile file;
    // If the value cannot be opened, the method returns before RemoveAll and the jobs in memory
    // stay as they are.
    if (!file.Open(kRegistryValue, CRegFile::modeReadReg, nullptr)) return FALSE;
    CArchiveExt ar(&file, CArchive::load, 4096, nullptr);
    CLocalAutoMutex lock(m_Jobs.GetSyncObject());
    m_Jobs.RemoveAll();
    try {
        m_Jobs.Serialize(ar);
    } catch (CArchiveException* e) {
        e->Delete();
        // Closes the archive without throwing, so no second exception arises while the first is
        // being handled.
        ar.Abort();
        // The jobs read so far stay; the damaged value is not written over by the next save.
        CRegFile::MarkUnreadable(kRegistryValue);
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTransCoderPanel::LoadTranscoderJobs: Loading failed...");
        return FALSE;
    }
    return TRUE;
}

BOOL CTransCoderPanel::SaveTranscoderJobs(UINT* pWhy)
{
    // The general reason is set beforehand, so every failing path leaves one behind. It has a
    // meaning only when the method returns FALSE.
    if (pWhy) *pWhy = IDS_JOBS_NOT_STORED;
    CRegFile file;
    CFileException error;
    if (!file.Open(kRegistryValue, CRegFile::modeWriteReg, &error)) {
        if (pWhy && error.m_cause == CFileException::invalidFile) *pWhy = IDS_JOBS_STORE_DAMAGED;
        return FALSE;
    }
    CArchiveExt ar(&file, CArchive::store, 4096, nullptr);
    try {
        {
            CLocalAutoMutex lock(m_Jobs.GetSyncObject());
            m_Jobs.Serialize(ar);
        }
        // Closed inside the try block because flushing the buffer can throw as well; left to the
        // destructor, that failure would not be reported as a failed save.
        ar.Close();
    } catch (CArchiveException* e) {
        e->Delete();
        ar.Abort();
        file.Abort();
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTransCoderPanel::SaveTranscoderJobs: Saving failed...");
        return FALSE;
    }
    // Writing alone does not count as success: a refused Commit is reported like a failed write.
    if (!file.Commit()) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTransCoderPanel::SaveTranscoderJobs: Saving failed...");
        return FALSE;
    }
    return TRUE;
}

BOOL CTransCoderPanel::SaveContent(BOOL bAsk)
{
    // A list the store did not take stays changed, so the next save or the exit offers it again.
    UINT why = 0;
    if (!SaveTranscoderJobs(&why)) {
        // Told only to a user who asked for the save: the saves at a suspend, a lost receiver or
        // the end of the session run with nobody to read a box.
        if (bAsk) {
            CString text;
            LaodMessageString(why, text);
            ShowFailure(text);
        }
        return FALSE;
    }
    ResetContentChanged();
    return TRUE;
}

BOOL CTransCoderPanel::OnLevelInitialize(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvFormViewPanel::OnLevelInitialize(pBaseParam);
    LoadTranscoderJobs();
    // Follows the load directly, because loading replaces the jobs the items point at.
    m_ListJobs.Fill(m_Jobs);
    return result;
}

BOOL CTransCoderPanel::OnLevelSystemSuspend(tagBASEPARAM* pBaseParam)
{
    CBGWaitCursor wait(GetSafeHwnd(), this);
    CNuvViewPanelUILocker locker(this);
    const BOOL result = CNuvFormViewPanel::OnLevelSystemSuspend(pBaseParam);
    SaveContent(FALSE);
    KillThreadedTimer(GetSafeHwnd(), TIMER_JOBS);
    // StartJob sets the timer only when this flag is TRUE, so clearing it keeps the timer off
    // until the wakeup sets it again.
    m_bTimerParked = FALSE;
    return result;
}

BOOL CTransCoderPanel::OnLevelSystemWakeup(tagBASEPARAM* pBaseParam)
{
    CBGWaitCursor wait(GetSafeHwnd(), this);
    CNuvViewPanelUILocker locker(this);
    const BOOL result = CNuvFormViewPanel::OnLevelSystemWakeup(pBaseParam);
    // The timer runs again even if no job does; the first tick that finds nothing to do puts it to
    // rest.
    m_bTimerParked = FALSE;
    SetThreadedTimer(GetSafeHwnd(), TIMER_JOBS, TIMER_PERIOD);
    LoadContent();
    return result;
}

void CTransCoderPanel::BeforeRelease()
{
    {
        CLocalAutoMutex lock(m_Jobs.GetSyncObject());
        // Running conversions are stopped before the list is saved.
        for (int i = 0; i < m_Jobs.GetCount(); ++i)
            if (m_Jobs.GetAt(i)->IsTranscoding()) m_Jobs.GetAt(i)->StopTranscoding();
    }
    // Saves directly instead of through SaveContent, so a failure at this point opens no box.
    SaveTranscoderJobs();
    CNuvFormViewPanel::BeforeRelease();
}

// ---- commands -------------------------------------------------------------------------------

void CTransCoderPanel::OnUpdatePanel(CCmdUI* pCmdUI) { pCmdUI->Enable(!IsViewActive() && !IsBussy()); }

void CTransCoderPanel::OnUpdateAddJob(CCmdUI* pCmdUI)
{
    // Needs a source that has been analysed and is not in the list yet; the ID test is the same
    // one AddJob makes.
    pCmdUI->Enable(IsViewActive() && m_bSourceAnalysed && !IsJobInList(m_CurrentJob.GetID()) && !IsBussy());
}

void CTransCoderPanel::OnUpdateRemoveJob(CCmdUI* pCmdUI)
{
    // The job is only tested for null here and not read, so no lock is held around the call.
    pCmdUI->Enable(IsViewActive() && GetSelectedJob() != nullptr && !IsBussy());
}

void CTransCoderPanel::OnUpdateStartJob(CCmdUI* pCmdUI)
{
    // Held across the whole test, because the job is still read after GetSelectedJob has returned.
    CLocalAutoMutex lock(m_Jobs.GetSyncObject());
    CTranscoderJob* job = GetSelectedJob();
    pCmdUI->Enable(IsViewActive() && !IsBussy() && job && !job->IsTranscoding());
}

void CTransCoderPanel::OnUpdateStopJob(CCmdUI* pCmdUI)
{
    CLocalAutoMutex lock(m_Jobs.GetSyncObject());
    CTranscoderJob* job = GetSelectedJob();
    // The mirror of the start command: for a selected job the two differ in IsTranscoding alone,
    // so one of them is off whenever the other is on.
    pCmdUI->Enable(IsViewActive() && !IsBussy() && job && job->IsTranscoding());
}

void CTransCoderPanel::OnListNotify(NMHDR* pNotify, LRESULT* pResult)
{
    // Any click in the list, left or right, closes an open host popup first.
    CloseHostPopup();
    if (pNotify->code == CListBoxTranscoderJobs::NOTIFY_CONTEXTMENU) {
        // The point lies directly behind the header, where CListBoxTranscoderJobs::Notify put it.
        const POINT pt = reinterpret_cast<const POINT*>(pNotify + 1)[0];
        ShowJobMenu(CPoint(pt.x, pt.y));
    }
    if (pResult) *pResult = 0;
}

BOOL CTransCoderPanel::OnShowContextMenu(int x, int y)
{
    ShowJobMenu(CPoint(x, y));
    return CNuvFormViewPanel::OnShowContextMenu(x, y);
}

void CTransCoderPanel::ShowJobMenu(CPoint pt)
{
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (UINT id : {6810u, 6811u, 6836u, 6840u}) AppendMenu(menu, MF_STRING, id, CommandTitle(this, id));
    // The menu is routed once its entries exist and before it opens, as all four commands have
    // update handlers in the message map.
    CmdRouteMenu(menu);
    Popup(menu, GetSafeHwnd(), 0, pt.x, pt.y, 0);
    // The menu is built anew for each call, so it is destroyed here once Popup has returned.
    DestroyMenu(menu);
}
