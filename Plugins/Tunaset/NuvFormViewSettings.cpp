/*
 * Fills a settings page for the receiver connection and the program's own behaviour, and applies
 * what the user changed. Values travel from the store to member fields (LoadContent), to the
 * controls and back (UpdateData), into the two settings objects (StoreFields) and to the store
 * again. Qt signals are turned into MFC messages; the page's own writes to the fields block them,
 * and m_LoadGuard keeps loading and saving from counting as edits. Edits of address, user,
 * password, ports or proxy set marks that lead SaveContent to check the receiver anew, unless the
 * program is quitting.
 */
#include "NuvFormViewSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "BGMessageBox.h"
#include "CBGLocalResource.h"
#include "CBGMaskEdit.h"
#include "CBGPopupWindow.h"
#include "CBGWaitCursor.h"
#include "Convert.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "InstanceContainer.h"
#include "KitMessageBox.h"
#include "NHttpReader.h"
#include "NuvGradientHeaderStatic.h"
#include "NuvViewPanelGuards.h"
#include "PIDArray.h"
#include "PluginDisplayItems.h"
#include "PluginShell.h"
#include "Resources.h"
#include "SysColor.h"
#include "Trace.h"

#ifndef EN_CHANGE
// The Win32 values, for a kit whose headers do not define them; the message map and the signal
// bridge in BuildForm must use the same codes.
#define EN_CHANGE 0x0300
#endif
#ifndef BN_CLICKED
#define BN_CLICKED 0
#endif
#ifndef SB_THUMBPOSITION
#define SB_THUMBPOSITION 4
#endif
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)

