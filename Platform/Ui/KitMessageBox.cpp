/*
 * Shows a message box built from a parameter block and turns the pressed button into the dialog's
 * result. The constructors copy the block and Init derives the cancel rules and its own copies of
 * the texts from it; OnInitDialog lays out the widgets once the dialog window exists. Commands
 * come in through OnCommand, which lets a derived class's handler answer first and passes the rest
 * to HandleButton. That method closes the box, except for help, the check box and a cancel the box
 * does not allow.
 */
#include "KitMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <vector>

#include "Resources.h"

IMPLEMENT_DYNAMIC(CBCGPMessageBox, CBCGPDialog)

namespace {
QString Q(const CString& s) { return QString::fromUtf16(s.GetString()); }

// The order is both the order on screen and the one the default-button index counts in, with Help
// last. The list is never empty, which OnInitDialog relies on when it takes the size less one.
std::vector<UINT> ButtonsOf(DWORD style)
{
    std::vector<UINT> ids;
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: ids = {IDOK, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: ids = {IDABORT, IDRETRY, IDIGNORE}; break;
    case MB_YESNOCANCEL: ids = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: ids = {IDYES, IDNO}; break;
    case MB_RETRYCANCEL: ids = {IDRETRY, IDCANCEL}; break;
    case MB_CANCELTRYCONTINUE: ids = {IDCANCEL, IDTRYAGAIN, IDCONTINUE}; break;
    default: ids = {IDOK}; break;
    }
    if (style & MB_HELP) ids.push_back(IDHELP);
    return ids;
}

QStyle::StandardPixmap IconOfStyle(DWORD style)
{
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND: return QStyle::SP_MessageBoxCritical;
    case MB_ICONQUESTION: return QStyle::SP_MessageBoxQuestion;
    case MB_ICONEXCLAMATION: return QStyle::SP_MessageBoxWarning;
    case MB_ICONASTERISK: return QStyle::SP_MessageBoxInformation;
    // Stands for no icon: OnInitDialog then leaves the icon label out and the text starts at the
    // left margin.
    default: return QStyle::SP_CustomBase;
    }
}
}  // namespace

CBCGPMessageBox::CBCGPMessageBox(const BCGP_MSGBOXPARAMS* pParams)
{
    if (pParams) m_Params = *pParams;
    Init();
}

CBCGPMessageBox::CBCGPMessageBox(const MSGBOXPARAMS* pParams)
{
    // Only the base part is copied, so the fields that BCGP_MSGBOXPARAMS adds keep their initial
    // values. The copy also brings the smaller structure's size along, hence the new cbSize after
    // it.
    if (pParams) static_cast<MSGBOXPARAMS&>(m_Params) = *pParams;
    m_Params.cbSize = sizeof(BCGP_MSGBOXPARAMS);
    Init();
}

void CBCGPMessageBox::Init()
{
    // The texts are the box's own: a non-modal box outlives the caller's strings.
    m_strText = m_Params.lpszText ? m_Params.lpszText : u"";
    m_strCaption = m_Params.lpszCaption ? m_Params.lpszCaption : u"";
    m_strCheckBox = m_Params.lpszCheckBoxText ? m_Params.lpszCheckBoxText : u"";
    // From here on the block points at the box's own strings, so the copies above must be made
    // first. Text and caption are no longer null after this, at worst empty.
    m_Params.lpszText = m_strText;
    m_Params.lpszCaption = m_strCaption;
    // A null check box text stays null, so the block still tells a missing text from an empty one.
    m_Params.lpszCheckBoxText = m_Params.lpszCheckBoxText ? static_cast<LPCTSTR>(m_strCheckBox) : nullptr;
    const DWORD type = m_Params.dwStyle & MB_TYPEMASK;
    // A plain OK box counts as cancellable although it shows no Cancel, so that Esc and the close
    // box work; HandleButton then reports OK. Yes/No and Abort/Retry/Ignore are left out, so there
    // the user has to press a button.
    m_bHasCancelButton = type == MB_OK || type == MB_OKCANCEL || type == MB_YESNOCANCEL || type == MB_RETRYCANCEL ||
                         type == MB_CANCELTRYCONTINUE;
    m_bOkOnly = type == MB_OK;
    m_nIDTemplate = IDD_BCGBARRES_MSG_BOX;
    EnableVisualManagerStyle(TRUE, TRUE);
}

