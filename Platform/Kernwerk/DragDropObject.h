// CDragDropObject: the base of data-model objects that travel between windows by drag and drop.
// A dragged object is packed as an object archive (class name, schema, its Serialize form) behind
// a small header; the drop side rebuilds it from the block.
#pragma once

#include <vector>

#include "Object.h"
#include "WinTypes.h"

class AFX_EXT_CLASS CDragDropObject : public CObject {
    DECLARE_DYNAMIC(CDragDropObject)
public:
    // The drag data of an object: "KWDD", the DWORD length of the archive, the archive. Empty when
    // the object is null or its class cannot be archived.
    static std::vector<BYTE> SerializeDragAndDrop(const CObject* pObject);

    // Rebuilds the object from drag data in a global memory block (GlobalAlloc) laid out as
    // SerializeDragAndDrop makes it; nothing beyond the block's size is read, and a handle that is
    // no block is refused. With bDragDropOnly only classes derived from
    // CDragDropObject are created. The caller deletes the result; NULL (traced) for anything that
    // is not such data.
    static CObject* DeserializeDragAndDrop(HGLOBAL hData, BOOL bDragDropOnly);
    // The same over a block of known size.
    static CObject* DeserializeDragAndDrop(const BYTE* data, size_t size, BOOL bDragDropOnly);

protected:
    CDragDropObject() = default;
    CDragDropObject(const CDragDropObject&) = default;
    CDragDropObject& operator=(const CDragDropObject&) = default;
};
