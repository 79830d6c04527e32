// Taparo: the plug-in shell's constants for Taparo; the panel is CNuvFormViewAufnahme.
#include "PluginShell.h"

namespace {
// nSubMenu, tab, group, text, command (= icon), nMenuItem
const PluginButtonDef kButtons[] = {
    {1, 4040, 4041, 4004, 4019, 0},
    {0, 4005, 4156, 4004, 4019, 1},
    {0, 4005, 4156, 4043, 4043, 1},
    {0, 4005, 4156, 4097, 4097, 1},
    {0, 4005, 4156, 4044, 4044, 1},
    {0, 4005, 4156, 4045, 4045, 1},
    {0, 4005, 4156, 4046, 4046, 1},
    {0, 4005, 4156, 4024, 4024, 1},
    {0, 4005, 4156, 4127, 4127, 1},
    {0, 4005, 4156, 4141, 4141, 1},
    {0, 4005, 4156, 4128, 4128, 1},
};
}  // namespace

const PluginDefinition g_PluginDefinition = {
    u"Taparo",
    nullptr,
    u"TAPARO.TaparoCtrl.1",
    u"TAPARO.TaparoPropPage.1",
    {0xFE14195F, 0x7648, 0x4230, {0x91, 0x48, 0xC1, 0xA0, 0xB3, 0xE8, 0xB5, 0xC9}},
    u"TaparoLib",
    {0xDBFA6F8E, 0x80A2, 0x4F43, {0xA2, 0x4F, 0x2C, 0xA5, 0x62, 0xDF, 0x66, 0x85}},
    {0x2A9B9791, 0x5D7B, 0x4017, {0xBA, 0x19, 0x55, 0x14, 0x9D, 0x15, 0xA3, 0xA3}},
    {0xD6625AF4, 0xCF86, 0x4FD0, {0x8E, 0x15, 0x4A, 0x71, 0x99, 0xAB, 0xB6, 0x28}},
    {0x71960085, 0xE993, 0x41DA, {0xB2, 0xD5, 0x00, 0x58, 0xED, 0x14, 0x65, 0x5E}},
    4014,  // control type name
    4014,  // toolbox bitmap
    4015,  // page template
    4015,  // page caption
    4002,  // page type name
    PanelKindForm,
    FALSE,  // invisible panel
    4014,  // panel window id
    4019,  // panel command
    4004,  // title
    FALSE,  // title only when it loads
    4005,  // category
    4000,  // about dialog
    TRUE,  // size handler
    kButtons,
    static_cast<int>(sizeof(kButtons) / sizeof(kButtons[0])),
};