namespace {

// Control ids of form 1041.
enum : int {
    IDC_ADDRESS = 1000,
    IDC_HTTP_PORT = 1001,
    IDC_USER = 1002,
    IDC_PASSWORD = 1003,
    IDC_TELNET_PORT = 1004,
    IDC_STREAMING_PORT = 1023,
    // These three IDs must stay consecutive: BuildForm and DDX_Radio count up from the first, and
    // the offset 0 to 2 is the value kept in m_nRecordFormat.
    IDC_FORMAT_MPEG = 1054,
    IDC_FORMAT_MPV = 1055,
    IDC_FORMAT_TS = 1056,
    IDC_UPDATE_NOTIFY = 1085,
    IDC_FORCE_EPG_REFRESH = 1086,
    IDC_AUTOSTART = 1087,
    IDC_HIBERNATE = 1088,
    IDC_RECORDING_NOTIFY = 1089,
    IDC_AUTO_EPG = 1090,
    IDC_FORCE_SHUTDOWN = 1091,
    IDC_EPG_WHILE_RECORDING = 1092,
    IDC_EPG_WHILE_MINITV = 1093,
    IDC_ICAM = 1094,
    IDC_BOUQUET_PATH = 1110,
    IDC_HOST_LIST = 1111,
    IDC_PROXY_IP = 1114,
    IDC_USE_PROXY = 1116,
    IDC_PROXY_PORT = 1117,
    IDC_PROXY_USER = 1118,
    IDC_PROXY_PASSWORD = 1119,
    IDC_WAKE_ON_LAN = 1121,
    IDC_MAC = 1123,
    IDC_FIND_MAC = 1124,
    IDC_ENSURE_WAKEUP = 1125,
    IDC_PROTOCOL = 1127,
    IDC_LOCK_REMOTE = 1198,
    IDC_PIN = 1204,
    IDC_MIN_EPG = 1210,
    IDC_EPG_RANGE = 1211,
    IDC_EPG_REFRESH = 1212,
    IDC_SLIDER_GRAB = 1230,
    IDC_SLIDER_SWITCH = 1236,
    IDC_SLIDER_CONNECT = 1241,
};

enum : UINT {
    IDS_CHECKING = 1076,
    IDS_NEUTRINO_HINT = 1079,
    IDS_NEUTRINO_CAPTION = 1080,
    IDS_NO_CONNECTION = 1201,
    // Also the number of IDC_PIN; string and control numbers are separate, so the two do not meet.
    IDS_NO_MAC = 1204,
    IDS_PARSE_INT = 2000,
    IDS_RANGE_INT = 2001,
};

// Tooltip string and its control.
const struct {
    UINT text;
    int control;
} kTooltips[] = {
    {1202, IDC_ADDRESS},       {1056, IDC_HTTP_PORT},     {1057, IDC_TELNET_PORT}, {1058, IDC_USER},
    {1059, IDC_PASSWORD},      {1060, IDC_FORMAT_MPEG},   {1062, IDC_STREAMING_PORT}, {1061, IDC_FORMAT_MPV},
    {1065, IDC_LOCK_REMOTE},   {1066, IDC_BOUQUET_PATH},  {1067, IDC_UPDATE_NOTIFY}, {1068, IDC_FORCE_EPG_REFRESH},
    {1069, IDC_AUTOSTART},     {1071, IDC_USE_PROXY},     {1072, IDC_PROXY_IP},    {1073, IDC_PROXY_PORT},
    {1074, IDC_PROXY_USER},    {1075, IDC_PROXY_PASSWORD}, {1077, IDC_HIBERNATE},  {1078, IDC_RECORDING_NOTIFY},
    {1081, IDC_AUTO_EPG},      {1203, IDC_PROTOCOL},
};

// Value label, minimum label and maximum label of each slider.
struct SliderLabels {
    int slider, value, min, max;
};
// The order grab, switch, connect is relied upon: BuildForm takes headers and titles, and
// OnInitialUpdate ranges and start values, from arrays of their own by the same index.
const SliderLabels kSliders[] = {
    {IDC_SLIDER_GRAB, 1232, 1233, 1234},
    {IDC_SLIDER_SWITCH, 1237, 1238, 1239},
    {IDC_SLIDER_CONNECT, 1242, 1243, 1244},
};

QString Q(const CString& s) { return QString::fromUtf16(s.GetString(), s.GetLength()); }
CString C(const QString& s) { return CString(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<int>(s.size())); }

// Gives the Qt widget behind a control, or null when the form has no such control. The exchange
// functions below then return without touching the value, so the field keeps what it had.
QWidget* ControlWidget(CDataExchange* pDX, int nIDC)
{
    pDX->PrepareCtrl(nIDC);
    CWnd* w = pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
    return w ? w->GetWidget() : nullptr;
}

CString LoadPluginString(UINT id)
{
    CString s;
    s.LoadString(id);
    return s;
}

// The framework's message for a value the user must correct.
void FailWithMessage(CDataExchange* pDX, const CString& text)
{
    // The message comes first because Fail does not return: it throws the CUserException that
    // UpdateData catches, and the remaining fields are not read.
    BGMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    auto* edit = qobject_cast<QLineEdit*>(ControlWidget(pDX, nIDC));
    if (!edit) return;
    if (pDX->m_bSaveAndValidate) {
        value = C(edit->text());
    } else {
        // Without the blocker setText would send textChanged, which arrives as EN_CHANGE and would
        // mark the page as changed by the user.
        const QSignalBlocker quiet(edit);
        edit->setText(Q(value));
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    auto* edit = qobject_cast<QLineEdit*>(ControlWidget(pDX, nIDC));
    if (!edit) return;
    if (pDX->m_bSaveAndValidate) {
        bool ok = false;
        // The whole trimmed text must be a number: " 8001 " gives 8001, while an empty field or
        // "80a" fails, shows the message and leaves the function before value is set.
        const int v = edit->text().trimmed().toInt(&ok);
        if (!ok) FailWithMessage(pDX, LoadPluginString(IDS_PARSE_INT));
        value = v;
    } else {
        const QSignalBlocker quiet(edit);
        edit->setText(QString::number(value));
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal)
{
    // Checks on reading only; a stored value outside the range is still shown. Both bounds belong
    // to the range: with 1 to 65535 the value 65535 passes and 65536 is refused.
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    CString text;
    text.Format(LoadPluginString(IDS_RANGE_INT), minVal, maxVal);
    FailWithMessage(pDX, text);
}

void DDX_Check(CDataExchange* pDX, int nIDC, BOOL& value)
{
    auto* box = qobject_cast<QAbstractButton*>(ControlWidget(pDX, nIDC));
    if (!box) return;
    if (pDX->m_bSaveAndValidate) {
        value = box->isChecked() ? TRUE : FALSE;
    } else {
        const QSignalBlocker quiet(box);
        box->setChecked(value != FALSE);
    }
}

// A radio group of consecutive ids: the index of the checked one (-1 none).
void DDX_Radio(CDataExchange* pDX, int nFirstIDC, int nCount, int& value)
{
    for (int i = 0; i < nCount; ++i) {
        auto* radio = qobject_cast<QAbstractButton*>(ControlWidget(pDX, nFirstIDC + i));
        if (!radio) continue;
        if (pDX->m_bSaveAndValidate) {
            // The loop writes just the index of a checked button. If none is checked, the value
            // stays as the caller passed it in.
            if (radio->isChecked()) value = i;
        } else {
            const QSignalBlocker quiet(radio);
            radio->setChecked(i == value);
        }
    }
}

void DDX_Slider(CDataExchange* pDX, int nIDC, int& value)
{
    auto* slider = qobject_cast<QSlider*>(ControlWidget(pDX, nIDC));
    if (!slider) return;
    if (pDX->m_bSaveAndValidate) {
        value = slider->value();
    } else {
        const QSignalBlocker quiet(slider);
        // A QSlider clamps the value to its range, so the ranges must be set before the first
        // UpdateData(FALSE); OnInitialUpdate does it in that order. A clamped value would be read
        // back as the new setting.
        slider->setValue(value);
    }
}

// The MAC address field (the library's masked edit); what does not read as an address leaves the
// address invalid. Values the page sets go in without a change notification.
void DDX_MacAddress(CDataExchange* pDX, int nIDC, CMacAddress& mac)
{
    auto* edit = dynamic_cast<CBGEditMacAddress*>(CWnd::FromHandle(pDX->PrepareEditCtrl(nIDC)));
    if (!edit) return;
    if (pDX->m_bSaveAndValidate) {
        // Read into an object of its own, so a half-typed address yields an invalid one and not a
        // mixture of old and new bytes.
        CMacAddress read;
        if (!read.FromString(edit->GetEditText())) read.SetInvalid();
        mac = read;
    } else {
        const QSignalBlocker quiet(edit->GetWidget());
        edit->SetWindowText(mac.IsValid() ? mac.ToString(2).GetString() : u"");
    }
}

CString FormatIP(DWORD ip)
{
    CString s;
    s.Format(u"%d.%d.%d.%d", static_cast<int>((ip >> 24) & 0xFF), static_cast<int>((ip >> 16) & 0xFF),
             static_cast<int>((ip >> 8) & 0xFF), static_cast<int>(ip & 0xFF));
    return s;
}

// Turns the stored format value into the index of the radio button: 1, 16 and 32 become 0, 1 and
// 2. A value outside these keeps the current button.
int RecordFormatIndex(int bits, int current)
{
    switch (bits) {
    case 1:
        return 0;
    case 16:
        return 1;
    case 32:
        return 2;
    default:
        return current;
    }
}

// The way back for saving: index 1 gives 16. An index outside 0 to 2, such as -1 for no button, is
// stored as 32, the TS entry.
int RecordFormatBits(int index)
{
    static const int kBits[] = {1, 16, 32};
    return index >= 0 && index < 3 ? kBits[index] : 32;
}

// A value of a desktop entry's Exec key inside double quotes: the characters the quoting reserves
// get a backslash, and every backslash is doubled once more for the string value itself.
std::string QuoteExecArgument(const std::string& arg)
{
    // A program path /opt/a$b/run comes out as "/opt/a\\$b/run", quotes included. A backslash
    // becomes four, and % becomes %% because a single one starts a field code in an Exec line.
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$')
            out += std::string("\\\\") + c;
        else if (c == '\\')
            out += "\\\\\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out + "\"";
}

}  // namespace

// The handlers differ in what they mark. Address, user, password, HTTP and streaming port and
// proxy fields lead to a new receiver check on saving; telnet port, PIN and the other fields sent
// to OnChanged are stored without one. A new control needs its entry here, or its edits do not
// make the page count as changed.
BEGIN_MESSAGE_MAP(CNuvFormViewSettings, CNuvFormViewPanel)
ON_WM_CREATE()
ON_UPDATE_COMMAND_UI(1040, OnUpdatePanelCmd)
ON_EN_CHANGE(IDC_ADDRESS, OnChangeAddress)
ON_EN_CHANGE(IDC_USER, OnChangeUser)
ON_EN_CHANGE(IDC_PASSWORD, OnChangePassword)
ON_EN_CHANGE(IDC_HTTP_PORT, OnChangePorts)
ON_EN_CHANGE(IDC_STREAMING_PORT, OnChangePorts)
ON_EN_CHANGE(IDC_PROXY_IP, OnChangeProxy)
ON_EN_CHANGE(IDC_PROXY_PORT, OnChangeProxy)
ON_EN_CHANGE(IDC_PROXY_USER, OnChangeProxy)
ON_EN_CHANGE(IDC_PROXY_PASSWORD, OnChangeProxy)
ON_BN_CLICKED(IDC_USE_PROXY, OnUseProxy)
ON_BN_CLICKED(IDC_HIBERNATE, OnHibernate)
ON_BN_CLICKED(IDC_WAKE_ON_LAN, OnWakeOnLan)
ON_BN_CLICKED(IDC_FIND_MAC, OnFindMac)
ON_BN_CLICKED(IDC_HOST_LIST, OnHostList)
ON_REGISTERED_MESSAGE(WM_CHOOSE_IP, OnChooseIP)
ON_CONTROL(CBN_SELCHANGE, IDC_PROTOCOL, OnProtocolChange)
ON_WM_HSCROLL()
ON_EN_CHANGE(IDC_TELNET_PORT, OnChanged)
ON_EN_CHANGE(IDC_BOUQUET_PATH, OnChanged)
ON_EN_CHANGE(IDC_MAC, OnChanged)
ON_EN_CHANGE(IDC_PIN, OnChanged)
ON_EN_CHANGE(IDC_MIN_EPG, OnChanged)
ON_EN_CHANGE(IDC_EPG_RANGE, OnChanged)
ON_EN_CHANGE(IDC_EPG_REFRESH, OnChanged)
ON_BN_CLICKED(IDC_FORMAT_MPEG, OnChanged)
ON_BN_CLICKED(IDC_FORMAT_MPV, OnChanged)
ON_BN_CLICKED(IDC_FORMAT_TS, OnChanged)
ON_BN_CLICKED(IDC_UPDATE_NOTIFY, OnChanged)
ON_BN_CLICKED(IDC_FORCE_EPG_REFRESH, OnChanged)
ON_BN_CLICKED(IDC_AUTOSTART, OnChanged)
ON_BN_CLICKED(IDC_RECORDING_NOTIFY, OnChanged)
ON_BN_CLICKED(IDC_AUTO_EPG, OnChanged)
ON_BN_CLICKED(IDC_FORCE_SHUTDOWN, OnChanged)
ON_BN_CLICKED(IDC_EPG_WHILE_RECORDING, OnChanged)
ON_BN_CLICKED(IDC_EPG_WHILE_MINITV, OnChanged)
ON_BN_CLICKED(IDC_ICAM, OnChanged)
ON_BN_CLICKED(IDC_ENSURE_WAKEUP, OnChanged)
ON_BN_CLICKED(IDC_LOCK_REMOTE, OnChanged)
END_MESSAGE_MAP()

CNuvFormViewSettings::CNuvFormViewSettings(CPluginCtrl* pControl)
    : CNuvFormViewPanel(IDD),
      m_pControl(pControl),
      m_nEPGMaxRange(CReceiverSettings::GetEPGMaxRange()),
      m_nEPGRefresh(CReceiverSettings().GetEPGRefreshTime())
{
    // Autostart is not part of the stored settings: the existence of the desktop entry is the
    // state, so it is asked from the file system.
    m_bAutostart = IsAutostart();
}

CNuvFormViewSettings::~CNuvFormViewSettings() = default;

CString CNuvFormViewSettings::LoadText(UINT nID)
{
    CString s;
    LaodMessageString(nID, s);
    return s;
}

// ---- the form ----

int CNuvFormViewSettings::OnCreate(LPCREATESTRUCT)
{
    BuildForm();
    return 0;
}

// Builds three columns of titled sections. Widgets carry their control ID in the property
// controlId; once they exist, AttachFormControls runs, and the loop at the end connects those with
// an ID to the message map. From then on the rest of the class reaches them by GetDlgItem.
void CNuvFormViewSettings::BuildForm()
{
    // The strings come from the resource module in force, so the plug-in's module is set for the
    // length of this function.
    CBGLocalResource resource(ThisModuleResourceHandle());
    QWidget* page = GetWidget();
    if (!page) return;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    m_pForm = new QWidget(scroll);
    scroll->setWidget(m_pForm);
    auto* columns = new QHBoxLayout(m_pForm);
    columns->setContentsMargins(8, 8, 8, 8);
    columns->setSpacing(16);
    // column, grid and row are shared by the helpers below: newColumn and section move them on,
    // and edit and check place their control at the current spot. The order of the calls is
    // therefore the layout of the page.
    QVBoxLayout* column = nullptr;
    QGridLayout* grid = nullptr;
    int row = 0;

    auto text = [](UINT id) { return Q(LoadPluginString(id)); };
    auto newColumn = [&] {
        column = new QVBoxLayout;
        column->setSpacing(4);
        column->setSizeConstraint(QLayout::SetDefaultConstraint);
        columns->addLayout(column, 1);
    };
    auto section = [&](int headerId, UINT textId) {
        auto header = std::make_unique<CNuvGradientHeaderStatic>(GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE));
        if (header->Create(LoadPluginString(textId), WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 20), this,
                           static_cast<UINT>(headerId))) {
            header->GetWidget()->setMinimumHeight(20);
            header->GetWidget()->setMinimumWidth(260);
            if (column->count()) column->addSpacing(6);
            column->addWidget(header->GetWidget());
        }
        // The page keeps the wrapper objects, because the header's window needs its C++ object for
        // as long as it is shown.
        m_Headers.push_back(std::move(header));
        grid = new QGridLayout;
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(3);
        grid->setColumnStretch(1, 1);
        column->addLayout(grid);
        row = 0;
    };
    auto withId = [](QWidget* w, int id) {
        w->setProperty("controlId", id);
        return w;
    };
    // Label in column 0, field in column 1. An extra button shares the field's cell through a
    // layout of its own, and the field takes the spare width. The field is returned, so a caller
    // can set the password display.
    auto edit = [&](UINT labelId, int id, QWidget* extra = nullptr) {
        auto* e = new QLineEdit(m_pForm);
        e->setMinimumWidth(120);
        withId(e, id);
        grid->addWidget(new QLabel(text(labelId), m_pForm), row, 0);
        if (extra) {
            auto* h = new QHBoxLayout;
            h->addWidget(e, 1);
            h->addWidget(extra);
            grid->addLayout(h, row, 1);
        } else {
            grid->addWidget(e, row, 1);
        }
        ++row;
        return e;
    };
    auto check = [&](UINT labelId, int id) {
        auto* c = new QCheckBox(text(labelId), m_pForm);
        withId(c, id);
        grid->addWidget(c, row++, 0, 1, 2);
        return c;
    };
    auto button = [&](int id, QStyle::StandardPixmap icon) {
        auto* b = new QPushButton(m_pForm);
        withId(b, id);
        b->setIcon(m_pForm->style()->standardIcon(icon));  // the kit's standard image
        b->setFixedWidth(32);
        return b;
    };

