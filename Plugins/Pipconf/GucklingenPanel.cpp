/*
 * Builds the Mini TV settings page in code and moves its values between the Qt controls, the
 * public members and the CNuvPipconf store. LoadContent goes from store to members to controls;
 * SaveContent goes the other way and then asks the host to reload. Renderer, automatic detection
 * and colour radio share one stored colour format number. Clicks return as WM_COMMAND to the
 * message map, whose handlers update members and enable states and mark the page changed. The
 * controls must exist first, since UpdateData fails without them.
 */
#include "GucklingenPanel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "PluginShell.h"
#include "Trace.h"

namespace {
// The position in this list is the stored deinterlacing mode: 847 is mode 0, 857 is mode 2 and 861
// is mode 6. Reordering it would change the meaning of stored values.
const int kDeinterlaceIds[] = {847, 855, 857, 858, 859, 860, 861};
// Runs parallel to kColorLabels and kColorFormats: entry 3 is radio 905, labelled NV12, with
// format 1. The three must keep the same order and length.
const int kColorIds[] = {902, 903, 904, 905, 906, 907, 908, 909};
const char16_t* const kColorLabels[] = {u"YV12",          u"YUY2",          u"UYVY",  u"NV12",
                                        u"RGB16 (5:5:5)", u"RGB16 (5:6:5)", u"RGB24", u"RGB32"};
// The player's colour format of each colour radio, in radio order.
const int kColorFormats[] = {0, 2, 3, 1, 14, 13, 12, 11};

QString Q(const CString& s) { return QString::fromUtf16(s.GetString(), s.GetLength()); }

// Index of the checked button of a radio group, -1 when none is.
int CheckedIndex(const std::vector<QAbstractButton*>& group)
{
    for (size_t i = 0; i < group.size(); ++i)
        if (group[i] && group[i]->isChecked()) return static_cast<int>(i);
    return -1;
}
}  // namespace

// The ranges cover only consecutive ids, so 847 and 855 have entries of their own. 901, 911 and
// 912 get separate handlers because they also change the state of other controls.
BEGIN_MESSAGE_MAP(CGucklingenPanel, CNuvFormViewPanel)
ON_WM_CREATE()
ON_COMMAND(847, OnOptionChanged)
ON_COMMAND(855, OnOptionChanged)
ON_COMMAND_RANGE(857, 861, OnOptionRange)
ON_COMMAND(899, OnOptionChanged)
ON_COMMAND_RANGE(902, 909, OnOptionRange)
ON_COMMAND(901, OnAutoColor)
ON_COMMAND(911, OnGdi)
ON_COMMAND(912, OnDirectX)
ON_COMMAND(894, OnDefaults)
ON_UPDATE_COMMAND_UI(841, OnUpdatePanel)
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

CGucklingenPanel::CGucklingenPanel(CPluginCtrl* pControl) : CNuvFormViewPanel(IDD), m_pControl(pControl) {}

CView* CreatePluginPanel(CPluginCtrl* control) { return new CGucklingenPanel(control); }

// Index 1 (YUY2) gives 2. Index 7, the RGB32 radio itself, takes the same fallback as the -1 of an
// unchecked group, and both yield 11.
int CGucklingenPanel::ColorFormatFromIndex(int nIndex)
{
    // RGB32 stands for every index the radios cannot give.
    if (nIndex < 0 || nIndex > 6) return 11;
    return kColorFormats[nIndex];
}

// Searches all eight entries, so 1 gives index 3 and 11 gives index 7. LoadContent takes -1 as a
// sign to leave the colour choice alone.
int CGucklingenPanel::IndexFromColorFormat(int nFormat)
{
    for (int i = 0; i < 8; ++i)
        if (kColorFormats[i] == nFormat) return i;
    return -1;
}

void CGucklingenPanel::BeforePanelDestroy()
{
    // The control is told before the base class handles the destruction. A panel may have been
    // made without a control, hence the test.
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvFormViewPanel::BeforePanelDestroy();
}

int CGucklingenPanel::OnCreate(LPCREATESTRUCT)
{
    BuildControls();
    return 0;
}

