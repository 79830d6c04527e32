// Drawing objects behind GDI handles (bitmaps now). A handle is the object's address, checked
// against the live objects before use, so a stale or foreign handle is refused, not followed.
#pragma once

#include "WinTypes.h"

typedef void* HGDIOBJ;

class AFX_EXT_CLASS GdiObject {
public:
    virtual ~GdiObject();
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    HGDIOBJ Handle() const { return m_handle; }
    // The live object behind a handle, or nullptr.
    static GdiObject* FromHandle(HGDIOBJ h);
    // Fills the object's description (GetObject); returns the bytes written, or the size needed
    // when `out` is null; 0 when the buffer is too small.
    virtual int Describe(int size, void* out) const = 0;

    // Device contexts that have the object selected; a selected object is not deleted.
    int m_selectCount = 0;

protected:
    GdiObject();

private:
    const HGDIOBJ m_handle;  // an id of the handle table
};

// Frees the object; FALSE for an unknown handle or an object still selected into a DC.
AFX_EXT_CLASS BOOL DeleteObject(HGDIOBJ h);
// The object's description (BITMAP for a bitmap); see GdiObject::Describe.
AFX_EXT_CLASS int GetObjectW(HGDIOBJ h, int size, LPVOID out);
inline int GetObject(HGDIOBJ h, int size, LPVOID out) { return GetObjectW(h, size, out); }
