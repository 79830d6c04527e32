// The kit's floating mini frame, offered by the library unchanged.
#pragma once

#include "BCGKit.h"

class AFX_EXT_CLASS CBGMiniFrameWnd : public CBCGPMiniFrameWnd {
    DECLARE_SERIAL(CBGMiniFrameWnd)

public:
    CBGMiniFrameWnd();
    void Serialize(CArchive& ar) override;
};