void CGucklingenPanel::BuildControls()
{
    // Without a widget the page stays empty, and UpdateData then reports FALSE.
    QWidget* w = GetWidget();
    if (!w) return;
    HWND hWnd = GetSafeHwnd();
    auto text = [this](UINT id) {
        CString s;
        LaodMessageString(id, s);
        return Q(s);
    };
    // Turns a Qt click into WM_COMMAND with the bare id, so the high word is 0 (BN_CLICKED) and
    // ON_COMMAND matches. SendMessage returns after the handler has run. Qt emits clicked for
    // clicks but not for setChecked, so UpdateData(FALSE) never sets off the handlers.
    auto wire = [w, hWnd](QAbstractButton* b, int id) {
        b->setProperty("controlId", id);
        QObject::connect(b, &QAbstractButton::clicked, w, [hWnd, id] { ::SendMessage(hWnd, WM_COMMAND, id, 0); });
        return b;
    };
    // Makes a captioned group whose message id is also its control id. The pair hands back the
    // group as parent for the buttons and the layout to put them in.
    auto box = [w, &text](UINT caption, QGridLayout* grid, int row, int col, int rowSpan) {
        auto* group = new QGroupBox(text(caption), w);
        group->setProperty("controlId", static_cast<int>(caption));
        auto* layout = new QVBoxLayout(group);
        grid->addWidget(group, row, col, rowSpan, 1, Qt::AlignTop);
        return std::make_pair(group, layout);
    };

    auto* grid = new QGridLayout(w);
    auto [sync, syncLayout] = box(862, grid, 0, 0, 1);
    syncLayout->addWidget(wire(new QCheckBox(text(899), sync), 899));

    auto [deint, deintLayout] = box(856, grid, 1, 0, 1);
    auto* deintGroup = new QButtonGroup(deint);
    for (int id : kDeinterlaceIds) {
        // Qt reads an ampersand in a caption as a shortcut mark, so it is taken out of these
        // labels.
        auto* radio = new QRadioButton(text(static_cast<UINT>(id)).remove(QLatin1Char('&')), deint);
        deintGroup->addButton(wire(radio, id));
        deintLayout->addWidget(radio);
    }

    auto [renderer, rendererLayout] = box(910, grid, 0, 1, 2);
    auto* rendererGroup = new QButtonGroup(renderer);
    for (int id : {911, 912}) {
        auto* radio = new QRadioButton(text(static_cast<UINT>(id)), renderer);
        rendererGroup->addButton(wire(radio, id));
        rendererLayout->addWidget(radio);
    }
    rendererLayout->addStretch(1);

    auto [color, colorLayout] = box(900, grid, 0, 2, 2);
    colorLayout->addWidget(wire(new QCheckBox(text(901), color), 901));
    auto* colorGroup = new QButtonGroup(color);
    for (int i = 0; i < 8; ++i) {
        auto* radio = new QRadioButton(Q(CString(kColorLabels[i])), color);
        colorGroup->addButton(wire(radio, kColorIds[i]));
        colorLayout->addWidget(radio);
        colorLayout->setAlignment(radio, Qt::AlignLeft);
        radio->setContentsMargins(16, 0, 0, 0);
    }
    colorLayout->addStretch(1);

    auto* defaults = new QPushButton(text(894), w);
    grid->addWidget(wire(defaults, 894), 2, 0, Qt::AlignLeft);
    // Row 3 and column 3 hold nothing; they take up the spare space and keep the groups together
    // at the top left.
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(3, 1);
    AttachFormControls();
    // Comes after the controls are made and attached, because UpdateData finds them through
    // GetDlgItem.
    UpdateData(FALSE);
}

QAbstractButton* CGucklingenPanel::Button(int nID) const
{
    CWnd* item = GetDlgItem(nID);
    return item ? qobject_cast<QAbstractButton*>(item->GetWidget()) : nullptr;
}

void CGucklingenPanel::EnableControl(int nID, BOOL bEnable)
{
    if (CWnd* item = GetDlgItem(nID)) item->EnableWindow(bEnable);
}

void CGucklingenPanel::EnableColorRadios(BOOL bEnable)
{
    for (int id : kColorIds) EnableControl(id, bEnable);
}

