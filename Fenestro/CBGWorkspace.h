// The kit's workspace, whose clean-up runs the kit's global clean-up.
#pragma once

#include "BCGKit.h"

class AFX_EXT_CLASS CBGWorkspace : public CBCGPWorkspace {
public:
    explicit CBGWorkspace(BOOL bResourceSmartUpdate = FALSE) : CBCGPWorkspace(bResourceSmartUpdate) {}
    BOOL CleanUp() override;
};