    newColumn();
    section(1018, 2010);
    edit(2011, IDC_ADDRESS, button(IDC_HOST_LIST, QStyle::SP_FileDialogContentsView));
    // A library control that gets its ID with Create and is given no controlId here, so the loop
    // at the end passes it by; its CBN_SELCHANGE goes to OnProtocolChange.
    if (m_ComboHttp.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 22), this, IDC_PROTOCOL)) {
        grid->addWidget(new QLabel(text(2012), m_pForm), row, 0);
        grid->addWidget(m_ComboHttp.GetWidget(), row++, 1);
    }
    edit(2013, IDC_HTTP_PORT);
    edit(2014, IDC_USER);
    edit(2015, IDC_PASSWORD)->setEchoMode(QLineEdit::Password);
    edit(2016, IDC_STREAMING_PORT);
    edit(2017, IDC_TELNET_PORT);
    edit(2018, IDC_PIN)->setEchoMode(QLineEdit::Password);
    edit(2019, IDC_BOUQUET_PATH);
    section(1115, 2026);
    check(2027, IDC_USE_PROXY);
    edit(2028, IDC_PROXY_IP);
    edit(2029, IDC_PROXY_PORT);
    edit(2030, IDC_PROXY_USER);
    edit(2015, IDC_PROXY_PASSWORD)->setEchoMode(QLineEdit::Password);
    section(1036, 2036);
    check(2037, IDC_WAKE_ON_LAN);
    // The MAC address is the library's masked edit, with its busy guard on clicks.
    if (m_wndMac.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 120, 22), this, IDC_MAC)) {
        QWidget* e = withId(m_wndMac.GetWidget(), IDC_MAC);
        e->setParent(m_pForm);
        e->setMinimumWidth(120);
        grid->addWidget(new QLabel(text(2038), m_pForm), row, 0);
        auto* h = new QHBoxLayout;
        h->addWidget(e, 1);
        h->addWidget(button(IDC_FIND_MAC, QStyle::SP_BrowserReload));
        grid->addLayout(h, row++, 1);
    }
    column->addStretch(1);

    newColumn();
    section(1019, 2020);
    {
        auto* h = new QHBoxLayout;
        const char* names[] = {"MPEG / VOB", "MPV / MPA", "TS"};
        for (int i = 0; i < 3; ++i) h->addWidget(withId(new QRadioButton(QString::fromLatin1(names[i]), m_pForm), IDC_FORMAT_MPEG + i));
        h->addStretch(1);
        grid->addLayout(h, row++, 0, 1, 2);
    }
    section(1020, 2021);
    check(2022, IDC_LOCK_REMOTE);
    section(1021, 2023);
    check(2022, IDC_UPDATE_NOTIFY);
    section(1022, 2024);
    check(2022, IDC_FORCE_EPG_REFRESH);
    section(1026, 2025);
    check(2022, IDC_AUTOSTART);
    section(1029, 2031);
    check(2032, IDC_HIBERNATE);
    check(2033, IDC_FORCE_SHUTDOWN);
    check(2034, IDC_ENSURE_WAKEUP);
    section(1030, 2035);
    check(2022, IDC_RECORDING_NOTIFY);
    section(1035, 2047);
    check(2048, IDC_ICAM);
    column->addStretch(1);

    newColumn();
    section(1032, 2039);
    check(2040, IDC_AUTO_EPG);
    edit(2041, IDC_MIN_EPG);
    edit(2042, IDC_EPG_RANGE);
    edit(2043, IDC_EPG_REFRESH);
    section(1033, 2044);
    check(2045, IDC_EPG_WHILE_RECORDING);
    check(2046, IDC_EPG_WHILE_MINITV);
    const int sliderHeaders[] = {1231, 1235, 1240};
    const UINT sliderTexts[] = {2049, 2050, 2051};
    for (int i = 0; i < 3; ++i) {
        section(sliderHeaders[i], sliderTexts[i]);
        auto* slider = new QSlider(Qt::Horizontal, m_pForm);
        withId(slider, kSliders[i].slider);
        slider->setTickPosition(QSlider::TicksBelow);
        // The slider spans three columns; the line below holds minimum, current value and maximum.
        // The labels stay empty until OnInitialUpdate knows the range.
        grid->addWidget(slider, row++, 0, 1, 3);
        grid->addWidget(withId(new QLabel(m_pForm), kSliders[i].min), row, 0);
        auto* value = withId(new QLabel(m_pForm), kSliders[i].value);
        static_cast<QLabel*>(value)->setAlignment(Qt::AlignCenter);
        grid->addWidget(value, row, 1);
        auto* max = withId(new QLabel(m_pForm), kSliders[i].max);
        static_cast<QLabel*>(max)->setAlignment(Qt::AlignRight);
        grid->addWidget(max, row++, 2);
    }
    column->addStretch(1);

    AttachFormControls();

    // Qt's signals become the notifications the message map expects. Values set by the page itself
    // are set with the signals blocked, so only the user's changes arrive.
    auto notify = [this](QWidget* w, UINT message, WPARAM low, WORD code) {
        // The window is looked up when the signal comes. Before the page has a window, or after it
        // has lost it, the signal is dropped. SendMessage runs the handler to its end before the
        // Qt signal returns. A command carries ID and code in the low and high word; a slider
        // carries SB_THUMBPOSITION and its position.
        CWnd* ctrl = CWnd::FromWidget(w);
        if (!m_hWnd || !ctrl) return;
        SendMessage(message, MAKELONG(static_cast<WORD>(low), code), reinterpret_cast<LPARAM>(ctrl->GetSafeHwnd()));
    };
    for (QWidget* w : m_pForm->findChildren<QWidget*>()) {
        const QVariant id = w->property("controlId");
        if (!id.isValid()) continue;
        const WORD nID = static_cast<WORD>(id.toInt());
        if (auto* e = qobject_cast<QLineEdit*>(w))
            QObject::connect(e, &QLineEdit::textChanged, e, [=](const QString&) { notify(e, WM_COMMAND, nID, EN_CHANGE); });
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            QObject::connect(b, &QAbstractButton::clicked, b, [=](bool) { notify(b, WM_COMMAND, nID, BN_CLICKED); });
        else if (auto* s = qobject_cast<QSlider*>(w))
            QObject::connect(s, &QSlider::valueChanged, s,
                             [=](int v) { notify(s, WM_HSCROLL, SB_THUMBPOSITION, static_cast<WORD>(v)); });
    }
}

void CNuvFormViewSettings::EnableControl(int nID, BOOL bEnable)
{
    if (CWnd* w = GetDlgItem(nID)) w->EnableWindow(bEnable);
}

void CNuvFormViewSettings::SetLabel(int nID, int nValue)
{
    CString s;
    s.Format(u"%d", nValue);
    if (CWnd* w = GetDlgItem(nID)) w->SetWindowText(s);
}

