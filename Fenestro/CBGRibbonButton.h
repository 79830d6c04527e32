// A ribbon button that takes label, tooltip and description from one command string.
#pragma once

#include "KitRibbon.h"

class AFX_EXT_CLASS CBGRibbonButton : public CBCGPRibbonButton {
    DECLARE_SERIAL(CBGRibbonButton)

public:
    // DECLARE_SERIAL needs this default constructor to create the button when it is read from an
    // archive.
    CBGRibbonButton();
    CBGRibbonButton(UINT nID, LPCTSTR lpszText, int nSmallImageIndex = -1, int nLargeImageIndex = -1,
                    BOOL bAlwaysShowDescription = FALSE);
    CBGRibbonButton(UINT nID, LPCTSTR lpszText, HICON hIcon, BOOL bAlwaysShowDescription = FALSE, HICON hIconSmall = nullptr,
                    BOOL bAutoDestroyIcon = FALSE, BOOL bAlphaBlendIcon = FALSE);

    // "Label\nDescription": the label is also the tooltip.
    void CheckToolTipMessage(LPCTSTR lpszMessage);
    // Changes the flag only; FALSE does not clear the texts already set.
    void SetToolTipInitialized(BOOL b) { m_bToolTipInitialized = b; }
    BOOL IsToolTipInitialized() const { return m_bToolTipInitialized; }
    // Stores the handle only: nothing is redrawn and the icon it replaces is not destroyed here.
    // The next two setters do the same.
    void SetIcon(HICON hIcon) { m_hIcon = hIcon; }
    void SetSmallIcon(HICON hIcon) { m_hIconSmall = hIcon; }
    void SetMediumIcom(HICON hIcon) { m_hIconMedium = hIcon; }
    void SetAlphaBlendIcon(BOOL b) { m_bAlphaBlendIcon = b; }
    void SetAutoDestroyIcon(BOOL b) { m_bAutoDestroyIcon = b; }
    void SetAlwaysShowDescription(BOOL b) { m_bAlwaysShowDescription = b; }

protected:
    // Set by CheckToolTipMessage once label and tooltip are in place; the constructors start it at
    // FALSE.
    BOOL m_bToolTipInitialized;
};
