/*
 * Runs message-style dialogs on top of QDialog. Creation makes the widget, lets OnInitDialog build
 * the controls, then attaches, sizes and centres them. Keys, buttons and the close box all turn
 * into WM_COMMAND messages, which OnCmdMsg routes to OnOK or OnCancel and from there to EndDialog,
 * which ends the modal loop or hides the window. The derived dialogs add a background colour and a
 * dimmed parent by overriding CreateDialogWindow and calling the base first. The file dialog
 * stands apart: it wraps QFileDialog and translates filters and flags.
 */
#include "Dialog.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

#include "UiThread.h"
#include "WinApp.h"
#include "private/UiPrivate.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CBCGPDialog, CDialog)
IMPLEMENT_DYNAMIC(CBCGPLightBoxDialog, CBCGPDialog)
IMPLEMENT_DYNAMIC(CBCGPFileDialog, CObject)

namespace {
// A null string becomes an empty one, so callers may pass optional texts straight through.
QString Q(LPCTSTR s) { return QString::fromUtf16(s ? s : u""); }

// Qt's dialog keys become the commands the window system's dialogs send.
class DialogWidget : public QDialog {
public:
    explicit DialogWidget(QWidget* parent) : QDialog(parent) {}
    // QDialog's own reject and accept are not called, so the widget neither hides nor sets a
    // result by itself; the command's handler decides whether the dialog ends.
    void reject() override { Command(IDCANCEL); }
    void accept() override { Command(IDOK); }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        CWnd* wnd = CWnd::FromWidget(this);
        // The shared key rule goes first; QDialog sees only the keys it leaves, so Return and Esc
        // are not handled twice.
        if (wnd && CDialog::TakeDialogKey(wnd, e, TRUE)) return;
        QDialog::keyPressEvent(e);
    }

private:
    void Command(UINT id)
    {
        if (CWnd* wnd = CWnd::FromWidget(this)) wnd->SendMessage(WM_COMMAND, id, 0);
    }

protected:
    // Every event of the widget is handled with its window's resources current.
    bool event(QEvent* e) override
    {
        UiCore::WindowResourceScope resources(this);
        return QDialog::event(e);
    }
};

// Centres on the frame of a visible window, else on the primary screen's free area. A 400x300
// dialog on the 1024x768 fallback lands at (312, 234). The widget needs its final size before this
// is called.
void CenterOver(QWidget* w, QWidget* over)
{
    const QRect ref = over && over->isVisible()
                          ? over->frameGeometry()
                          : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                              : QRect(0, 0, 1024, 768));
    w->move(ref.left() + (ref.width() - w->width()) / 2, ref.top() + (ref.height() - w->height()) / 2);
}
}  // namespace

// ---- CDialog --------------------------------------------------------------------------------

CDialog::CDialog() = default;
CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}
CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
    : m_strTemplateName(lpszTemplateName ? lpszTemplateName : u""), m_pParentWnd(pParentWnd)
{
}

QWidget* CDialog::CreateWidget(QWidget* parent, DWORD) { return new DialogWidget(parent); }

// The shared creation path of Create and DoModal. It refuses a second window for the same object,
// and the new window stays hidden until the caller shows it.
BOOL CDialog::CreateDialogWindow(CWnd* pParentWnd, BOOL bModal)
{
    if (m_hWnd) return FALSE;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // The rectangle is empty because the size is taken from the controls further down.
    if (!CreateEx(0, nullptr, nullptr, style, CRect(0, 0, 0, 0), pParentWnd, m_nIDTemplate)) return FALSE;
    QWidget* w = GetWidget();
    // Modality is set while the window is hidden, since Qt applies a change only when the widget
    // is next shown.
    w->setWindowModality(bModal ? Qt::ApplicationModal : Qt::NonModal);
    OnInitDialog();
    if (!m_hWnd) return FALSE;  // the dialog closed itself while it started
    // The controls exist only after OnInitDialog, so attaching comes after it; sizing follows, and
    // centring last because it uses the width and height.
    AttachFormControls();
    w->adjustSize();
    CenterOver(w, pParentWnd ? pParentWnd->GetWidget() : nullptr);
    return TRUE;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    // Stored before creation, because CreateDialogWindow reads the template id from the member.
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    return CreateDialogWindow(pParentWnd, FALSE);
}

BOOL CDialog::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
{
    m_strTemplateName = lpszTemplateName ? lpszTemplateName : u"";
    m_pParentWnd = pParentWnd;
    return CreateDialogWindow(pParentWnd, FALSE);
}