// TRUE reads the controls into the fields, FALSE writes the fields to the controls. A refused
// value ends DoDataExchange with an exception; the user has seen the message by then, and FALSE is
// returned with the fields unchanged. The exception was thrown as a pointer, so it is deleted
// here.
BOOL CNuvFormViewSettings::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (CUserException* e) {
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

void CNuvFormViewSettings::DoDataExchange(CDataExchange* pDX)
{
    // Reads go into copies first, so a failed check leaves every value as it was.
    CNuvFormViewSettings& p = *this;
    auto receiverAddress = p.m_strReceiverAddress;
    auto protocol = p.m_nProtocol;
    auto httpPort = p.m_nHttpPort;
    auto user = p.m_strUser;
    auto password = p.m_strPassword;
    auto streamingPort = p.m_nStreamingPort;
    auto telnetPort = p.m_nTelnetPort;
    auto pin = p.m_strPIN;
    auto format = p.m_nRecordFormat;
    auto lock = p.m_bLockRemoteControl;
    auto updateNotify = p.m_bUpdateNotify;
    auto forceRefresh = p.m_bForceEPGRefresh;
    auto bouquetPath = p.m_strBouquetPath;
    auto autostart = p.m_bAutostart;
    auto useProxy = p.m_bUseProxy;
    auto proxy = p.m_strProxy;
    auto proxyPort = p.m_nProxyPort;
    auto proxyUser = p.m_strProxyUser;
    auto proxyPassword = p.m_strProxyPassword;
    auto hibernate = p.m_bHibernate;
    auto forceShutDown = p.m_bForceShutDown;
    auto ensureWakeup = p.m_bEnsureWakeup;
    auto recordingNotify = p.m_bRecordingNotify;
    auto wakeOnLan = p.m_bWakeOnLan;
    auto mac = p.m_Mac;
    auto autoEPG = p.m_bAutoEPG;
    auto minEPG = p.m_nMinEPG;
    auto epgRange = p.m_nEPGRange;
    auto epgRefresh = p.m_nEPGRefresh;
    auto epgWhileRecording = p.m_bEPGWhileRecording;
    auto epgWhileMiniTV = p.m_bEPGWhileMiniTV;
    auto icam = p.m_bICAM;
    auto grab = p.m_nGrabTimeout;
    auto switchWait = p.m_nSwitchWait;
    auto connectTimeout = p.m_nConnectionTimeout;

    // The first refused field ends the exchange, so the user gets one message at a time, in this
    // order. A range check follows right after the reading of its own field, as the framework
    // expects.
    DDX_Text(pDX, IDC_ADDRESS, receiverAddress);
    DDX_HttpProtocol(pDX, IDC_PROTOCOL, protocol);
    DDX_Text(pDX, IDC_HTTP_PORT, httpPort);
    DDV_MinMaxInt(pDX, httpPort, 0, 65535);
    DDX_Text(pDX, IDC_USER, user);
    DDX_Text(pDX, IDC_PASSWORD, password);
    DDX_Text(pDX, IDC_STREAMING_PORT, streamingPort);
    DDV_MinMaxInt(pDX, streamingPort, 1, 65535);
    DDX_Text(pDX, IDC_TELNET_PORT, telnetPort);
    // The telnet port is checked in the UDP setting alone; otherwise a number outside the range is
    // taken as it is.
    if (m_bUDP) DDV_MinMaxInt(pDX, telnetPort, 1, 65535);
    DDX_Text(pDX, IDC_PIN, pin);
    DDX_Radio(pDX, IDC_FORMAT_MPEG, 3, format);
    DDX_Check(pDX, IDC_LOCK_REMOTE, lock);
    DDX_Check(pDX, IDC_UPDATE_NOTIFY, updateNotify);
    DDX_Check(pDX, IDC_FORCE_EPG_REFRESH, forceRefresh);
    DDX_Text(pDX, IDC_BOUQUET_PATH, bouquetPath);
    DDX_Check(pDX, IDC_AUTOSTART, autostart);
    DDX_Check(pDX, IDC_USE_PROXY, useProxy);
    DDX_Text(pDX, IDC_PROXY_IP, proxy);
    DDX_Text(pDX, IDC_PROXY_PORT, proxyPort);
    DDX_Text(pDX, IDC_PROXY_USER, proxyUser);
    DDX_Text(pDX, IDC_PROXY_PASSWORD, proxyPassword);
    DDX_Check(pDX, IDC_HIBERNATE, hibernate);
    DDX_Check(pDX, IDC_FORCE_SHUTDOWN, forceShutDown);
    DDX_Check(pDX, IDC_ENSURE_WAKEUP, ensureWakeup);
    DDX_Check(pDX, IDC_RECORDING_NOTIFY, recordingNotify);
    DDX_Check(pDX, IDC_WAKE_ON_LAN, wakeOnLan);
    DDX_MacAddress(pDX, IDC_MAC, mac);
    DDX_Check(pDX, IDC_AUTO_EPG, autoEPG);
    DDX_Text(pDX, IDC_MIN_EPG, minEPG);
    // The upper limit comes from the host. If it lies below the lower limit of 30, the constant of
    // the settings class is used, because a range such as 30 to 0 would refuse each input.
    DDV_MinMaxInt(pDX, minEPG, 30, m_nEPGMaxRange >= 30 ? m_nEPGMaxRange : CReceiverSettings::GetEPGMaxRange());
    DDX_Text(pDX, IDC_EPG_RANGE, epgRange);
    DDV_MinMaxInt(pDX, epgRange, 1, 7);
    DDX_Text(pDX, IDC_EPG_REFRESH, epgRefresh);
    DDV_MinMaxInt(pDX, epgRefresh, 30, 300);
    DDX_Check(pDX, IDC_EPG_WHILE_RECORDING, epgWhileRecording);
    DDX_Check(pDX, IDC_EPG_WHILE_MINITV, epgWhileMiniTV);
    DDX_Check(pDX, IDC_ICAM, icam);
    DDX_Slider(pDX, IDC_SLIDER_GRAB, grab);
    DDX_Slider(pDX, IDC_SLIDER_SWITCH, switchWait);
    DDX_Slider(pDX, IDC_SLIDER_CONNECT, connectTimeout);

    // When writing to the controls the copies have done their work. When reading, this point is
    // reached after all checks have passed, so the fields below change together or not at all.
    if (!pDX->m_bSaveAndValidate) return;
    p.m_strReceiverAddress = receiverAddress;
    p.m_nProtocol = protocol;
    p.m_nHttpPort = httpPort;
    p.m_strUser = user;
    p.m_strPassword = password;
    p.m_nStreamingPort = streamingPort;
    p.m_nTelnetPort = telnetPort;
    p.m_strPIN = pin;
    p.m_nRecordFormat = format;
    p.m_bLockRemoteControl = lock;
    p.m_bUpdateNotify = updateNotify;
    p.m_bForceEPGRefresh = forceRefresh;
    p.m_strBouquetPath = bouquetPath;
    p.m_bAutostart = autostart;
    p.m_bUseProxy = useProxy;
    p.m_strProxy = proxy;
    p.m_nProxyPort = proxyPort;
    p.m_strProxyUser = proxyUser;
    p.m_strProxyPassword = proxyPassword;
    p.m_bHibernate = hibernate;
    p.m_bForceShutDown = forceShutDown;
    p.m_bEnsureWakeup = ensureWakeup;
    p.m_bRecordingNotify = recordingNotify;
    p.m_bWakeOnLan = wakeOnLan;
    p.m_Mac = mac;
    p.m_bAutoEPG = autoEPG;
    p.m_nMinEPG = minEPG;
    p.m_nEPGRange = epgRange;
    p.m_nEPGRefresh = epgRefresh;
    p.m_bEPGWhileRecording = epgWhileRecording;
    p.m_bEPGWhileMiniTV = epgWhileMiniTV;
    p.m_bICAM = icam;
    p.m_nGrabTimeout = grab;
    p.m_nSwitchWait = switchWait;
    p.m_nConnectionTimeout = connectTimeout;
}

// ---- initial update, load ----

void CNuvFormViewSettings::OnInitialUpdate()
{
    // Held to the end, so that nothing done to the controls during the start marks the page as
    // changed.
    m_LoadGuard.AddRef();
    CNuvFormViewPanel::OnInitialUpdate();
    // Start values from the host. LoadContent replaces them if the store can be read, apart from
    // m_bReceiverAddressKnown and m_nEPGMaxRange, which it does not set.
    m_bHibernate = IsHibernateSupported();
    m_bForceShutDown = IsForceHibernateShutDown();
    m_bEnsureWakeup = IsEnsureWakeupTimers();
    m_bReceiverAddressKnown = GetReceiverIP() != 0;
    m_nMinEPG = GetMinEPG();
    m_nEPGRange = GetEPGRange();
    m_nEPGMaxRange = GetEPGMaxRange();
    EnableControl(IDC_HIBERNATE, IsHibernateSupported());
    // The PIN can be entered for a Fortis, and also as long as the receiver's type is not known.
    EnableControl(IDC_PIN, CNHttpReader::IsReceiverFortis() || CNHttpReader::IsReceiverUnknown());

    LoadContent();
    m_nProtocol = m_Settings.IsWEBIfProtocolHttps() ? ReceiverWEBIFProtocolHttps : ReceiverWEBIFProtocolHttp;

    m_bAdministrator = CCoreTools::IsCurrentUserLocalAdministrator();
    // The entry lies in a system-wide folder, so the box can be used by a local administrator
    // alone.
    EnableControl(IDC_AUTOSTART, m_bAdministrator);
    if (m_bAdministrator) m_bAutostart = IsAutostart();

    // Starts the search for hosts. OnHostList shows what it has found, and BeforeRelease stops it,
    // since it was given this page.
    m_Scanner.StartScan(this, TRUE, TRUE);

    EnableControl(IDC_MAC, m_bWakeOnLan);
    EnableControl(IDC_FIND_MAC, m_bWakeOnLan);

    // Same order as kSliders. A tick of 0 means a tenth of the range: from 1000 to 5000 that is
    // one tick every 400.
    const struct {
        int min, max, tick;
    } ranges[] = {
        {static_cast<int>(CReceiverSettings::MIN_GRABBER_READ_TIMEOUT), static_cast<int>(CReceiverSettings::MAX_GRABBER_READ_TIMEOUT), 10},
        {static_cast<int>(CReceiverSettings::DEFAULT_CHANNEL_SWITCH_TIMEOUT_MIN),
         static_cast<int>(CReceiverSettings::DEFAULT_CHANNEL_SWITCH_TIMEOUT_MAX), 0},
        {static_cast<int>(CReceiverSettings::DEFAULT_CONNECTION_TIMEOUT_MIN),
         static_cast<int>(CReceiverSettings::DEFAULT_CONNECTION_TIMEOUT_MAX), 0},
    };
    const int values[] = {m_nGrabTimeout, m_nSwitchWait, m_nConnectionTimeout};
    for (int i = 0; i < 3; ++i) {
        CWnd* w = GetDlgItem(kSliders[i].slider);
        auto* slider = w ? qobject_cast<QSlider*>(w->GetWidget()) : nullptr;
        if (!slider) continue;
        const QSignalBlocker quiet(slider);
        slider->setRange(ranges[i].min, ranges[i].max);
        slider->setTickInterval(ranges[i].tick ? ranges[i].tick : (ranges[i].max - ranges[i].min) / 10);
        SetLabel(kSliders[i].min, slider->minimum());
        SetLabel(kSliders[i].max, slider->maximum());
        SetLabel(kSliders[i].value, values[i]);
    }

    {
        CBGLocalResource resource(ThisModuleResourceHandle());
        for (const auto& tip : kTooltips) {
            CString s;
            if (!s.LoadString(tip.text)) continue;
            if (CWnd* w = GetDlgItem(tip.control)) w->GetWidget()->setToolTip(Q(s));
        }
    }

    m_bAutostart = IsAutostart();
    // Comes after the ranges are set, or the sliders would clamp the loaded values to Qt's default
    // range.
    UpdateData(FALSE);
    m_LoadGuard.Release();
}

// Reads both settings objects into local copies and takes them over when both could be read; after
// a failure the fields and the two members stay as they were and FALSE is returned. Controls keep
// showing the old values until the caller runs UpdateData(FALSE).
BOOL CNuvFormViewSettings::LoadContent()
{
    m_LoadGuard.AddRef();
    // Releases the guard on both ways out, the early return included. The guard counts, so a
    // caller that already holds it, such as OnInitialUpdate, stays protected afterwards.
    struct Release {
        CReferenceCount& guard;
        ~Release() { guard.Release(); }
    } release{m_LoadGuard};

    CReceiverSettings settings;
    CHibernateSettings hibernate;
    if (!settings.LoadSettings(CReceiverSettings::szRegistryLocation) ||
        !hibernate.LoadSettings(CHibernateSettings::szRegistryLocation)) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CNuvFormViewSettings::LoadContent: the settings can't be read");
        return FALSE;
    }
    m_Settings = settings;
    m_Hibernate = hibernate;

    m_strReceiverAddress = m_Settings.GetReceiverAddress();
    m_dwReceiverIP = m_Settings.GetDBoxIP();
    m_dwReceiverIPSaved = m_dwReceiverIP;
    m_nProtocol = m_Settings.IsWEBIfProtocolHttps() ? ReceiverWEBIFProtocolHttps : ReceiverWEBIFProtocolHttp;
    m_nHttpPort = m_Settings.GetHttpPort();
    m_strUser = m_Settings.GetUser();
    m_strPassword = m_Settings.GetPassword();
    m_nStreamingPort = m_Settings.GetStreamingPort();
    m_nTelnetPort = m_Settings.GetTelnetPort();
    m_strPIN = m_Settings.GetPINCode();
    m_nRecordFormat = RecordFormatIndex(m_Settings.GetDefaultOutputStream(), m_nRecordFormat);
    m_bLockRemoteControl = m_Settings.GetLockRemoteControl();
    m_bUpdateNotify = m_Settings.IsUpdateNotify();
    m_bForceEPGRefresh = m_Settings.IsForceEPGRefresh();
    m_strBouquetPath = m_Settings.GetBouquetRemotePath();
    m_bUseProxy = m_Settings.IsUseProxy();
    m_dwProxyIP = m_Settings.GetProxyIP();
    // The store keeps the proxy as a number; the field shows it as text, and SaveContent resolves
    // that text again, so a host name may be typed.
    m_strProxy = FormatIP(m_dwProxyIP);
    m_nProxyPort = m_Settings.GetProxyPort();
    m_strProxyUser = m_Settings.GetProxyUser();
    m_strProxyPassword = m_Settings.GetProxyPWD();
    m_bHibernate = m_Hibernate.IsHibernateEnabled();
    m_bForceShutDown = m_Hibernate.IsForceHibernateShutDownEnabled();
    m_bEnsureWakeup = m_Hibernate.IsEnsureWakeupTimer();
    m_bRecordingNotify = m_Settings.IsRecordingNotify();
    m_bWakeOnLan = m_Settings.IsWakeOnLan();
    m_Mac = CMacAddress(m_Settings.GetMacAddress());
    if (!m_Settings.GetWOLMacAddress().IsValid()) m_Mac.SetInvalid();
    m_nWakeOnLanPort = m_Settings.GetWakeOnLanPort();
    m_bAutoEPG = m_Settings.IsAutoEPG();
    m_nMinEPG = m_Settings.GetMinEPG();
    m_nEPGRange = m_Settings.GetEPGRange();
    m_nEPGRefresh = m_Settings.GetEPGRefreshTime();
    m_bEPGWhileRecording = m_Settings.IsEPGWhileRecording();
    m_bEPGWhileMiniTV = m_Settings.IsEPGWhileMiniTV();
    m_bICAM = m_Settings.GetICAMSupport();
    m_nGrabTimeout = static_cast<int>(m_Settings.GetGraberMinReadTimeout());
    m_nSwitchWait = static_cast<int>(m_Settings.GetChannelSwitchWaitTime());
    m_nConnectionTimeout = static_cast<int>(m_Settings.GetDefaultConnectionWaitTime());
    m_bUDP = m_Settings.IsUDP();
    m_bUDPSaved = m_bUDP;

    // Comes after the fields are set, because it may clear m_bForceEPGRefresh again for the
    // receiver type.
    AdjustToLoadedType();
    m_bAutostart = IsAutostart();
    for (int id : {IDC_PROXY_IP, IDC_PROXY_PORT, IDC_PROXY_USER, IDC_PROXY_PASSWORD}) EnableControl(id, m_bUseProxy);
    return TRUE;
}

