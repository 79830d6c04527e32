// Scoped switch of the current resource module: code that loads a string, image or dialog of a
// particular module holds one for that module over the load.
#pragma once

#include "Object.h"

class AFX_EXT_CLASS CBGLocalResource : public CObject {
    DECLARE_DYNAMIC(CBGLocalResource)

public:
    // Remembers nothing; the destructor changes nothing.
    CBGLocalResource();
    // Remembers the current resource module and, for a module that is not NULL, makes that one
    // current.
    explicit CBGLocalResource(HINSTANCE hResource);
    // Makes the remembered module current again.
    ~CBGLocalResource() override;

    CBGLocalResource(const CBGLocalResource&) = delete;
    CBGLocalResource& operator=(const CBGLocalResource&) = delete;

protected:
    HINSTANCE m_hOldResource;
    // The previous module is restored even when it was NULL (a thread that had chosen none and a
    // program without resources of its own): else the guard's module would stay current.
    BOOL m_bRestore;
};
