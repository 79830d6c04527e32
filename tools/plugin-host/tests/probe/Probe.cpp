// A plug-in for the host's tests, built from the shell like the real ones. Its view panel tells
// the host what reached it, as status-bar texts ("P<n> <what>", n counting the panels of the
// process): every level handler, the content item, the recording stop and its cause. Command 9001 asks the host
// for a reload with level 1024 and says when it asks and when the answer came.
#include "NuvViewPanel.h"
#include "PluginShell.h"

namespace {
const PluginButtonDef kButtons[] = {{0, 100, 101, 102, 9001, 0}};
int g_panels = 0;
}  // namespace

const PluginDefinition g_PluginDefinition = {
    u"Probe",
    nullptr,
    u"PROBE.ProbeCtrl.1",
    u"PROBE.ProbePropPage.1",
    {0x6A0F1C11, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x01}},
    u"ProbeLib",
    {0x6A0F1C11, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x02}},
    {0x6A0F1C11, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x03}},
    {0x6A0F1C11, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x04}},
    {0x6A0F1C11, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x05}},
    100,  // control type name
    100,  // toolbox bitmap
    100,  // page template
    100,  // page caption
    100,  // page type name
    PanelKindView,
    FALSE,  // invisible panel
    1,      // panel window id
    9001,   // panel command
    102,    // title
    FALSE,  // title only when it loads
    101,    // category
    0,      // about dialog
    TRUE,   // size handler
    kButtons,
    1,
};

namespace {
class CProbePanel : public CNuvViewPanel {
public:
    explicit CProbePanel(CPluginCtrl* control) : m_pControl(control), m_nId(++g_panels) {}

    void BeforePanelDestroy() override
    {
        if (m_pControl) m_pControl->OnPanelDestroy(this);
        CNuvViewPanel::BeforePanelDestroy();
    }
    void Say(const CString& what)
    {
        CString text;
        text.Format(u"P%d %s", m_nId, static_cast<LPCTSTR>(what));
        DisplayStatusbarMessage(text, TRUE);
    }

#define PROBE_LEVEL(name)               \
    BOOL name(tagBASEPARAM* p) override \
    {                                   \
        Say(u"" #name);                 \
        return CNuvViewPanel::name(p);  \
    }
    PROBE_LEVEL(OnLevelSetOnly)
    PROBE_LEVEL(OnLevelSetLow)
    PROBE_LEVEL(OnLevelSetNormal)
    PROBE_LEVEL(OnLevelSetHigh)
    PROBE_LEVEL(OnLevelResetBaseParam)
    PROBE_LEVEL(OnLevelReceiverTypeChanged)
    PROBE_LEVEL(OnLevelInitialize)
    PROBE_LEVEL(OnLevelSystemWakeup)
    PROBE_LEVEL(OnLevelSystemSuspend)
    PROBE_LEVEL(OnLevelRecordingIsPending)
    PROBE_LEVEL(OnLevelReloadContent)
    PROBE_LEVEL(OnLevelReceiverModeChanged)
    PROBE_LEVEL(OnLevelContentItemChanged)
    PROBE_LEVEL(OnLevelReceiverStandby)
    PROBE_LEVEL(OnLevelReceiverWakeUp)
#undef PROBE_LEVEL

    int OnContentItemChanged(LPCTSTR id, int mode) override
    {
        CString text;
        text.Format(u"OnContentItemChanged %s %d", id, mode);
        Say(text);
        return 1;
    }
    void OnStopRecord() override
    {
        if (GetRecordingStopCause() != RecordingStopEndedByItself) Say(u"OnStopRecord");
        else if (IsReceiverOnline() != 1) Say(u"OnStopRecord ended by itself, receiver offline");
        else Say(u"OnStopRecord ended by itself");
    }
    BOOL OnSystemTimeChanged() override
    {
        Say(u"OnSystemTimeChanged");
        return CNuvViewPanel::OnSystemTimeChanged();
    }
    BOOL LoadContent() override
    {
        Say(u"LoadContent");
        return CNuvViewPanel::LoadContent();
    }
    void BeforeRelease() override
    {
        Say(u"BeforeRelease");
        CNuvViewPanel::BeforeRelease();
    }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnReload()
    {
        Say(u"reload asked");
        PluginReloadParams(SETBASEPARAM_LEVEL_RELOAD_CONTENT, FALSE);
        Say(u"reload answered");
    }

private:
    CPluginCtrl* m_pControl;
    int m_nId;
};

BEGIN_MESSAGE_MAP(CProbePanel, CNuvViewPanel)
ON_COMMAND(9001, OnReload)
END_MESSAGE_MAP()
}  // namespace

CView* CreatePluginPanel(CPluginCtrl* control) { return new CProbePanel(control); }
