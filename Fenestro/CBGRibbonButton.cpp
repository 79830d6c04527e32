/*
 * Builds a ribbon button and fills its label, tooltip and description from one string, which
 * CheckToolTipMessage splits at the line feed.
 */
#include "CBGRibbonButton.h"

#include "Archive.h"
#include "CoreTools.h"
#include "Trace.h"

IMPLEMENT_SERIAL(CBGRibbonButton, CBCGPRibbonButton, 1)

CBGRibbonButton::CBGRibbonButton() : m_bToolTipInitialized(FALSE) {}

CBGRibbonButton::CBGRibbonButton(UINT nID, LPCTSTR lpszText, int nSmallImageIndex, int nLargeImageIndex, BOOL bAlwaysShowDescription)
    : CBCGPRibbonButton(nID, lpszText, nSmallImageIndex, nLargeImageIndex, bAlwaysShowDescription), m_bToolTipInitialized(FALSE)
{
}

CBGRibbonButton::CBGRibbonButton(UINT nID, LPCTSTR lpszText, HICON hIcon, BOOL bAlwaysShowDescription, HICON hIconSmall,
                                 BOOL bAutoDestroyIcon, BOOL bAlphaBlendIcon)
    : CBCGPRibbonButton(nID, lpszText, hIcon, bAlwaysShowDescription, hIconSmall, bAutoDestroyIcon, bAlphaBlendIcon),
      m_bToolTipInitialized(FALSE)
{
}

void CBGRibbonButton::CheckToolTipMessage(LPCTSTR lpszMessage)
{
    // NULL or empty input leaves the texts and the flag untouched, so the button still counts as
    // not initialized.
    if (!lpszMessage || !*lpszMessage) return;
    CString first, second;
    CCoreTools::SplitString(lpszMessage, u'\n', first, second);
    // "Open\nOpens a file" gives the label and tooltip "Open" and the description "Opens a file";
    // with "Open" alone an earlier description stays.
    if (!second.IsEmpty()) SetDescription(second);
    else CTRACE(CTRACE_LEVEL_WARNING, u"CBGRibbonButton::CheckToolTipMessage:RibbonButton defined without Description.");
    SetToolTipText(first);
    SetText(first);
    m_bToolTipInitialized = TRUE;
}
