/*
 * Runs the suite's dialogs with their resources taken from a chosen module: a CBGLocalResource
 * built from m_hLocalResource surrounds the base calls that create or run a window, so the module
 * has to be set before them. CBGDialog also turns Enter in a library list box into an item
 * selection. Light boxes created non-modally are recorded in one static pointer, which is changed
 * under m_Lock on creation and again when a light box window is gone.
 */
#include "CBGDialog.h"

#include <QApplication>
#include <QWidget>

#include "CBGLocalResource.h"
#include "LocalAutoMutex.h"

IMPLEMENT_DYNAMIC(CBGDialog, CBCGPDialog)
IMPLEMENT_DYNAMIC(CBGLightBoxDialog, CBCGPLightBoxDialog)
IMPLEMENT_DYNAMIC(CBGFileDialog, CBCGPFileDialog)

namespace {
#define LB_GETCURSEL 0x0188
#define WM_VKEYTOITEM 0x002E

// Whether the window is a list box of the library (its class or one of its bases).
bool IsLibraryListBox(const CWnd* wnd)
{
    // Walks up the runtime classes by name, so classes derived from CBGListBox count as well; a
    // null window skips the loop and gives false.
    for (const CRuntimeClass* c = wnd ? wnd->GetRuntimeClass() : nullptr; c; c = c->m_pBaseClass) {
        if (c->m_lpszClassName && std::string(c->m_lpszClassName) == "CBGListBox") return true;
    }
    return false;
}
}  // namespace

// ---- CBGDialog ----------------------------------------------------------------------------------

CBGDialog::CBGDialog() : m_hLocalResource(nullptr) { EnableVisualManagerStyle(TRUE, FALSE); }

CBGDialog::CBGDialog(UINT nIDTemplate, CWnd* pParentWnd) : CBCGPDialog(nIDTemplate, pParentWnd), m_hLocalResource(nullptr)
{
    EnableVisualManagerStyle(TRUE, TRUE);
}

CBGDialog::CBGDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd) : CBCGPDialog(lpszTemplateName, pParentWnd), m_hLocalResource(nullptr)
{
    EnableVisualManagerStyle(TRUE, TRUE);
}

int CBGDialog::DoModal()
{
    // Stays in place until the modal loop ends, not just while the dialog is being created.
    CBGLocalResource local(m_hLocalResource);
    return CBCGPDialog::DoModal();
}

BOOL CBGDialog::OnInitDialog()
{
    // Needed here as well, because a modeless dialog gets to its initialisation without passing
    // through DoModal.
    CBGLocalResource local(m_hLocalResource);
    if (!CBCGPDialog::OnInitDialog()) return FALSE;
    // Also replaces the client-only style that the default constructor asked for.
    EnableVisualManagerStyle(TRUE, TRUE);
    return TRUE;
}

BOOL CBGDialog::PreTranslateMessage(MSG* pMsg)
{
    if (CBCGPDialog::PreTranslateMessage(pMsg)) return TRUE;
    if (pMsg->message != WM_KEYDOWN || pMsg->wParam != VK_RETURN) return FALSE;
    // Enter in a list box of the library selects its current item instead of pressing the
    // default button; the list box posts its item-selected notification from its key handling.
    CWnd* focus = CWnd::FromWidget(QApplication::focusWidget());
    if (!IsLibraryListBox(focus)) return FALSE;
    const LRESULT sel = focus->SendMessage(LB_GETCURSEL, 0, 0);
    // With no current item the list box answers LB_ERR, which is -1, and Enter keeps its usual
    // meaning.
    if (sel < 0) return FALSE;
    // The key goes in the low word and the item index in the high word: Enter on item 3 sends
    // 0x0003000D. Returning TRUE afterwards keeps the key from the default button.
    focus->SendMessage(WM_VKEYTOITEM, MAKELONG(VK_RETURN, static_cast<WORD>(sel)), reinterpret_cast<LPARAM>(focus->m_hWnd));
    return TRUE;
}

// ---- CBGLightBoxDialog --------------------------------------------------------------------------

CBGLightBoxDialog* CBGLightBoxDialog::m_pActiveLightDialogBox = nullptr;
// Bounded, so a thread that wants the active light box never waits for ever.
CSignalMutex CBGLightBoxDialog::m_Lock(FALSE, 30000);

CBGLightBoxDialog::CBGLightBoxDialog(const CSize& sizeContent, LPCTSTR lpszText, HINSTANCE hInstance,
                                     const CBCGPLightBoxDialogOptions* pOptions)
    : CBCGPLightBoxDialog(sizeContent, lpszText, pOptions), m_hLocalResource(hInstance)
{
    EnableVisualManagerStyle(TRUE, TRUE);
}

CBGLightBoxDialog::CBGLightBoxDialog(UINT nIDTemplate, HINSTANCE hInstance, CWnd* pParentWnd, const CBCGPLightBoxDialogOptions* pOptions)
    : CBCGPLightBoxDialog(nIDTemplate, pParentWnd, pOptions), m_hLocalResource(hInstance)
{
    EnableVisualManagerStyle(TRUE, TRUE);
}

CBGLightBoxDialog::CBGLightBoxDialog(LPCTSTR lpszTemplateName, HINSTANCE hInstance, CWnd* pParentWnd,
                                     const CBCGPLightBoxDialogOptions* pOptions)
    : CBCGPLightBoxDialog(lpszTemplateName, pParentWnd, pOptions), m_hLocalResource(hInstance)
{
    EnableVisualManagerStyle(TRUE, TRUE);
}

int CBGLightBoxDialog::DoModal()
{
    CBGLocalResource local(m_hLocalResource);
    return CBCGPLightBoxDialog::DoModal();
}

BOOL CBGLightBoxDialog::Create()
{
    CLocalAutoMutex lock(&m_Lock);
    CBGLocalResource local(m_hLocalResource);
    const BOOL ok = CBCGPLightBoxDialog::Create();
    // A later light box replaces an earlier one here, and a failed creation leaves the pointer as
    // it was.
    if (ok == 1) m_pActiveLightDialogBox = this;
    return ok;
}

void CBGLightBoxDialog::OnNcDestroy()
{
    CLocalAutoMutex lock(&m_Lock);
    m_pActiveLightDialogBox = nullptr;
}

void CBGLightBoxDialog::PostNcDestroy()
{
    // Comes before the base call, because by MFC convention PostNcDestroy is where a window object
    // may delete itself; nothing may touch the members after it.
    OnNcDestroy();
    CBCGPLightBoxDialog::PostNcDestroy();
}

// ---- CBGFileDialog ------------------------------------------------------------------------------

CBGFileDialog::CBGFileDialog(LPCTSTR lpszCaption, BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                             LPCTSTR lpszFilter, CWnd* pParentWnd)
    : CBCGPFileDialog(lpszCaption, bOpenFileDialog, lpszDefExt, lpszFileName, dwFlags, lpszFilter, pParentWnd)
{
}