int CDialog::DoModal()
{
    if (!AfxIsUiThread() || !CreateDialogWindow(m_pParentWnd, TRUE)) return -1;
    m_bInModal = TRUE;
    // While the program's quit is pending the loop ends at once: the dialog is never shown.
    if (!AfxIsQuitPending()) ShowWindow(SW_SHOW);
    if (QWidget* w = GetWidget()) w->activateWindow();
    const int result = RunModalLoop();
    m_bInModal = FALSE;
    // A handler may already have destroyed the window during the loop, so it is destroyed here
    // only if it still exists.
    if (m_hWnd) DestroyWindow();
    return result;
}

BOOL CDialog::OnInitDialog() { return TRUE; }
void CDialog::OnOK() { EndDialog(IDOK); }
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int nResult)
{
    // The running loop, not the way the dialog was created, decides: without one the window is
    // only hidden and the object keeps it, so it can be shown again.
    if (m_bModalLoop) EndModalLoop(nResult);
    else ShowWindow(SW_HIDE);
}

// Handlers of the derived class win, since the base looks them up first. Only an unhandled IDOK or
// IDCANCEL command reaches the defaults.
BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (nCode != CN_COMMAND || (nID != IDOK && nID != IDCANCEL)) return FALSE;
    // With pHandlerInfo set the caller only asks whether a handler exists, so the answer is given
    // without running OnOK or OnCancel.
    if (pHandlerInfo) return TRUE;
    if (nID == IDOK) OnOK();
    else OnCancel();
    return TRUE;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The close box and WM_CLOSE of a dialog are its Cancel.
    if (message == WM_CLOSE || (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)) {
        // The low four bits of a WM_SYSCOMMAND wParam are reserved by the system and masked off
        // above: 0xF063 still counts as SC_CLOSE, 0xF060. Sending the command instead of
        // destroying the window lets OnCancel refuse to close.
        SendMessage(WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

// Needs the dialog's window to exist, because the handle is taken now; OnInitDialog is a fitting
// place to call it.
QWidget* CDialog::AddButton(QWidget* container, UINT nID, LPCTSTR text, BOOL bDefault)
{
    auto* button = new QPushButton(Q(text), container);
    // TakeDialogKey finds the Cancel button for Esc through this property.
    button->setProperty("controlId", nID);
    button->setAutoDefault(bDefault != FALSE);
    button->setDefault(bDefault != FALSE);
    button->setMinimumWidth(88);
    // The click handler captures the handle, not this, so it holds no pointer to the dialog
    // object.
    const HWND hDlg = m_hWnd;
    QObject::connect(button, &QPushButton::clicked, button, [hDlg, nID] { ::SendMessage(hDlg, WM_COMMAND, nID, 0); });
    return button;
}

namespace {
// A push button of the dialog that can be pressed now.
bool Pressable(const QPushButton* b, const QWidget* dlg) { return b && b->isEnabled() && b->isVisibleTo(dlg); }
}  // namespace

// Tries the focused control first, then the dialog's own buttons, and last the plain command. Each
// click is followed by an immediate return, because its handler may destroy the dialog and the
// buttons in the list.
BOOL CDialog::TakeDialogKey(CWnd* pDlg, UINT nVirtKey, BOOL bCommands)
{
    QWidget* dlg = pDlg ? pDlg->GetWidget() : nullptr;
    if (!dlg || (nVirtKey != VK_RETURN && nVirtKey != VK_ESCAPE)) return FALSE;
    QWidget* focus = QApplication::focusWidget();
    // Focus in some other window must not decide what this dialog does with the key, so it counts
    // as no focus.
    if (focus && focus != dlg && !dlg->isAncestorOf(focus)) focus = nullptr;
    // The search is recursive and also yields buttons of nested dialogs, which the check below
    // sorts out.
    const QList<QPushButton*> buttons = dlg->findChildren<QPushButton*>();
    // A button of a dialog inside this one (a form's child dialog) is that dialog's.
    auto own = [&](QPushButton* b) {
        // Walks up from the button to this dialog and rejects it if a parent on the way is the
        // widget of another CDialog.
        for (QWidget* p = b->parentWidget(); p && p != dlg; p = p->parentWidget())
            if (CWnd* w = CWnd::FromWidget(p); w && w->GetWidget() == p && w->IsKindOf(RUNTIME_CLASS(CDialog))) return false;
        return true;
    };
    if (nVirtKey == VK_RETURN) {
        // A list keeps Return for its selected item; a cleared selection still leaves a current
        // index behind (focus gives one too), which chooses nothing.
        if (auto* view = qobject_cast<QAbstractItemView*>(focus);
            view && view->selectionModel() && view->selectionModel()->hasSelection())
            return TRUE;
        // The focused button wins over the default one: with the focus on Cancel, Return presses
        // Cancel even if OK is the default.
        if (auto* b = qobject_cast<QPushButton*>(focus); b && Pressable(b, dlg)) {
            b->click();
            return TRUE;
        }
        for (QPushButton* b : buttons) {
            if (!b->isDefault() || !b->isVisibleTo(dlg) || !own(b)) continue;
            if (b->isEnabled()) b->click();  // a disabled default button takes the key and does nothing
            return TRUE;
        }
    } else {
        for (QPushButton* b : buttons) {
            // A disabled or hidden Cancel button is passed over, so a dialog still gets IDCANCEL
            // by message while a form gets nothing.
            if (b->property("controlId").toUInt() != IDCANCEL || !Pressable(b, dlg) || !own(b)) continue;
            b->click();
            return TRUE;
        }
    }
    // A form stops here and reports the key as not taken, which leaves it to the caller.
    if (!bCommands) return FALSE;
    pDlg->SendMessage(WM_COMMAND, nVirtKey == VK_RETURN ? IDOK : IDCANCEL, 0);
    return TRUE;
}

BOOL CDialog::TakeDialogKey(CWnd* pDlg, const QKeyEvent* pEvent, BOOL bCommands)
{
    if (!pEvent) return FALSE;
    // Enter on the numeric keypad carries the keypad modifier, which must not count; Shift, Ctrl
    // or Alt make the key an ordinary one.
    const Qt::KeyboardModifiers mods = pEvent->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) return FALSE;
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return TakeDialogKey(pDlg, VK_RETURN, bCommands);
    case Qt::Key_Escape: return TakeDialogKey(pDlg, VK_ESCAPE, bCommands);
    default: return FALSE;
    }
}