// Enables the controls that fit the receiver type. Enigma2, DreamE1 and NeutrinoHD have no remote
// lock and no forced EPG refresh here, and just NeutrinoHD of the three keeps the bouquet path.
// For a type not listed, an unknown one too, the controls stay as they are.
void CNuvFormViewSettings::AdjustToLoadedType()
{
    _ReceiverType type = BoxTypeUnknown;
    CNHttpReader::GetBoxType(type);
    switch (type) {
    case BoxTypeEnigma2:
    case BoxTypeDreamE1:
    case BoxTypeNeutrinoHD:
        EnableControl(IDC_FORMAT_TS, TRUE);
        EnableControl(IDC_LOCK_REMOTE, FALSE);
        EnableControl(IDC_BOUQUET_PATH, type == BoxTypeNeutrinoHD);
        EnableControl(IDC_FORCE_EPG_REFRESH, FALSE);
        m_bForceEPGRefresh = FALSE;
        break;
    case BoxTypeNeutrino:
        for (int id : {IDC_FORMAT_TS, IDC_LOCK_REMOTE, IDC_BOUQUET_PATH, IDC_FORCE_EPG_REFRESH}) EnableControl(id, TRUE);
        break;
    default:
        break;
    }
}

void CNuvFormViewSettings::OnUpdatePanelCmd(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(!IsReceiverBooting() && !IsViewActive());
}

// While a recording is pending the page reports no change, so BeforeRelease does not save then.
// The flag of the base class stays set, and SaveContent asks the base class directly.
BOOL CNuvFormViewSettings::IsContentChanged()
{
    int pending = 0;
    IsRecordingPending(pending);
    return CNuvFormViewPanel::IsContentChanged() && !pending;
}

// Throws away what is in the controls and shows the stored values again. SaveContent calls it
// after storing, when the store already holds the new values. The guard is released before
// UpdateCmdUI, so the commands see the page in its normal state.
void CNuvFormViewSettings::ResetContentChanged()
{
    m_LoadGuard.AddRef();
    LoadContent();
    UpdateData(FALSE);
    CNuvFormViewPanel::ResetContentChanged();
    m_LoadGuard.Release();
    UpdateCmdUI(FALSE);
}

void CNuvFormViewSettings::UpdateContent(BOOL bFlag)
{
    if (bFlag) return;
    // LoadContent takes every field from the settings objects it has just read.
    if (LoadContent()) UpdateData(FALSE);
}

// Unsaved edits are stored here, unless a recording is pending. The scan is stopped before the
// page that was given to it goes away.
void CNuvFormViewSettings::BeforeRelease()
{
    CNuvFormViewPanel::BeforeRelease();
    if (IsContentChanged()) SaveContent(FALSE);
    m_Scanner.StopScan();
}

void CNuvFormViewSettings::BeforePanelDestroy()
{
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    m_pControl = nullptr;
    CNuvFormViewPanel::BeforePanelDestroy();
}

// ---- change handlers ----

void CNuvFormViewSettings::MarkChanged()
{
    // The guard is a count: with OnInitialUpdate and LoadContent nested, edits count again after
    // the outer one has let go.
    if (m_LoadGuard.GetCount() == 0) SetContentChanged(TRUE);
}

void CNuvFormViewSettings::OnChanged() { MarkChanged(); }

// This and the next four handlers also set a mark of their own. The mark means that the connection
// may be different now; KeepMarksOfChangedConnection takes it back if the value turns out to be
// the stored one.
void CNuvFormViewSettings::OnChangeAddress()
{
    if (m_LoadGuard.GetCount()) return;
    SetContentChanged(TRUE);
    m_bAddressChanged = TRUE;
}

void CNuvFormViewSettings::OnChangeUser()
{
    if (m_LoadGuard.GetCount()) return;
    SetContentChanged(TRUE);
    m_bUserChanged = TRUE;
}

void CNuvFormViewSettings::OnChangePassword()
{
    if (m_LoadGuard.GetCount()) return;
    SetContentChanged(TRUE);
    m_bPasswordChanged = TRUE;
}

void CNuvFormViewSettings::OnChangePorts()
{
    if (m_LoadGuard.GetCount()) return;
    SetContentChanged(TRUE);
    m_bPortsChanged = TRUE;
}

void CNuvFormViewSettings::OnChangeProxy()
{
    if (m_LoadGuard.GetCount()) return;
    SetContentChanged(TRUE);
    m_bProxyChanged = TRUE;
}

void CNuvFormViewSettings::OnUseProxy()
{
    if (m_LoadGuard.GetCount()) return;
    UpdateData(TRUE);
    for (int id : {IDC_PROXY_IP, IDC_PROXY_PORT, IDC_PROXY_USER, IDC_PROXY_PASSWORD}) EnableControl(id, m_bUseProxy);
    SetContentChanged(TRUE);
    m_bProxyChanged = TRUE;
}

void CNuvFormViewSettings::OnHibernate()
{
    MarkChanged();
    UpdateData(TRUE);
    EnableControl(IDC_FORCE_SHUTDOWN, m_bHibernate);
    // Forced shutdown goes with hibernation: when that is switched off, the flag is cleared, and
    // UpdateData(FALSE) clears the box that can no longer be reached.
    if (!m_bHibernate) {
        m_bForceShutDown = FALSE;
        UpdateData(FALSE);
    }
}

// Switching on looks up the receiver's MAC address by its IP; switching off makes the address
// invalid, which empties the field. If another field holds a refused value, the box is put back to
// its former state, so box, field and the two MAC controls still agree.
void CNuvFormViewSettings::OnWakeOnLan()
{
    const BOOL old = m_bWakeOnLan;
    if (!UpdateData(TRUE)) {
        m_bWakeOnLan = old;
        if (CWnd* w = GetDlgItem(IDC_WAKE_ON_LAN))
            if (auto* box = qobject_cast<QAbstractButton*>(w->GetWidget())) {
                const QSignalBlocker quiet(box);
                box->setChecked(old != FALSE);
            }
        return;
    }
    if (m_bWakeOnLan)
        CRemoteMacFinder::FindRemoteMac(m_dwReceiverIP, m_Mac);
    else
        m_Mac.SetInvalid();
    EnableControl(IDC_MAC, m_bWakeOnLan);
    EnableControl(IDC_FIND_MAC, m_bWakeOnLan);
    MarkChanged();
    UpdateData(FALSE);
}

