// Schedix: the plug-in shell's constants for Schedix; the panel is CSchedixPanel.
#include "PluginShell.h"

namespace {
// nSubMenu, tab, group, text, command (= icon), nMenuItem
const PluginButtonDef kButtons[] = {
    {0, 4908, 4909, 4907, 4904, 0},
    {0, 4905, 4907, 4907, 4904, 1},
};
}  // namespace

const PluginDefinition g_PluginDefinition = {
    u"Schedix",
    u"Schedix startet....",
    u"SCHEDIX.SchedixCtrl.1",
    u"SCHEDIX.SchedixPropPage.1",
    {0x3D131189, 0x8A9C, 0x4E38, {0x9D, 0x9E, 0x00, 0x34, 0x82, 0x4F, 0x38, 0x50}},
    u"SchedixLib",
    {0x5B82E391, 0xCDFA, 0x4936, {0x8C, 0x61, 0x15, 0x4F, 0xE6, 0xDD, 0xB7, 0x5F}},
    {0x28CA14CA, 0x5A88, 0x4C60, {0xAE, 0xA3, 0x13, 0x28, 0x7F, 0xC8, 0xBC, 0x1E}},
    {0xC2AC3652, 0xFD19, 0x4445, {0xBD, 0x77, 0xE0, 0x2B, 0xE2, 0xC1, 0xBB, 0x43}},
    {0xCA746AAA, 0xD724, 0x4F77, {0x99, 0x11, 0x35, 0xD1, 0xE8, 0x59, 0xDD, 0xF8}},
    4901,  // control type name
    4901,  // toolbox bitmap
    4200,  // page template
    4220,  // page caption
    4902,  // page type name
    PanelKindView,
    FALSE,  // invisible panel
    1,  // panel window id
    4904,  // panel command
    4907,  // title
    FALSE,  // title only when it loads
    4905,  // category
    4901,  // about dialog
    TRUE,  // size handler
    kButtons,
    static_cast<int>(sizeof(kButtons) / sizeof(kButtons[0])),
};
