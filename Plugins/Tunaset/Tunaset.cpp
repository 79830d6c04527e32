// Tunaset: the plug-in shell's constants for Tunaset; the panel is CTunasetPanel.
#include "PluginShell.h"

namespace {
// nSubMenu, tab, group, text, command (= icon), nMenuItem
const PluginButtonDef kButtons[] = {
    {1, 1051, 1053, 1048, 1040, 0},
    {0, 1047, 1048, 1048, 1040, 1},
};
}  // namespace

const PluginDefinition g_PluginDefinition = {
    u"Tunaset",
    u"Tunaset startet....",
    u"TUNASET.TunasetCtrl.1",
    u"TUNASET.TunasetPropPage.1",
    {0xF6618266, 0x96F8, 0x4381, {0x83, 0x31, 0x47, 0x4D, 0xA1, 0x25, 0x7F, 0xE3}},
    u"TunasetLib",
    {0xF19E06A5, 0xDC74, 0x4571, {0x8C, 0x46, 0xD7, 0xAE, 0x59, 0x5E, 0x30, 0x0D}},
    {0x3C72D0A7, 0x98E6, 0x45D6, {0x84, 0xC9, 0xDE, 0x89, 0x77, 0x69, 0xBC, 0xC4}},
    {0x9C6AFC1C, 0x56A9, 0x4D77, {0x97, 0xDB, 0x90, 0x20, 0x42, 0x6D, 0x2E, 0xA9}},
    {0xBC55AD15, 0xF735, 0x45D0, {0x8A, 0x74, 0xDE, 0xD4, 0xBA, 0xC8, 0x0B, 0x96}},
    1042,  // control type name
    1045,  // toolbox bitmap
    1050,  // page template
    1049,  // page caption
    1046,  // page type name
    PanelKindForm,
    FALSE,  // invisible panel
    1041,  // panel window id
    1040,  // panel command
    1048,  // title
    FALSE,  // title only when it loads
    1047,  // category
    1043,  // about dialog
    TRUE,  // size handler
    kButtons,
    static_cast<int>(sizeof(kButtons) / sizeof(kButtons[0])),
};
