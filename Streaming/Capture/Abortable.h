// Cancelling a consumer from outside: the player is handed one of these with its data reader.
#pragma once

#include <atomic>

#include "Afx.h"
#include "IAbortable.h"

class AFX_EXT_CLASS CAbortable : public CObject, public IAbortable {
    DECLARE_DYNAMIC(CAbortable)

public:
    CAbortable();
    ~CAbortable() override;

    // Marks the object aborted; -878: a plain CAbortable has nothing to stop.
    int Abort() override;
    bool IsAborted() override;

private:
    std::atomic<bool> m_bAborted{false};
};
