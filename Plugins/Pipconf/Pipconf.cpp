// Pipconf: the plug-in shell's constants for Pipconf; the panel is CPipconfPanel.
#include "PluginShell.h"

namespace {
// nSubMenu, tab, group, text, command (= icon), nMenuItem
const PluginButtonDef kButtons[] = {
    {0, 837, 836, 833, 841, 0},
    {0, 834, 833, 833, 841, 1},
};
}  // namespace

const PluginDefinition g_PluginDefinition = {
    u"Pipconf",
    nullptr,
    u"PIPCONF.PipconfCtrl.1",
    u"PIPCONF.PipconfPropPage.1",
    {0x8574BA3C, 0x5758, 0x49AA, {0x90, 0x4D, 0xE2, 0x7E, 0x05, 0xF1, 0x54, 0x0E}},
    u"PipconfLib",
    {0x2FB70547, 0x6DCB, 0x4E49, {0x93, 0xD9, 0x70, 0xB4, 0x2E, 0x91, 0x4A, 0x34}},
    {0x6D6078E9, 0x12AA, 0x4491, {0x8B, 0x9E, 0xD5, 0xE3, 0xBB, 0x53, 0x13, 0x44}},
    {0x6468D860, 0x2F1A, 0x4743, {0x87, 0x2F, 0x37, 0x58, 0xFA, 0xA9, 0x46, 0x2D}},
    {0x6F1BEAB3, 0x091B, 0x4EA4, {0x95, 0x21, 0xD6, 0x96, 0xA2, 0xC1, 0xCA, 0x23}},
    830,  // control type name
    843,  // toolbox bitmap
    832,  // page template
    832,  // page caption
    831,  // page type name
    PanelKindForm,
    FALSE,  // invisible panel
    800,  // panel window id
    841,  // panel command
    833,  // title
    TRUE,  // title only when it loads
    834,  // category
    835,  // about dialog
    TRUE,  // size handler
    kButtons,
    static_cast<int>(sizeof(kButtons) / sizeof(kButtons[0])),
};