// The language is asked on each call, and an id without a label gives an empty string. In German,
// Cancel and Abort share one word, as do Retry and Try Again; no button set holds both of a pair,
// and the id, not the label, identifies the button.
CString CBCGPMessageBox::ButtonText(UINT nID)
{
    const bool de = GetUserDefaultUILanguage() == 1031;
    switch (nID) {
    case IDOK: return CString(u"OK");
    case IDCANCEL: return CString(de ? u"Abbrechen" : u"Cancel");
    case IDABORT: return CString(de ? u"Abbrechen" : u"Abort");
    case IDRETRY: return CString(de ? u"Wiederholen" : u"Retry");
    case IDIGNORE: return CString(de ? u"Ignorieren" : u"Ignore");
    case IDYES: return CString(de ? u"Ja" : u"Yes");
    case IDNO: return CString(de ? u"Nein" : u"No");
    case IDCLOSE: return CString(de ? u"Schließen" : u"Close");
    case IDHELP: return CString(de ? u"Hilfe" : u"Help");
    case IDTRYAGAIN: return CString(de ? u"Wiederholen" : u"Try Again");
    case IDCONTINUE: return CString(de ? u"Weiter" : u"Continue");
    default: return CString();
    }
}

BOOL CBCGPMessageBox::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    if (nIDTemplate != IDD_BCGBARRES_MSG_BOX) return FALSE;
    // No owner is fine, but a handle that no longer names a window is refused before anything is
    // created.
    if (m_Params.hwndOwner && !IsWindow(m_Params.hwndOwner)) return FALSE;
    return CBCGPDialog::Create(nIDTemplate, pParentWnd);
}

BOOL CBCGPMessageBox::Create(LPCTSTR, CWnd*) { return FALSE; }

int CBCGPMessageBox::DoModal()
{
    // A parent that is already set wins over the owner named in the parameters.
    if (!m_pParentWnd) m_pParentWnd = CWnd::FromHandle(m_Params.hwndOwner);
    return CBCGPDialog::DoModal();
}

BOOL CBCGPMessageBox::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    QWidget* dlg = GetWidget();
    dlg->setWindowTitle(Q(m_strCaption));
    // The question the user must answer is in front: over a window of the program that stays on
    // top (a popup, a window the user keeps on top) it stays on top as well.
    Qt::WindowFlags onTop;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t != dlg && t->isVisible() && (t->windowFlags() & Qt::WindowStaysOnTopHint)) onTop = Qt::WindowStaysOnTopHint;
    // Done while the dialog is being set up, because changing the flags of a visible Qt window
    // hides it. With CustomizeWindowHint the title bar shows only what is asked for, so title and
    // close button are named explicitly.
    dlg->setWindowFlags((dlg->windowFlags() | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | onTop) &
                        ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinMaxButtonsHint));
    auto* root = new QVBoxLayout(dlg);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The dialog always takes the size its layout asks for and can't be resized by the user, so no
    // size is worked out here.
    root->setSizeConstraint(QLayout::SetFixedSize);

    // The message on a white field, the buttons on a band below it.
    auto* body = new QWidget(dlg);
    body->setObjectName(QStringLiteral("messageBody"));
    body->setStyleSheet(QStringLiteral("#messageBody { background: #FFFFFF; }"));
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(22, 22, 26, 20);
    bodyLayout->setSpacing(16);
    const QStyle::StandardPixmap icon = IconOfStyle(m_Params.dwStyle);
    if (icon != QStyle::SP_CustomBase) {
        auto* iconLabel = new QLabel(body);
        iconLabel->setObjectName(QStringLiteral("messageIcon"));
        iconLabel->setPixmap(dlg->style()->standardIcon(icon).pixmap(32, 32));
        iconLabel->setFixedSize(32, 32);
        bodyLayout->addWidget(iconLabel, 0, Qt::AlignTop);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(14);
    auto* text = new QLabel(Q(m_strText), body);
    text->setObjectName(QStringLiteral("messageText"));
    text->setWordWrap(true);
    // Markup in the message is shown as typed; Qt would otherwise guess and might render it as
    // rich text.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Short texts keep a pleasant width, long ones wrap instead of stretching the box.
    const int natural = text->fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), 0, text->text()).width();
    // A text measuring 100 gets a minimum of 260, one of 350 keeps 350, and one of 900 gets 440,
    // which is also the maximum, so it wraps there.
    text->setMinimumWidth(std::min(std::max(natural, 260), 440));
    text->setMaximumWidth(440);
    column->addWidget(text);
    if (m_Params.bShowCheckBox) {
        auto* check = new QCheckBox(Q(m_strCheckBox), body);
        check->setObjectName(QStringLiteral("messageCheckBox"));
        check->setChecked(m_Params.bIsChecked != FALSE);
        check->setProperty("controlId", static_cast<uint>(IDC_BCGBARRES_MSG_CHECKBOX));
        const HWND hDlg = m_hWnd;
        // The click takes the same WM_COMMAND route as other commands, so a derived class can
        // handle it. HandleButton returns early for this id, which keeps the box open.
        QObject::connect(check, &QCheckBox::clicked, check, [hDlg] { ::SendMessage(hDlg, WM_COMMAND, IDC_BCGBARRES_MSG_CHECKBOX, 0); });
        m_pCheckBox = check;
        column->addWidget(check);
    }
    bodyLayout->addLayout(column, 1);
    root->addWidget(body);

    auto* band = new QFrame(dlg);
    band->setObjectName(QStringLiteral("messageButtons"));
    band->setStyleSheet(QStringLiteral("#messageButtons { background: #F0F0F0; border-top: 1px solid #DCDCDC; }"));
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(16, 11, 14, 11);
    bandLayout->setSpacing(8);
    bandLayout->addStretch(1);
    const std::vector<UINT> ids = ButtonsOf(m_Params.dwStyle);
    // The style holds the default button's position in the bits above the low byte: MB_DEFBUTTON2
    // is 0x100 and gives index 1, the second button. A position past the end falls back to the
    // last one, so MB_DEFBUTTON4 with Yes/No gives 3, capped to 1, which is No.
    const size_t def = std::min<size_t>((m_Params.dwStyle & MB_DEFMASK) >> 8, ids.size() - 1);
    QWidget* focus = nullptr;
    for (size_t i = 0; i < ids.size(); ++i) {
        QWidget* b = AddButton(band, ids[i], ButtonText(ids[i]), i == def);
        // The default frame goes with the keyboard, so the button Return presses is the one framed.
        static_cast<QPushButton*>(b)->setAutoDefault(true);
        bandLayout->addWidget(b);
        if (i == def) focus = b;
    }
    root->addWidget(band);
    if (focus) focus->setFocus();
    return TRUE;
}

