/*
 * Hands out the kit's global manager pointer; ownership does not change.
 */
#include "CBGUserToolsManager.h"

CBCGPUserToolsManager* BGGetUserToolsManager() { return g_pUserToolsManager; }
