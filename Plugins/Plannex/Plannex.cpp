// Plannex: the plug-in shell's constants for Plannex; the panel is CPlannexPanel.
#include "PluginShell.h"

namespace {
// nSubMenu, tab, group, text, command (= icon), nMenuItem
const PluginButtonDef kButtons[] = {
    {0, 4508, 4509, 4506, 4504, 0},
    {0, 4505, 4047, 4510, 4504, 1},
};
}  // namespace

const PluginDefinition g_PluginDefinition = {
    u"Plannex",
    u"Plannex startet....",
    u"PLANNEX.PlannexCtrl.1",
    u"PLANNEX.PlannexPropPage.1",
    {0xB1EC6E20, 0x25FA, 0x4472, {0xA8, 0xC9, 0x5E, 0xB4, 0x05, 0x12, 0xF5, 0xFC}},
    u"PlannexLib",
    {0x056450CB, 0x3117, 0x4026, {0x89, 0x0D, 0xCB, 0x02, 0xB9, 0xC9, 0xAB, 0x90}},
    {0x8CE2F1A8, 0x436D, 0x4E96, {0xAF, 0x4F, 0xD6, 0x5A, 0x2E, 0x7E, 0x8C, 0xFB}},
    {0x01884F01, 0x5C0E, 0x40F7, {0x8D, 0xB9, 0xC7, 0xDE, 0x60, 0x2E, 0x16, 0xA4}},
    {0x9A0A1A99, 0xEE4E, 0x4A22, {0xB3, 0x3C, 0x17, 0x25, 0x94, 0xCB, 0x34, 0x03}},
    4500,  // control type name
    4500,  // toolbox bitmap
    4503,  // page template
    4503,  // page caption
    4501,  // page type name
    PanelKindView,
    FALSE,  // invisible panel
    1,  // panel window id
    4504,  // panel command
    4510,  // title
    FALSE,  // title only when it loads
    4505,  // category
    4500,  // about dialog
    TRUE,  // size handler
    kButtons,
    static_cast<int>(sizeof(kButtons) / sizeof(kButtons[0])),
};
