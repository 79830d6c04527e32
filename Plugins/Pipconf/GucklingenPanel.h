// Pipconf's panel: the Mini TV settings page (A/V sync, deinterlacing, renderer, colour format),
// kept in CNuvPipconf's "SETTINGS\MiniTV"; a save asks the host to reload its parameters.
#pragma once

#include <mutex>

#include "NuvFormViewPanel.h"
#include "NuvPipconf.h"

class CPluginCtrl;
class QWidget;
class QAbstractButton;

class CGucklingenPanel : public CNuvFormViewPanel {
public:
    explicit CGucklingenPanel(CPluginCtrl* pControl);

    enum {
        IDD = 800,
        IDC_NONE = 847,  // first deinterlacing radio; 855, 857 to 861 follow
        IDC_DUPLICATE = 855,
        IDC_CAVT = 861,
        IDC_DEFAULTS = 894,
        IDC_AVSYNC = 899,
        IDC_AUTOCOLOR = 901,
        IDC_YV12 = 902,  // first colour radio, 909 the last
        IDC_RGB32 = 909,
        IDC_GDI = 911,
        IDC_DIRECTX = 912,
        IDS_TIP_DEFAULTS = 838,
        IDS_TIP_NONE = 854,
        IDC_PANEL = 841,
    };

    // Radio index of the colour group <-> the player's colour format value.
    static int ColorFormatFromIndex(int nIndex);   // outside 0..6 gives RGB32 (11)
    static int IndexFromColorFormat(int nFormat);  // -1 for a value of none of the eight

    void BeforePanelDestroy() override;
    void OnInitialUpdate() override;
    BOOL OnQueryPanel() override { return TRUE; }

    // INuvPluginView
    BOOL SaveContent(BOOL bFlag) override;
    BOOL LoadContent() override;
    void ResetContentChanged() override;
    void BeforeRelease() override;

    // Fields to members (TRUE) or back (FALSE); FALSE when the controls are not there.
    BOOL UpdateData(BOOL bSaveAndValidate);

    BOOL m_bAVSync = TRUE;
    int m_nDeinterlace = 0;
    BOOL m_bAutoColor = TRUE;
    int m_nColorFormat = 0;
    int m_nRenderer = 0;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpcs);
    afx_msg void OnOptionChanged();
    afx_msg void OnOptionRange(UINT) { OnOptionChanged(); }
    afx_msg void OnAutoColor();
    afx_msg void OnGdi();
    afx_msg void OnDirectX();
    afx_msg void OnDefaults();
    afx_msg void OnUpdatePanel(CCmdUI* pCmdUI);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);

private:
    void BuildControls();
    void CloseHostPopup();
    QAbstractButton* Button(int nID) const;
    void EnableColorRadios(BOOL bEnable);
    void EnableControl(int nID, BOOL bEnable);

    std::recursive_mutex m_Lock;  // SaveContent inside BeforeRelease takes it again
    // The stored settings were read (or none were stored): only then may the release write the page.
    BOOL m_bStoreRead = FALSE;
    CPluginCtrl* m_pControl;
    CNuvPipconf m_Settings;
};
