// Kamvat: the plug-in shell's constants for Kamvat; the panel is CMPCSFormPanel.
#include "PluginShell.h"

namespace {
// nSubMenu, tab, group, text, command (= icon), nMenuItem
const PluginButtonDef kButtons[] = {
    {0, 1201, 1202, 1204, 1231, 0},
    {0, 1208, 1204, 1204, 1231, 1},
    {0, 1208, 1204, 1256, 1256, 1},
};
}  // namespace

const PluginDefinition g_PluginDefinition = {
    u"Kamvat",
    u"Kamvat startet....",
    u"KAMVAT.KamvatCtrl.1",
    u"KAMVAT.KamvatPropPage.1",
    {0x49E3A4F9, 0x7F82, 0x42B9, {0xAF, 0x5B, 0x18, 0x97, 0x26, 0xAA, 0x82, 0x1D}},
    u"KamvatLib",
    {0xB0A9515F, 0xAF7B, 0x4934, {0xB1, 0x8D, 0xDF, 0xA2, 0xEE, 0x46, 0x4F, 0x83}},
    {0x8DE1D481, 0xC8C2, 0x4A6A, {0xA4, 0xD2, 0xCF, 0x8E, 0xE2, 0x49, 0x0C, 0x7E}},
    {0x1A9A4D8B, 0xFC63, 0x42C9, {0xB2, 0xE1, 0x81, 0xA7, 0x38, 0x0B, 0x1E, 0x6C}},
    {0x73E96A0F, 0xDDE6, 0x42A4, {0xAC, 0x3E, 0xE6, 0x3C, 0xF7, 0x27, 0xA7, 0xA5}},
    1200,  // control type name
    1202,  // toolbox bitmap
    1211,  // page template
    1210,  // page caption
    1203,  // page type name
    PanelKindForm,
    FALSE,  // invisible panel
    1209,   // panel window id
    1231,   // panel command
    1204,   // title
    FALSE,  // title only when it loads
    1208,   // category
    1201,   // about dialog
    TRUE,   // size handler
    kButtons,
    static_cast<int>(sizeof(kButtons) / sizeof(kButtons[0])),
};