BOOL CBCGPMessageBox::IsCheckBoxChecked() const
{
    // The cast passes a null pointer through, so having no check box reads as unchecked.
    auto* check = qobject_cast<QCheckBox*>(m_pCheckBox);
    return check && check->isChecked() ? TRUE : FALSE;
}

void CBCGPMessageBox::OnHelp()
{
    // Only the size and the context help id carry information. Without a callback the Help button
    // does nothing, and in either case the box stays open.
    HELPINFO info{sizeof(HELPINFO), 0, 0, nullptr, m_Params.dwContextHelpId, {0, 0}};
    if (m_Params.lpfnMsgBoxCallback) m_Params.lpfnMsgBoxCallback(&info);
}

void CBCGPMessageBox::HandleButton(UINT nID)
{
    if (nID == IDHELP) {
        OnHelp();
        return;
    }
    if (nID == IDC_BCGBARRES_MSG_CHECKBOX) return;
    if (nID == IDCANCEL && !m_bHasCancelButton) return;  // Esc and the close box need a Cancel
    // Written only for an answer that closes the box. It is reset to 0 first, so a non-zero value
    // means the check box was ticked: ticking it and pressing Yes stores IDYES, while Yes alone
    // leaves 0.
    if (m_Params.puiAutoRespond) {
        *m_Params.puiAutoRespond = 0;
        if (m_Params.bShowCheckBox && IsCheckBoxChecked()) *m_Params.puiAutoRespond = static_cast<int>(nID);
    }
    // Esc or the close box on an OK-only box comes out as OK, so the caller gets the id of the one
    // answer on offer.
    if (m_bOkOnly && nID == IDCANCEL) nID = IDOK;
    EndDialog(static_cast<int>(nID));
}

BOOL CBCGPMessageBox::OnCommand(WPARAM wParam, LPARAM)
{
    const UINT nID = LOWORD(wParam);
    if (CWnd::OnCmdMsg(nID, HIWORD(wParam), nullptr, nullptr)) return TRUE;  // a derived class's handler
    // The id is a 16-bit value, so this turns away just 0 and 65535 as not handled.
    if (nID == 0 || nID > 65534) return FALSE;
    // Any other id ends the dialog, even one that belongs to no button. A control added to the box
    // needs its own handler in a derived class or an early return in HandleButton like the check
    // box, or using it will close the box.
    HandleButton(nID);
    return TRUE;
}
