// The kit's frame implementation, opened to the library.
#pragma once

#include "BCGKit.h"

// Adds no data members to the kit's frame implementation; both accessors only recast the object
// they are given, with no copy and no run-time check.
class AFX_EXT_CLASS CBGFrameImpl : public CBCGPFrameImpl {
public:
    explicit CBGFrameImpl(CFrameWnd* pFrame) : CBCGPFrameImpl(pFrame) {}
    ~CBGFrameImpl() override = default;

    static CBGFrameImpl& GetFarmeImpl(CBCGPFrameImpl& impl) { return static_cast<CBGFrameImpl&>(impl); }
    static CBGFrameImpl* GetFrameImpl(CBCGPFrameImpl* pImpl) { return static_cast<CBGFrameImpl*>(pImpl); }

    friend class CBGClassicMiniFrameWnd;
};
