// Portalix: the plug-in shell's constants for Portalix; the panel is CPortalixPanel.
#include "PluginShell.h"

namespace {
// nSubMenu, tab, group, text, command (= icon), nMenuItem
const PluginButtonDef kButtons[] = {
    {0, 6954, 6955, 6952, 6950, 0},
    {0, 6951, 6952, 6953, 6950, 1},
    {0, 6951, 6952, 6956, 6956, 1},
};
}  // namespace

const PluginDefinition g_PluginDefinition = {
    u"Portalix",
    nullptr,
    u"PORTALIX.PortalixCtrl.1",
    u"PORTALIX.PortalixPropPage.1",
    {0x1FE3E47F, 0x7060, 0x42D0, {0xBB, 0x99, 0xCC, 0x8C, 0x44, 0xF9, 0xC5, 0x73}},
    u"PortalixLib",
    {0xBB4114C1, 0xBA48, 0x4D4D, {0x8A, 0xCC, 0x60, 0xDA, 0xD9, 0x69, 0x25, 0x60}},
    {0x889645FB, 0x4D1D, 0x4429, {0xBA, 0xEF, 0xC5, 0x41, 0xB9, 0xA2, 0x8E, 0x8E}},
    {0x93DFAE20, 0xB862, 0x4F5D, {0x9C, 0x6C, 0xB3, 0x7F, 0x5A, 0x20, 0xC0, 0x3C}},
    {0x032A760E, 0xB5FA, 0x4945, {0xAB, 0x62, 0xEB, 0x7A, 0x0C, 0x99, 0xBD, 0xFB}},
    6901,  // control type name
    6901,  // toolbox bitmap
    6900,  // page template
    6900,  // page caption
    6902,  // page type name
    PanelKindView,
    FALSE,  // invisible panel
    1,      // panel window id
    6950,   // panel command
    6952,   // title
    TRUE,   // title only when it loads
    6951,   // category
    6901,   // about dialog
    TRUE,   // size handler
    kButtons,
    static_cast<int>(sizeof(kButtons) / sizeof(kButtons[0])),
};
