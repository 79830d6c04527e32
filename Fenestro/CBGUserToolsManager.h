// The kit's user-tools manager, offered by the library unchanged.
#pragma once

#include "BCGKit.h"

class AFX_EXT_CLASS CBGUserToolsManager : public CBCGPUserToolsManager {
public:
    CBGUserToolsManager() = default;
    CBGUserToolsManager(UINT uiCmdToolsDummy, UINT uiCmdFirst, UINT uiCmdLast, CRuntimeClass* pToolRTC,
                        UINT uArgMenuID = 0, UINT uInitDirMenuID = 0)
        : CBCGPUserToolsManager(uiCmdToolsDummy, uiCmdFirst, uiCmdLast, pToolRTC, uArgMenuID, uInitDirMenuID)
    {
    }
    CBGUserToolsManager(const CBGUserToolsManager&) = default;
};

// The application's user-tools manager, NULL when it has none.
AFX_EXT_CLASS CBCGPUserToolsManager* BGGetUserToolsManager();
