// The data-reader interface through which the player pulls its input. Self-contained on purpose: the
// player and every source that feeds it include only this header.
#pragma once

#include <cstdint>

namespace UMC {

typedef int32_t Status;

// Status codes of a reader call.
enum : int32_t {
    UMC_OK = 0,
    UMC_ERR_FAILED = -999,           // aborted or failed: the player stops reading
    UMC_ERR_NOT_ENOUGH_DATA = -996,  // not yet there: a later call may succeed
    UMC_ERR_NOT_IMPLEMENTED = -878,
};

// Parameters of Init; the readers of this suite read none.
struct DataReaderParams {
    virtual ~DataReaderParams() = default;
};

class IDataReader {
public:
    virtual ~IDataReader() = default;
};

class DataReader : public IDataReader {
public:
    // Type id of this interface for IsTypeOf.
    static constexpr int32_t kTypeId = 0x44524452;  // "DRDR"

    DataReader() = default;
    DataReader(const DataReader&) = delete;
    DataReader& operator=(const DataReader&) = delete;

    virtual Status Init(DataReaderParams* pParams) = 0;
    virtual Status Close() = 0;
    virtual Status Reset() = 0;
    // Reads exactly *len bytes.
    virtual Status ReadData(void* data, uint32_t* len) = 0;
    // Consumes count bytes (normally after CacheData).
    virtual Status MovePosition(uint64_t count) = 0;
    // Copies *len bytes that begin offset bytes after the read position, consuming nothing.
    virtual Status CacheData(void* data, uint32_t* len, int32_t offset) = 0;
    virtual uint64_t GetPosition() = 0;
    virtual uint64_t GetSize() = 0;
    virtual Status SetPosition(double position) = 0;

    virtual bool IsTypeOf(int32_t typeId) const { return typeId == kTypeId; }
    virtual bool IsClassNamed(const char* (*nameGetter)()) const
    {
        if (!nameGetter) return false;
        const char* a = nameGetter();
        const char* b = "DataReader";
        if (!a) return false;
        while (*a && *a == *b) ++a, ++b;
        return *a == *b;
    }

    ~DataReader() override = default;

    virtual Status ResetReadPosition() = 0;

    // ReadData with the requested length, repeated while the data is not there yet and the reader
    // is not stopped.
    virtual Status ReadDataComplete(void* data, uint32_t* len)
    {
        const uint32_t want = len ? *len : 0;
        Status s;
        do {
            if (len) *len = want;
            s = ReadData(data, len);
        } while (s == UMC_ERR_NOT_ENOUGH_DATA && !m_bStop);
        return s;
    }

    // Moves to an absolute position: forward by the difference, or from the start.
    virtual Status MoveToPosition(uint64_t position)
    {
        const uint64_t now = GetPosition();
        if (position >= now) return MovePosition(position - now);
        const Status s = ResetReadPosition();
        return s == UMC_OK ? MovePosition(position) : s;
    }

    void SetStop(bool bStop) { m_bStop = bStop; }

protected:
    void* m_pDataPointer = nullptr;
    void* m_pEODPointer = nullptr;
    bool m_bStop = false;
};

}  // namespace UMC