void CNuvFormViewSettings::OnFindMac()
{
    UpdateData(TRUE);
    CMacAddress mac;
    if (CCoreTools::GetRemoteMACAddress(m_strReceiverAddress, mac)) {
        m_Mac = mac;
        if (m_wndMac.GetSafeHwnd()) {
            const QSignalBlocker quiet(m_wndMac.GetWidget());
            m_wndMac.SetWindowText(mac.ToString(2));
        }
        MarkChanged();
        return;
    }
    CBGLocalResource resource(ThisModuleResourceHandle());
    BGMessageBox(GetSafeHwnd(), IDS_NO_MAC, GetApplicationName(), MB_OK | MB_ICONEXCLAMATION);
}

void CNuvFormViewSettings::OnHostList()
{
    if (CBGPopupWindow::GetActivePopupWindow()) {
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        return;
    }
    CWnd* button = GetDlgItem(IDC_HOST_LIST);
    if (!button) return;
    CRect rc;
    button->GetWindowRect(&rc);
    int animation = 0;
    GetPopupAnimationType(animation);
    // The list opens under the button's lower left corner and shows the hosts found so far. The
    // choice comes back as WM_CHOOSE_IP to OnChooseIP.
    CDlgChooseIP::Popup(this, CPoint(rc.left, rc.bottom), m_Scanner.GetNetWorkElements(), animation);
}

LRESULT CNuvFormViewSettings::OnChooseIP(WPARAM, LPARAM lParam)
{
    // The message carries the IP as a number in the byte order of FormatIP. UpdateData(FALSE)
    // sends no change notification, so the mark and the changed state are set by hand.
    m_dwReceiverIP = static_cast<DWORD>(lParam);
    m_strReceiverAddress = FormatIP(m_dwReceiverIP);
    UpdateData(FALSE);
    m_bAddressChanged = TRUE;
    SetContentChanged(TRUE);
    return 0;
}

void CNuvFormViewSettings::OnProtocolChange()
{
    if (m_LoadGuard.GetCount()) return;
    // Reads the new protocol along with the other controls, sets the port to the protocol's usual
    // one, 443 for HTTPS and 80 for HTTP, and shows it. A port typed before is replaced.
    UpdateData(TRUE);
    SetContentChanged(TRUE);
    m_nHttpPort = m_nProtocol == ReceiverWEBIFProtocolHttps ? 443 : 80;
    UpdateData(FALSE);
}

void CNuvFormViewSettings::OnHScroll(UINT, UINT, CWnd* pScrollBar)
{
    // The controls are read first, so the label shows the value the slider now stands at.
    UpdateData(TRUE);
    // The three label numbers below are the value labels from kSliders. Position and code in the
    // message are not used, and an ID of 0 fits no slider.
    const int id = pScrollBar ? pScrollBar->GetDlgCtrlID() : 0;
    if (id == IDC_SLIDER_GRAB) SetLabel(1232, m_nGrabTimeout);
    if (id == IDC_SLIDER_SWITCH) SetLabel(1237, m_nSwitchWait);
    if (id == IDC_SLIDER_CONNECT) SetLabel(1242, m_nConnectionTimeout);
    SetContentChanged(TRUE);
}

// ---- save ----

std::unique_ptr<CNHttpReader> CNuvFormViewSettings::NewClient(DWORD dwConnect, DWORD dwReceive)
{
    // Builds the client from the fields as they stand, not from the stored settings, so the two IP
    // numbers must have been resolved before; SaveContent does that first.
    return std::make_unique<CNHttpReader>(GetMainFrame(), m_dwReceiverIP, m_nProtocol == ReceiverWEBIFProtocolHttps,
                                          m_nHttpPort, m_strUser, m_strPassword, m_bUseProxy, m_strProxyUser,
                                          m_strProxyPassword, m_dwProxyIP, m_nProxyPort, GetPINCode(), dwConnect,
                                          dwReceive, nullptr);
}

void CNuvFormViewSettings::KeepMarksOfChangedConnection()
{
    // Compares with m_Settings, which still holds the stored values, so it has to run before
    // StoreFields. For example, an address typed again that resolves to the stored IP loses its
    // mark.
    if (m_dwReceiverIP == m_Settings.GetDBoxIP()) m_bAddressChanged = FALSE;
    if (m_strUser == m_Settings.GetUser()) m_bUserChanged = FALSE;
    if (m_strPassword == m_Settings.GetPassword()) m_bPasswordChanged = FALSE;
    if (m_nHttpPort == m_Settings.GetHttpPort() && m_nStreamingPort == m_Settings.GetStreamingPort())
        m_bPortsChanged = FALSE;
    // BOOL may hold other nonzero values, so both sides are brought to TRUE or FALSE before the
    // comparison. With the proxy off before and after, edited proxy fields do not count; with it
    // on, each of the four must match.
    const BOOL storedProxy = m_Settings.IsUseProxy() ? TRUE : FALSE;
    if ((m_bUseProxy ? TRUE : FALSE) == storedProxy &&
        (!storedProxy || (m_dwProxyIP == m_Settings.GetProxyIP() && m_nProxyPort == m_Settings.GetProxyPort() &&
                          m_strProxyUser == m_Settings.GetProxyUser() && m_strProxyPassword == m_Settings.GetProxyPWD())))
        m_bProxyChanged = FALSE;
}

// Copies the fields into the two settings objects in memory; SaveSettings has to follow to make
// them last. EnableHibernate is the exception: it tells the host at once.
void CNuvFormViewSettings::StoreFields()
{
    m_Settings.SetReceiverAdress(m_strReceiverAddress);
    m_Settings.SetDBoxIP(m_dwReceiverIP);
    m_Settings.SetWebIfProtocolHttps(m_nProtocol == ReceiverWEBIFProtocolHttps);
    m_Settings.SetHttpPort(m_nHttpPort);
    m_Settings.SetUser(m_strUser);
    m_Settings.SetPassword(m_strPassword);
    m_Settings.SetStreamingPort(m_nStreamingPort);
    m_Settings.SetTelnetPort(m_nTelnetPort);
    m_Settings.SetPINCode(m_strPIN);
    m_Settings.SetDefaultOutputStream(RecordFormatBits(m_nRecordFormat));
    m_Settings.SetLockRemoteControl(m_bLockRemoteControl);
    m_Settings.SetUpdateNotify(m_bUpdateNotify);
    m_Settings.SetForceEPGRefresh(m_bForceEPGRefresh);
    m_Settings.SetBouquetRemotePath(m_strBouquetPath);
    m_Settings.SetUseProxy(m_bUseProxy);
    m_Settings.SetProxyIP(m_dwProxyIP);
    m_Settings.SetProxyPort(m_nProxyPort);
    m_Settings.SetProxyUser(m_strProxyUser);
    m_Settings.SetProxyPWD(m_strProxyPassword);
    m_Hibernate.SetHibernate(m_bHibernate);
    m_Hibernate.SetForceHibernateShutDown(m_bForceShutDown);
    m_Hibernate.SetEnsureWakeupTimers(m_bEnsureWakeup);
    EnableHibernate(m_bHibernate);
    m_Settings.SetRecordingNotify(m_bRecordingNotify);
    m_Settings.SetWakeOnLan(m_bWakeOnLan);
    m_Settings.SetWakeOnLanPort(m_nWakeOnLanPort);
    m_Settings.SetMacAddress(m_Mac.Get());
    m_Settings.SetAutoEPG(m_bAutoEPG);
    m_Settings.SetMinEPG(m_nMinEPG);
    m_Settings.SetEPGRange(m_nEPGRange);
    m_Settings.SetEPGRefreshTime(m_nEPGRefresh);
    m_Settings.SetAllowEPGWhileRecording(m_bEPGWhileRecording);
    m_Settings.SetEPGWhileMiniTV(m_bEPGWhileMiniTV);
    m_Settings.SetICAMSupport(m_bICAM);
    m_Settings.SetGrabMinReadTimeout(static_cast<DWORD>(m_nGrabTimeout));
    m_Settings.SetGrabMaxReadTimeout(CReceiverSettings::MAX_GRABBER_READ_TIMEOUT);
    m_Settings.SetChannelSwitchWaitTime(static_cast<DWORD>(m_nSwitchWait));
    m_Settings.SetConnectionDefault(static_cast<DWORD>(m_nConnectionTimeout));
    m_Settings.SetUDP(m_bUDP);
    m_bUDPSaved = m_bUDP;
}