BOOL CGucklingenPanel::UpdateData(BOOL bSaveAndValidate)
{
    std::vector<QAbstractButton*> deint, colors, renderer;
    for (int id : kDeinterlaceIds) deint.push_back(Button(id));
    for (int id : kColorIds) colors.push_back(Button(id));
    renderer = {Button(911), Button(912)};
    QAbstractButton* sync = Button(899);
    QAbstractButton* autoColor = Button(901);
    // All controls are checked before a value moves in either direction, so a page without its
    // controls leaves the members untouched and SaveContent can stop.
    if (!sync || !autoColor) return FALSE;
    for (auto* groups : {&deint, &colors, &renderer})
        for (QAbstractButton* b : *groups)
            if (!b) return FALSE;
    if (bSaveAndValidate) {
        m_nDeinterlace = CheckedIndex(deint);
        m_bAVSync = sync->isChecked();
        m_bAutoColor = autoColor->isChecked();
        m_nColorFormat = CheckedIndex(colors);
        m_nRenderer = CheckedIndex(renderer);
    } else {
        // A value outside a group checks none of its radios, as a radio exchange does.
        auto check = [](std::vector<QAbstractButton*>& group, int index) {
            for (size_t i = 0; i < group.size(); ++i) {
                const bool on = static_cast<int>(i) == index;
                // An exclusive QButtonGroup refuses to uncheck its checked button, so exclusivity
                // is lifted for that moment. With index -1 and radio 3 checked, radio 3 goes off
                // and the group is left with none.
                if (!on && group[i]->isChecked() && group[i]->group()) {
                    group[i]->group()->setExclusive(false);
                    group[i]->setChecked(false);
                    group[i]->group()->setExclusive(true);
                } else if (on) {
                    group[i]->setChecked(true);
                }
            }
        };
        check(deint, m_nDeinterlace);
        check(colors, m_nColorFormat);
        check(renderer, m_nRenderer);
        sync->setChecked(m_bAVSync != FALSE);
        autoColor->setChecked(m_bAutoColor != FALSE);
    }
    return TRUE;
}

void CGucklingenPanel::OnInitialUpdate()
{
    CNuvFormViewPanel::OnInitialUpdate();
    // The host keeps no tool-tip control of its own here: the controls carry their tips.
    CString text;
    if (CWnd* item = GetDlgItem(IDC_NONE); item && LaodMessageString(IDS_TIP_NONE, text))
        item->GetWidget()->setToolTip(Q(text));
    if (CWnd* item = GetDlgItem(IDC_DEFAULTS); item && LaodMessageString(IDS_TIP_DEFAULTS, text))
        item->GetWidget()->setToolTip(Q(text));
}

BOOL CGucklingenPanel::LoadContent()
{
    // A failed read still fills the page from what m_Settings holds; m_bStoreRead stays as it was,
    // which BeforeRelease relies on.
    const BOOL result = m_Settings.LoadSettings(CNuvPipconf::szRegistryLocation);
    if (result) m_bStoreRead = TRUE;
    m_nDeinterlace = m_Settings.GetDeinterlaceMode();
    m_bAVSync = m_Settings.GetAvSync();
    const int format = m_Settings.GetColorFormat();
    m_bAutoColor = CNuvPipconf::IsRGB_AUTO(format);
    // The one stored number also gives the renderer: the GDI value means radio 0, and whatever
    // else is stored, automatic included, means DirectX, radio 1.
    m_nRenderer = CNuvPipconf::IsRGB_GDI(format) ? 0 : 1;
    if (!m_bAutoColor) {
        const int index = IndexFromColorFormat(format);
        if (index >= 0) m_nColorFormat = index;
    }
    // Automatic detection is offered only under DirectX, and the colour radios only when it is
    // also off.
    EnableControl(IDC_AUTOCOLOR, m_nRenderer == 1);
    EnableColorRadios(m_nRenderer == 1 && !m_bAutoColor);
    UpdateData(FALSE);
    return result;
}

