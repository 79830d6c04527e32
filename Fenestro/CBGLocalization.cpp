/*
 * Loads the control kit's resource library for a language and holds it until the object goes.
 */
#include "CBGLocalization.h"

#include "BCGKit.h"
#include "WinApp.h"

CBGLocalization::CBGLocalization(WORD wLanguage)
{
    if (wLanguage != 0) LoadLanguage(wLanguage);
}

CBGLocalization::~CBGLocalization()
{
    if (!m_hResourceDll) return;
    // The kit must not keep using a library that is given back.
    if (BCGCBProGetResourceHandle() == m_hResourceDll) BCGCBProSetResourceHandle(nullptr);
    AfxFreeLibrary(m_hResourceDll);
}

BOOL CBGLocalization::LoadLanguage(WORD wLanguage)
{
    CString name(u"BCGCBProRes");
    // The low ten bits are the primary language: 0x0407 and 0x0807 both give 7, so both pick the
    // DEU library.
    if ((wLanguage & 0x3FF) == LANG_GERMAN) name += u"DEU";
    name += u".dll";
    HINSTANCE h = AfxLoadLibrary(name);
    if (m_hResourceDll && m_hResourceDll != h) AfxFreeLibrary(m_hResourceDll);
    m_hResourceDll = h;
    if (!h) return FALSE;
    BCGCBProSetResourceHandle(h);
    return TRUE;
}