// Runs in stages: read the controls, resolve names, decide whether the connection is new, check
// the receiver, adjust fields to its type, store, and announce the result to host and plug-ins.
// TRUE also means that there was nothing to do. FALSE means a refused field, a failed store, or a
// receiver that did not answer; in the last case the values may have been stored already.
BOOL CNuvFormViewSettings::SaveContent(BOOL bFlag)
{
    CNuvViewPanelNetworkLED led(this, TRUE);
    if (m_LoadGuard.GetCount()) return TRUE;
    // The host asks every plug-in to save (end of the session, a lost receiver): a page that holds
    // nothing new must not detect the receiver again nor write over what is stored.
    if (!CNuvFormViewPanel::IsContentChanged() && !IsAnyMarkSet()) return TRUE;

    m_LoadGuard.AddRef();
    // Lets go of the guard once, either by the call near the end or by the destructor on an early
    // return. The normal path has the explicit call, so that UpdateCmdUI runs with the guard
    // already open.
    struct Release {
        CReferenceCount& guard;
        bool done = false;
        void operator()()
        {
            if (!done) guard.Release();
            done = true;
        }
        ~Release() { (*this)(); }
    } release{m_LoadGuard};

    BOOL result = TRUE;
    {
        // These objects undo their effect at the end of the block, so cursor, lock and watcher are
        // gone before the hint at the very end opens its box.
        CNuvViewPanelAppWaitCursor appWait(this);
        CBGWaitCursor wait(GetSafeHwnd(), this);
        CNuvViewPanelUILocker uiLock(this);
        CNuvViewPanelBoxAlliveWatcher alive(this);
        KillMiniTV();

        // Notes the state before the controls are read. The comparisons below set marks even where
        // no change notification has come, and the old type decides about timeouts and the way of
        // announcing.
        _ReceiverType notedType = BoxTypeUnknown;
        CNHttpReader::GetBoxType(notedType);
        const CString notedUser = m_strUser;
        const CString notedPassword = m_strPassword;
        const DWORD notedIP = m_dwReceiverIP;

        if (!UpdateData(TRUE)) return FALSE;

        if (m_strUser != notedUser) m_bUserChanged = TRUE;
        if (m_strPassword != notedPassword) m_bPasswordChanged = TRUE;
        ActivateStillAliveWatchDog(FALSE, FALSE);
        const CString checking = LoadText(IDS_CHECKING);
        DisplayStatusbarMessage(checking, TRUE);

        if (m_bUseProxy && !CCoreTools::GetHostByName(AF_INET, m_strProxy, &m_dwProxyIP, 4)) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewSettings::SaveContent: Can't resolve IP Address from %s !!!",
                   m_strProxy.GetString());
            m_dwProxyIP = 0;
        }
        if (CCoreTools::GetHostByName(AF_INET, m_strReceiverAddress, &m_dwReceiverIP, 4)) {
            CTRACE(CTRACE_LEVEL_PROGRESS, "CNuvFormViewSettings::SaveContent: Receiver-IP %d.%d.%d.%d found...",
                   static_cast<int>((m_dwReceiverIP >> 24) & 0xFF), static_cast<int>((m_dwReceiverIP >> 16) & 0xFF),
                   static_cast<int>((m_dwReceiverIP >> 8) & 0xFF), static_cast<int>(m_dwReceiverIP & 0xFF));
        } else {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewSettings::SaveContent: Can't resolve IP Address from %s !!!",
                   m_strReceiverAddress.GetString());
            // The plug-ins connect by the number: a name that does not resolve at this moment (the
            // network may be going down with the session) keeps the number stored with it.
            const BOOL sameText = m_strReceiverAddress == m_Settings.GetReceiverAddress();
            // A new name that cannot be resolved gives 0. That differs from a nonzero stored
            // number, so the address mark stays and the receiver is checked. The same name, or any
            // name while the program quits, keeps the stored number.
            m_dwReceiverIP = sameText || CNHttpReader::ShouldAppQuit() ? m_Settings.GetDBoxIP() : 0;
        }
        if (m_dwReceiverIP != notedIP) m_bAddressChanged = TRUE;
        // A mark says a field was edited; only an edit that leaves the connection different from
        // the stored one makes a new receiver (the same address typed again is the same receiver).
        KeepMarksOfChangedConnection();
        // Kept for the announcement further down: with a changed connection the plug-ins are told
        // of a new receiver even if its type is the same.
        const BOOL connectionChanged = IsAnyMarkSet();
        // A program that quits asks the receiver nothing more and has nobody to tell: the page is
        // stored as it stands.
        if (CNHttpReader::ShouldAppQuit()) {
            StoreFields();
            m_Settings.SetUpdateNotify(m_bUpdateNotify);
            const BOOL stored = m_Settings.SaveSettings(CReceiverSettings::szRegistryLocation) &&
                                m_Hibernate.SaveSettings(CHibernateSettings::szRegistryLocation);
            if (!stored) CTRACE(CTRACE_LEVEL_FAILURE, "CNuvFormViewSettings::SaveContent: the settings can't be stored");
            else m_bAddressChanged = m_bPortsChanged = m_bPasswordChanged = m_bUserChanged = m_bProxyChanged = FALSE;
            release();
            ActivateStillAliveWatchDog(TRUE, TRUE);
            return stored;
        }

        _ReceiverType type = BoxTypeUnknown;
        // The new type is not known yet, so the timeouts follow the type noted at the start.
        const DWORD connectTimeout = CNHttpReader::GetConnectDefaultTimeout(notedType);
        const DWORD receiveTimeout = CNHttpReader::GetReceiverDefaultTimeout(notedType);
        // The user is told once per save that the receiver could not be reached.
        BOOL told = FALSE;
        // The connection is the stored one. The type is detected afresh, with GetBoxType asked
        // while a new client is alive. No answer brings a message, but the other settings are
        // stored all the same.
        if (!IsAnyMarkSet()) {
            CNHttpReader::Reset();
            {
                auto client = NewClient(connectTimeout, receiveTimeout);
                if (!CNHttpReader::GetBoxType(type)) type = BoxTypeUnknown;
            }
            if (type == BoxTypeUnknown) {
                MessageBoxW(IDS_NO_CONNECTION, 64);
                told = TRUE;
            }
        } else {
            m_Mac.SetInvalid();
            PluginReloadParams(SETBASEPARAM_LEVEL_RESET, FALSE);
            CTRACE(CTRACE_LEVEL_PROGRESS, "New important settings found, resetting plugins ...");
            PluginEnableDisplayItem(DISPLAY_ITEM_RECEIVER_ONLINE, 0, nullptr, TRUE);
            PluginEnableDisplayItem(DISPLAY_ITEM_CONNECTION_TIMER, 0, nullptr, TRUE);
            TrayIconShowBussy(TRUE, TRUE);
            DisplayStatusbarMessage(checking, FALSE);

            CNHttpReader::Reset();
            // If the check fails, the former type stays in force and the save goes on. The save
            // gives up, with nothing stored and the marks still set, when no type was known before
            // or the receiver now gives none.
            type = notedType;
            if (CNHttpReader::CheckReceiverConnection(TRUE, TRUE, GetMainFrame(), m_dwReceiverIP,
                                                      m_nProtocol == ReceiverWEBIFProtocolHttps, m_nHttpPort, m_strUser,
                                                      m_strPassword, m_bUseProxy, m_strProxyUser, m_strProxyPassword,
                                                      m_dwProxyIP, m_nProxyPort, GetPINCode(), connectTimeout,
                                                      receiveTimeout, nullptr)) {
                SetReceiverWakedUp(TRUE);
                auto client = NewClient(connectTimeout, receiveTimeout);
                if (!CNHttpReader::GetBoxType(type)) type = BoxTypeUnknown;
            }
            if (type == BoxTypeUnknown) {
                TrayIconShowBussy(TRUE, TRUE);
                NetworkLEDEnable(FALSE, FALSE);
                DisplayStatusbarMessage(nullptr, TRUE);
                SetReceiverWakedUp(FALSE);
                MessageBoxW(IDS_NO_CONNECTION, 64);
                return FALSE;
            }
            UpdateData(TRUE);
            // Another receiver has another MAC address, so it is looked up again by the new IP, or
            // made invalid when wake-on-LAN is off.
            if (m_bWakeOnLan)
                CRemoteMacFinder::FindRemoteMac(m_dwReceiverIP, m_Mac);
            else
                m_Mac.SetInvalid();
            // Stored here already, because the plug-ins are told to reload right after. The second
            // store further down adds what is adjusted to the receiver type.
            StoreFields();
            const BOOL saved = m_Settings.SaveSettings(CReceiverSettings::szRegistryLocation) &&
                               m_Hibernate.SaveSettings(CHibernateSettings::szRegistryLocation);
            if (saved) {
                TrayIconShowBussy(FALSE, TRUE);
                DisplayStatusbarMessage(checking, TRUE);
                PluginReloadParams(SETBASEPARAM_LEVEL_ONLY, FALSE);
                DisplayStatusbarMessage(checking, TRUE);
                PluginEnableDisplayItem(DISPLAY_ITEM_RECEIVER_ONLINE, 1, nullptr, TRUE);
                DisplayStatusbarMessage(checking, TRUE);
            } else {
                CTRACE(CTRACE_LEVEL_FAILURE, "CNuvFormViewSettings::SaveContent: the connection settings can't be stored");
            }
        }

        // Adjustment to the type now in force. A port the user chose once stays: only a family's
        // default follows the type.
        const BOOL defaultPort = !m_bPortsChanged && IsFamilyStreamingPort(m_nStreamingPort);
        // Example: with 31339 and no port edit, a change to Enigma2 gives 8001, while 9000 would
        // stay. A type not listed changes nothing.
        switch (type) {
        case BoxTypeEnigma2:
        case BoxTypeDreamE1:
        case BoxTypeNeutrinoHD:
            if (defaultPort) m_nStreamingPort = type == BoxTypeEnigma2 ? 8001 : 31339;
            m_bLockRemoteControl = FALSE;
            m_bForceEPGRefresh = FALSE;
            EnableControl(IDC_FORMAT_TS, TRUE);
            EnableControl(IDC_LOCK_REMOTE, FALSE);
            EnableControl(IDC_BOUQUET_PATH, type == BoxTypeNeutrinoHD);
            EnableControl(IDC_FORCE_EPG_REFRESH, FALSE);
            break;
        case BoxTypeNeutrino:
            if (defaultPort) m_nStreamingPort = 31339;
            for (int id : {IDC_FORMAT_TS, IDC_LOCK_REMOTE, IDC_BOUQUET_PATH, IDC_FORCE_EPG_REFRESH, IDC_FORMAT_MPEG,
                           IDC_FORMAT_MPV})
                EnableControl(id, TRUE);
            break;
        default:
            break;
        }

        // Second pass, now with the adjusted values. For a save without a new connection it is the
        // first and sole one.
        StoreFields();
        // The desktop entry follows the field whether or not it changed. A failure here is traced
        // by SetAutostart and does not affect the result of the save.
        if (m_bAutostart)
            SetAutostart();
        else
            RemoveAutostart();

        m_Settings.SetUpdateNotify(m_bUpdateNotify);
        DisplayStatusbarMessage(u"", TRUE);
        const BOOL stored = m_Settings.SaveSettings(CReceiverSettings::szRegistryLocation) &&
                            m_Hibernate.SaveSettings(CHibernateSettings::szRegistryLocation);
        if (!stored) {
            // Nothing is announced; the marks and the changed state stay, so the user can save again.
            CTRACE(CTRACE_LEVEL_FAILURE, "CNuvFormViewSettings::SaveContent: the settings can't be stored");
            result = FALSE;
        } else {
            if (!IsReleased()) {
                _ReceiverType newType = BoxTypeUnknown;
                const BOOL known = CNHttpReader::GetBoxType(newType) && newType != BoxTypeUnknown;
                if (known && !connectionChanged && newType == notedType) {
                    // The same receiver: the host keeps its bouquet and channel and zaps nowhere;
                    // the plug-ins only take the new values.
                    PluginReloadParams(SETBASEPARAM_LEVEL_ONLY, FALSE);
                    TrayIconShowBussy(FALSE, TRUE);
                    ResetContentChanged();
                    DisplayStatusbarMessage(nullptr, TRUE);
                } else if (known) {
                    CTRACE(CTRACE_LEVEL_PROGRESS, "CNuvFormViewSettings::SaveContent: Setting Baseparamlevel to "
                                                  "SETBASEPARAM_LEVEL_BOXTYPE_CHANGED...");
                    // The comparison relies on the order of the enumeration: the types from
                    // BoxTypeNeutrino to BoxTypeNeutrinoHD are the ones the host sets up here.
                    if (newType >= BoxTypeNeutrino && newType <= BoxTypeNeutrinoHD) {
                        SetReceiverType(newType);
                        SetReceiverMode(0, FALSE, FALSE, TRUE, FALSE);
                        InitializeReceiverAndChannels(TRUE);
                    }
                    EnableControl(IDC_PIN, newType == BoxTypeFortis);
                    if (newType != BoxTypeFortis) {
                        m_strPIN.Empty();
                        if (CWnd* w = GetDlgItem(IDC_PIN))
                            if (auto* edit = qobject_cast<QLineEdit*>(w->GetWidget())) {
                                const QSignalBlocker quiet(edit);
                                edit->clear();
                            }
                    }
                    // A client with the new type's timeouts. It switches the receiver to mode 0,
                    // and the host follows when the answer is 1; then the PIDs of the current
                    // channel set the sound and picture indicators, where a null result means that
                    // the kind is absent.
                    auto client = NewClient(CNHttpReader::GetConnectDefaultTimeout(newType),
                                            CNHttpReader::GetReceiverDefaultTimeout(newType));
                    if (client->SetReceiverMode(static_cast<_ReceiverDispalyMode>(0)) == 1)
                        SetReceiverMode(0, TRUE, FALSE, TRUE, FALSE);
                    CPIDArray pids;
                    if (client->GetAllPIDs(pids, FALSE, FALSE, FALSE, FALSE)) {
                        DisplayCurrentChannelAC3(pids.FindDigitalAudio() != nullptr);
                        DisplayCurrentChannelStereo(pids.FindStereo() != nullptr);
                        DisplayCurrentChannelHD(pids.FindHD() != nullptr);
                        ShowCurrentSoundOptions();
                    }
                    PluginReloadParams(SETBASEPARAM_LEVEL_BOXTYPE_CHANGED, FALSE);
                    TrayIconShowBussy(FALSE, TRUE);
                    ResetContentChanged();
                    DisplayStatusbarMessage(nullptr, TRUE);
                } else {
                    TrayIconShowBussy(TRUE, TRUE);
                    NetworkLEDEnable(FALSE, FALSE);
                    DisplayStatusbarMessage(nullptr, TRUE);
                    // The values are stored: the page shows them as stored and leaving it asks
                    // nothing. The marks stay, so that the next save checks the connection again.
                    ResetContentChanged();
                    // With bFlag the user asked for the save and hears of the failure, unless told
                    // above. Without it no box appears here, and the watchdog starts again if an
                    // address was known when the page opened.
                    if (bFlag) {
                        if (!told) MessageBoxW(IDS_NO_CONNECTION, 64);
                        ActivateStillAliveWatchDog(TRUE, TRUE);
                    } else if (m_bReceiverAddressKnown) {
                        ActivateStillAliveWatchDog(TRUE, TRUE);
                    }
                    return FALSE;
                }
            }
            // Reached after a store that succeeded, also on release. The marks go, and the
            // controls show the adjusted values.
            m_dwReceiverIPSaved = m_dwReceiverIP;
            m_bAddressChanged = m_bPortsChanged = m_bPasswordChanged = m_bUserChanged = m_bProxyChanged = FALSE;
            UpdateData(FALSE);
            PluginEnableDisplayItem(DISPLAY_ITEM_CONNECTION_TIMER, 0, nullptr, TRUE);
        }
    }
    release();
    UpdateCmdUI(FALSE);
    ActivateStillAliveWatchDog(TRUE, TRUE);
    if (!result) return FALSE;
    ShowNeutrinoHint();
    return TRUE;
}