BOOL CGucklingenPanel::SaveContent(BOOL)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    CBGWaitCursor wait(GetSafeHwnd(), this);
    // Nothing reaches m_Settings unless the controls could be read.
    if (!UpdateData(TRUE)) return FALSE;
    m_Settings.SetAVSync(m_bAVSync);
    m_Settings.SetDeinterlaceMode(m_nDeinterlace);
    int format;
    // GDI comes first and overrides both other inputs. DirectX with automatic detection off and
    // radio 3 (NV12) stores format 1.
    if (m_nRenderer == 0) format = CNuvPipconf::GetValueRGB_GDI();
    else if (m_bAutoColor) format = CNuvPipconf::GetValueRGB_AUTO();
    else format = ColorFormatFromIndex(m_nColorFormat);
    m_Settings.SetColorFormat(format);
    // A refused write keeps the page changed and tells the caller, so the changes are offered
    // for saving again instead of being taken for stored.
    if (!m_Settings.SaveSettings(CNuvPipconf::szRegistryLocation)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CGucklingenPanel::SaveContent: the Mini TV settings could not be stored");
        return FALSE;
    }
    // Runs only after a successful write, because it reloads the page from the store and drops the
    // changed state.
    ResetContentChanged();
    if (!IsReleased()) PluginReloadParams(SETBASEPARAM_LEVEL_NORMAL, TRUE);
    return TRUE;
}

void CGucklingenPanel::ResetContentChanged()
{
    // Refills members and controls from the store, so edits not yet saved are lost here.
    LoadContent();
    CNuvFormViewPanel::ResetContentChanged();
    UpdateData(FALSE);
}

void CGucklingenPanel::BeforeRelease()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    CNuvFormViewPanel::BeforeRelease();
    // A page that never got the stored values would write its defaults over them.
    if (!m_bStoreRead && IsContentChanged() != 1) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CGucklingenPanel::BeforeRelease: the Mini TV settings were never read, not saved");
        return;
    }
    SaveContent(FALSE);
}

void CGucklingenPanel::OnOptionChanged()
{
    UpdateData(TRUE);
    SetContentChanged();
}

// The checkbox is disabled under GDI, so a click implies DirectX and the renderer needs no test
// before the radios are enabled.
void CGucklingenPanel::OnAutoColor()
{
    UpdateData(TRUE);
    SetContentChanged();
    EnableColorRadios(!m_bAutoColor);
}

void CGucklingenPanel::OnGdi()
{
    UpdateData(TRUE);
    EnableControl(IDC_AUTOCOLOR, m_nRenderer != 0);
    // Set after UpdateData(TRUE), which would otherwise overwrite it with the checkbox state; the
    // second UpdateData then shows it.
    m_bAutoColor = FALSE;
    UpdateData(FALSE);
    EnableColorRadios(FALSE);
    SetContentChanged();
}

void CGucklingenPanel::OnDirectX()
{
    UpdateData(TRUE);
    EnableControl(IDC_AUTOCOLOR, m_nRenderer != 0);
    // Choosing DirectX turns automatic detection on, so the colour radios stay disabled until the
    // user clears the checkbox.
    m_bAutoColor = TRUE;
    EnableColorRadios(FALSE);
    UpdateData(FALSE);
    SetContentChanged();
}

void CGucklingenPanel::OnDefaults()
{
    CNuvPipconf defaults;
    // Only A/V sync goes back to its default. UpdateData writes the other members too, but they
    // already match the controls because the option handlers read them on each click.
    m_bAVSync = defaults.GetAvSync();
    UpdateData(FALSE);
    SetContentChanged();
}

void CGucklingenPanel::OnUpdatePanel(CCmdUI* pCmdUI)
{
    // The panel command is available only while the view is inactive, the receiver is online and
    // nothing is busy.
    pCmdUI->Enable(!IsViewActive() && IsReceiverOnline() && !IsBussy());
}

void CGucklingenPanel::CloseHostPopup()
{
    if (IRemoteCall* remote = GetRemoteCall()) {
        // The interface is only tested for presence and is released before the empty Popup call.
        remote->Release();
        Popup(nullptr, nullptr, 0, 0, 0, 0);
    }
}

void CGucklingenPanel::OnLButtonDown(UINT nFlags, CPoint point)
{
    CloseHostPopup();
    CNuvFormViewPanel::OnLButtonDown(nFlags, point);
}

void CGucklingenPanel::OnRButtonDown(UINT nFlags, CPoint point)
{
    CloseHostPopup();
    // Default passes the current message on with its original parameters, so the two arguments are
    // not needed.
    Default();
    (void)nFlags;
    (void)point;
}
