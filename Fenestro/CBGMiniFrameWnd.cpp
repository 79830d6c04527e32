/*
 * Passes serialization of the kit's floating mini frame on to the kit.
 */
#include "CBGMiniFrameWnd.h"

#include "Archive.h"

IMPLEMENT_SERIAL(CBGMiniFrameWnd, CBCGPMiniFrameWnd, 0)

CBGMiniFrameWnd::CBGMiniFrameWnd() = default;

void CBGMiniFrameWnd::Serialize(CArchive& ar) { CBCGPMiniFrameWnd::Serialize(ar); }