// ---- CBCGPDialog ------------------------------------------------------------------------------

CBCGPDialog::CBCGPDialog() = default;
CBCGPDialog::CBCGPDialog(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd) {}
CBCGPDialog::CBCGPDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd) : CDialog(lpszTemplateName, pParentWnd) {}

// May be called before the window exists: the flags are kept, and CreateDialogWindow applies them
// once there is a widget. The frame flag holds only together with the main one.
void CBCGPDialog::EnableVisualManagerStyle(BOOL bEnable, BOOL bNCArea)
{
    m_bVisualManagerStyle = bEnable;
    m_bVisualManagerNCArea = bEnable && bNCArea;
    ApplyVisualManagerStyle();
}

void CBCGPDialog::ApplyVisualManagerStyle()
{
    QWidget* w = GetWidget();
    if (!w) return;
    // The visual manager paints the client area in its light dialog colour.
    QPalette pal = QApplication::palette(w);
    // Starting from the application's palette means that switching the style off brings the normal
    // window colour back.
    if (m_bVisualManagerStyle) pal.setColor(QPalette::Window, QColor(0xF5, 0xF6, 0xF7));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

BOOL CBCGPDialog::CreateDialogWindow(CWnd* pParentWnd, BOOL bModal)
{
    if (!CDialog::CreateDialogWindow(pParentWnd, bModal)) return FALSE;
    // Runs after OnInitDialog, so a palette set on the dialog widget there is replaced.
    ApplyVisualManagerStyle();
    return TRUE;
}

// ---- CBCGPLightBoxDialog --------------------------------------------------------------------

CBCGPLightBoxDialog::CBCGPLightBoxDialog(const CSize& sizeContent, LPCTSTR lpszText,
                                         const CBCGPLightBoxDialogOptions* pOptions)
    : m_sizeContent(sizeContent), m_strText(lpszText ? lpszText : u"")
{
    if (pOptions) m_Options = *pOptions;
}

CBCGPLightBoxDialog::CBCGPLightBoxDialog(UINT nIDTemplate, CWnd* pParentWnd, const CBCGPLightBoxDialogOptions* pOptions)
    : CBCGPDialog(nIDTemplate, pParentWnd)
{
    if (pOptions) m_Options = *pOptions;
}

CBCGPLightBoxDialog::CBCGPLightBoxDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd,
                                         const CBCGPLightBoxDialogOptions* pOptions)
    : CBCGPDialog(lpszTemplateName, pParentWnd)
{
    if (pOptions) m_Options = *pOptions;
}

BOOL CBCGPLightBoxDialog::OnInitDialog()
{
    if (QWidget* w = GetWidget()) {
        // Changing the flags hides a widget in Qt, so this is done during initialisation, before
        // the dialog is shown.
        w->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        // The size is a lower bound and counts only when both sides are positive; the later
        // adjustSize may make the dialog larger for its content.
        if (m_sizeContent.cx > 0 && m_sizeContent.cy > 0) w->setMinimumSize(m_sizeContent.cx, m_sizeContent.cy);
        if (!m_strText.IsEmpty()) w->setToolTip(Q(m_strText));
    }
    return CBCGPDialog::OnInitDialog();
}

