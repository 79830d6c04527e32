/*
 * Packs a serializable object into a byte block and rebuilds an object from one. The block is four
 * tag bytes, a DWORD length and the archive, so a 100-byte archive makes 108 bytes. Both
 * directions run the archive over a memory file, and archive exceptions are traced and turned into
 * an empty vector or null. The handle overload only finds the block's size and passes on to the
 * pointer overload, which checks the header.
 */
#include "DragDropObject.h"

#include <cstring>

#include "Archive.h"
#include "GlobalMemory.h"
#include "MemFile.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CDragDropObject, CObject)

namespace {

const BYTE kMagic[4] = {'K', 'W', 'D', 'D'};
constexpr size_t kHeader = 8;
// More than any data-model object archives to; guards against reading a foreign block's garbage.
constexpr DWORD kMaxArchive = 16u << 20;

}  // namespace

std::vector<BYTE> CDragDropObject::SerializeDragAndDrop(const CObject* pObject)
{
    std::vector<BYTE> out;
    if (!pObject || !pObject->IsSerializable()) return out;
    try {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ar.WriteObject(pObject);
            // Close flushes the archive's buffer into the file; without it GetLength below could
            // miss the last bytes.
            ar.Close();
        }
        const ULONGLONG n = file.GetLength();
        if (n > kMaxArchive) {
            CTRACE(CTRACE_LEVEL_FAILURE, "CDragDropObject::SerializeDragAndDrop: object too large (%I64u bytes)...", n);
            return out;
        }
        out.resize(kHeader + static_cast<size_t>(n));
        memcpy(out.data(), kMagic, 4);
        const DWORD len = static_cast<DWORD>(n);
        memcpy(out.data() + 4, &len, 4);
        // Storing left the file position at the end, so reading has to start over from the front.
        file.SeekToBegin();
        if (n && file.Read(out.data() + kHeader, len) != len) out.clear();
    } catch (CException* e) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CDragDropObject::SerializeDragAndDrop: %s", e->GetMessage());
        e->Delete();
        out.clear();
    }
    return out;
}

CObject* CDragDropObject::DeserializeDragAndDrop(HGLOBAL hData, BOOL bDragDropOnly)
{
    // The block's own size bounds what is read, whatever length it claims inside.
    const SIZE_T size = GlobalSize(hData);
    if (size == 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CDragDropObject::DeserializeDragAndDrop: no drag data...");
        return nullptr;
    }
    return DeserializeDragAndDrop(static_cast<const BYTE*>(hData), size, bDragDropOnly);
}

CObject* CDragDropObject::DeserializeDragAndDrop(const BYTE* data, size_t size, BOOL bDragDropOnly)
{
    if (!data || size < kHeader || memcmp(data, kMagic, 4) != 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CDragDropObject::DeserializeDragAndDrop: no drag data...");
        return nullptr;
    }
    DWORD len;
    memcpy(&len, data + 4, 4);
    // The size check above keeps size - kHeader from wrapping. A 20-byte block may claim at most
    // 12; bytes left over are accepted, since GlobalSize can exceed the size asked for.
    if (len > kMaxArchive || len > size - kHeader) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CDragDropObject::DeserializeDragAndDrop: bad length %u...", len);
        return nullptr;
    }
    try {
        // the archive only reads; the memory file never writes into the block
        CMemFile file(const_cast<BYTE*>(data + kHeader), len);
        CArchive ar(&file, CArchive::load);
        return ar.ReadObject(bDragDropOnly ? RUNTIME_CLASS(CDragDropObject) : nullptr);
    } catch (CException* e) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CDragDropObject::DeserializeDragAndDrop: %s", e->GetMessage());
        e->Delete();
    }
    return nullptr;
}
