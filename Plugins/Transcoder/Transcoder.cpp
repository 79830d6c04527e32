// Transcoder: the plug-in shell's constants for Transcoder; the panel is CTranscoderPanel.
#include "PluginShell.h"

namespace {
// nSubMenu, tab, group, text, command (= icon), nMenuItem
const PluginButtonDef kButtons[] = {
    {0, 6803, 6802, 6800, 6850, 0},
    {0, 6804, 6801, 6800, 6850, 1},
    {0, 6804, 6801, 6810, 6810, 1},
    {0, 6804, 6801, 6811, 6811, 1},
    {0, 6804, 6801, 6836, 6836, 1},
    {0, 6804, 6801, 6840, 6840, 1},
};
}  // namespace

const PluginDefinition g_PluginDefinition = {
    u"Transcoder",
    nullptr,
    u"TRANSCODER.TranscoderCtrl.1",
    u"TRANSCODER.TranscoderPropPage.1",
    {0x794FE4D6, 0x2CB8, 0x4FA4, {0xA8, 0x4E, 0x96, 0x3A, 0x21, 0x00, 0x8B, 0x00}},
    u"TranscoderLib",
    {0xE5063124, 0xC1EA, 0x4248, {0xA3, 0xC5, 0xA0, 0xA2, 0xA1, 0xF3, 0x9A, 0x4C}},
    {0x0D08B864, 0x95A8, 0x452B, {0xB0, 0x03, 0x2A, 0xE1, 0x5E, 0x7E, 0x7B, 0x7E}},
    {0x46EA3ECF, 0xE0BB, 0x4F2A, {0x97, 0x03, 0x4F, 0xB3, 0xC3, 0x6C, 0x33, 0xD1}},
    {0x742F8E2E, 0x401E, 0x4713, {0x8F, 0xAE, 0xB8, 0xF7, 0xA7, 0x42, 0x15, 0xA2}},
    6851,  // control type name
    6851,  // toolbox bitmap
    6853,  // page template
    6853,  // page caption
    6852,  // page type name
    PanelKindForm,
    FALSE,  // invisible panel
    6800,  // panel window id
    6850,  // panel command
    6801,  // title
    TRUE,  // title only when it loads
    6804,  // category
    0,  // about dialog
    TRUE,  // size handler
    kButtons,
    static_cast<int>(sizeof(kButtons) / sizeof(kButtons[0])),
};