BOOL CBCGPLightBoxDialog::CreateDialogWindow(CWnd* pParentWnd, BOOL bModal)
{
    // The constructor with a content size takes no parent, so the main window stands in and is the
    // one that gets dimmed.
    CWnd* parent = pParentWnd ? pParentWnd : AfxGetMainWnd();
    if (!CBCGPDialog::CreateDialogWindow(parent, bModal)) return FALSE;
    if (QWidget* p = parent ? parent->GetWidget() : nullptr) {
        // Made only after the dialog exists, so a failed creation leaves no dimmed parent behind.
        // It is a child of the parent's widget and covers its area as it is at this moment.
        m_pDimmer = new QWidget(p);
        m_pDimmer->setAttribute(Qt::WA_TransparentForMouseEvents, m_Options.m_bCloseOnClick == FALSE);
        // The opacity is clamped to the alpha range: 300 becomes 255 and -5 becomes 0.
        m_pDimmer->setStyleSheet(
            QStringLiteral("background-color: rgba(0, 0, 0, %1);").arg(std::clamp(m_Options.m_nOpacity, 0, 255)));
        m_pDimmer->setGeometry(p->rect());
        m_pDimmer->show();
        m_pDimmer->raise();
    }
    return TRUE;
}

int CBCGPLightBoxDialog::DoModal() { return CBCGPDialog::DoModal(); }

BOOL CBCGPLightBoxDialog::Create()
{
    if (!CreateDialogWindow(m_pParentWnd, FALSE)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CBCGPLightBoxDialog::DestroyWindow()
{
    // The dimming goes before the dialog's window. Clearing the pointer makes a repeated call
    // harmless here, as deleting null does nothing.
    delete m_pDimmer;
    m_pDimmer = nullptr;
    return CBCGPDialog::DestroyWindow();
}

// ---- CBCGPFileDialog --------------------------------------------------------------------------

CBCGPFileDialog::CBCGPFileDialog(LPCTSTR lpszCaption, BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName,
                                 DWORD dwFlags, LPCTSTR lpszFilter, CWnd* pParentWnd)
    : m_strCaption(lpszCaption ? lpszCaption : u""),
      m_strDefExt(lpszDefExt ? lpszDefExt : u""),
      m_strFileName(lpszFileName ? lpszFileName : u""),
      m_strFilter(lpszFilter ? lpszFilter : u""),
      m_bOpenFileDialog(bOpenFileDialog),
      m_dwFlags(dwFlags),
      m_pParentWnd(pParentWnd)
{
}

int CBCGPFileDialog::DoModal()
{
    // "Text (*.txt)|*.txt|All|*.*||" becomes Qt's "Text (*.txt) (*.txt);;All (*.*)".
    QStringList filters;
    const QStringList parts = Q(m_strFilter).split(u'|');
    // Names and patterns alternate. The closing "||" yields empty parts, and the first empty name
    // ends the list; a last name without a pattern is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString patterns = parts[i + 1];
        // Windows separates patterns by semicolons and Qt by spaces: "*.jpg;*.png" becomes "*.jpg
        // *.png".
        patterns.replace(u';', u' ');
        filters << parts[i] + QStringLiteral(" (") + patterns + u')';
    }
    QFileDialog dlg(m_pParentWnd ? m_pParentWnd->GetWidget() : nullptr, Q(m_strCaption), QString(),
                    filters.join(QStringLiteral(";;")));
    dlg.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dlg.setFileMode(m_bOpenFileDialog && (m_dwFlags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                         : QFileDialog::AnyFile);
    if (!m_strDefExt.IsEmpty()) dlg.setDefaultSuffix(Q(m_strDefExt));
    if (!m_strFileName.IsEmpty()) dlg.selectFile(Q(m_strFileName));
    // The two flags have opposite senses: Qt asks before overwriting unless told not to, so a
    // missing OFN_OVERWRITEPROMPT turns the question off.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, (m_dwFlags & OFN_OVERWRITEPROMPT) == 0);
    int answer = QDialog::Rejected;
    {
        // Gives the program's quit a way to close this dialog, whose loop is Qt's own.
        CModalLoopScope scope([&dlg] { dlg.reject(); });
        // Checked before, so a pending quit never opens the dialog, and again after, so a quit
        // during it overrides an accepted file.
        if (!scope.EndedByQuit()) answer = dlg.exec();
        if (scope.EndedByQuit()) answer = QDialog::Rejected;
    }
    if (answer != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return IDCANCEL;
    // Reached only on success, so after a cancel GetPathName still gives the path of an earlier
    // run.
    m_strPathName = CString(reinterpret_cast<const char16_t*>(dlg.selectedFiles().first().utf16()));
    return IDOK;
}
