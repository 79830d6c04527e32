// Extrano: the plug-in shell with Extrano's constants. Its panel is the empty panel until the
// panel itself is built.
#include "PluginShell.h"

namespace {
// nSubMenu, tab, group, text, command (= icon), nMenuItem
const PluginButtonDef kButtons[] = {
    {0, 6954, 6955, 10201, 10201, 0},
    {0, 10202, 6955, 10201, 10201, 1},
};
}  // namespace

const PluginDefinition g_PluginDefinition = {
    u"Extrano",
    nullptr,
    u"MFCACTIVEXCONTRO.ExtranoCtrl.1",
    u"MFCACTIVEXCONT.ExtranoPropPage.1",
    {0x89BC3BBB, 0x33CE, 0x4CAC, {0xAC, 0x74, 0x9A, 0xB8, 0xC5, 0x41, 0x97, 0x22}},
    u"ExtranoLib",
    {0xD7561A87, 0xB6EB, 0x4C91, {0x95, 0x2C, 0xB9, 0x17, 0x02, 0xB7, 0xEE, 0x34}},
    {0xD15BE6D1, 0xA14F, 0x4D85, {0x9A, 0xF9, 0x8C, 0x43, 0x73, 0xE1, 0x6E, 0x12}},
    {0x3212899C, 0x2ECD, 0x4761, {0x97, 0x3C, 0x3A, 0xAA, 0x65, 0xBB, 0x8B, 0x10}},
    {0xC08AD8DC, 0x9447, 0x4C29, {0x85, 0x88, 0x61, 0x90, 0x59, 0xD5, 0x85, 0x18}},
    10001,  // control type name
    10001,  // toolbox bitmap
    10200,  // page template
    10200,  // page caption
    10002,  // page type name
    PanelKindView,
    TRUE,  // invisible panel
    1,  // panel window id
    10003,  // panel command
    0,  // title
    FALSE,  // title only when it loads
    0,  // category
    10001,  // about dialog
    FALSE,  // size handler
    kButtons,
    static_cast<int>(sizeof(kButtons) / sizeof(kButtons[0])),
};