// Tells whether the port is a default that may follow the receiver type: 8001 of Enigma2, 31339 of
// the others, or not set at all, which is 0 or less.
BOOL CNuvFormViewSettings::IsFamilyStreamingPort(int nPort) { return nPort <= 0 || nPort == 8001 || nPort == 31339; }

// Shows the hint after each successful save for a Neutrino receiver until the user ticks the box
// in it; the tick is kept in the instance container under module and caption number. Without a
// container nothing is shown, as the tick could not be kept.
void CNuvFormViewSettings::ShowNeutrinoHint()
{
    _ReceiverType type = BoxTypeUnknown;
    CNHttpReader::GetBoxType(type);
    CInstanceContainer* container = CPoolThreadArray::GetInstanceContainer();
    if (type != BoxTypeNeutrino || !container) return;
    const CString module = CCoreTools::GetModuleName(ThisModuleResourceHandle(), TRUE);
    if (container->Contains(module, IDS_NEUTRINO_CAPTION)) return;
    CBGLocalResource resource(ThisModuleResourceHandle());
    int checked = 0;
    BGMessageBox(GetSafeHwnd(), IDS_NEUTRINO_HINT, IDS_NEUTRINO_CAPTION, MB_ICONINFORMATION, &checked, nullptr);
    if (checked) container->Add(module, IDS_NEUTRINO_CAPTION);
}

// ---- start with the system ----

CString CNuvFormViewSettings::GetAutostartPath()
{
    // The default folder of the XDG base directory standard, used when XDG_CONFIG_DIRS is not set
    // or has no absolute entry.
    std::string dir = "/etc/xdg";
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS")) {
        const std::string list(dirs);
        size_t start = 0;
        // Takes the first absolute entry: from "::etc:/opt/xdg" the two empty parts and the
        // relative "etc" are skipped and /opt/xdg is used. start may equal the length after a
        // trailing colon; substr then gives an empty part, and the loop ends.
        while (start <= list.size()) {
            const size_t end = list.find(':', start);
            const std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!entry.empty() && entry[0] == '/') {
                dir = entry;
                break;
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    CString name = GetApplicationName() + GetApplicationTypeExtension();
    // The name becomes a file name: no folder may sneak in.
    name.Replace(u'/', u'_');
    if (name.IsEmpty() || name == u"." || name == u"..") name = CString(u"QanvisNG HD") + CCoreTools::GetApplicationTypeExtention();
    return CString(TextConv::FromUtf8(dir + "/autostart/").c_str()) + name + u".desktop";
}

BOOL CNuvFormViewSettings::IsAutostart()
{
    const std::string path = TextConv::ToUtf8(GetAutostartPath());
    std::ifstream entry(path);
    return entry.good() ? TRUE : FALSE;
}

BOOL CNuvFormViewSettings::SetAutostart()
{
    const std::string path = TextConv::ToUtf8(GetAutostartPath());
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!CCoreTools::CreatePath(CString(TextConv::FromUtf8(folder).c_str()))) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CNuvFormViewSettings::SetAutostart: can't create %hs", folder.c_str());
        return FALSE;
    }
    std::string name = TextConv::ToUtf8(GetApplicationName());
    if (name.empty()) name = "QanvisNG HD";
    const std::string program = TextConv::ToUtf8(CCoreTools::GetAppPath(nullptr)) + "qanvisng";
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + QuoteExecArgument(program) +
                             " -verbose\nTerminal=false\n";
    // Written beside it and moved over it, so a half-written entry never starts anything.
    const std::string temp = path + ".new";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CNuvFormViewSettings::SetAutostart: can't write %hs (%hs)", temp.c_str(),
               std::strerror(errno));
        return FALSE;
    }
    // Both results count: buffered data may be written first by fclose, so a full disk can show up
    // there.
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    // rename replaces an older entry in one step, as both files lie in the same folder. After a
    // failure the temporary file is removed and an older entry stays as it was.
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        CTRACE(CTRACE_LEVEL_FAILURE, "CNuvFormViewSettings::SetAutostart: can't write %hs", path.c_str());
        return FALSE;
    }
    // Readable by the other users as well, whose sessions look at this folder; writable by the
    // owner.
    chmod(path.c_str(), 0644);
    return TRUE;
}

BOOL CNuvFormViewSettings::RemoveAutostart()
{
    const std::string path = TextConv::ToUtf8(GetAutostartPath());
    return std::remove(path.c_str()) == 0 ? TRUE : FALSE;
}

CView* CreatePluginPanel(CPluginCtrl* control) { return new CNuvFormViewSettings(control); }
