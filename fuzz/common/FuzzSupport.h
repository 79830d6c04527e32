// What the fuzz targets share: input bytes as text, and archives over input bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Afx.h"

namespace fuzz {

// Ends the run with the text when an invariant does not hold, so the fuzzer keeps the input.
inline void Check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The bytes as UTF-8 text (invalid bytes read as Windows-1252, as replies are decoded).
inline CString Text(const uint8_t* data, size_t size)
{
    return CString(TextConv::Decode(reinterpret_cast<const char*>(data), size, CP_UTF8));
}

// Takes the first byte as a selector; the rest stays in data/size.
inline uint8_t TakeByte(const uint8_t*& data, size_t& size)
{
    if (!size) return 0;
    --size;
    return *data++;
}

// Runs the load over an archive of the bytes. An archive or file exception is the clean outcome
// of broken input; anything else escapes and counts as a fault.
template <typename F> void LoadArchive(const uint8_t* data, size_t size, F&& load)
{
    std::vector<BYTE> copy(data, data + size);
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    try {
        CArchive ar(&file, CArchive::load);
        load(ar);
    } catch (CArchiveException* e) {
        e->Delete();
    } catch (CFileException* e) {
        e->Delete();
    }
}

// The bytes an object's store writes (seed making and round trips).
template <typename F> std::vector<BYTE> StoreArchive(F&& store)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        store(ar);
        ar.Close();
    }
    std::vector<BYTE> out(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    if (!out.empty()) file.Read(out.data(), static_cast<UINT>(out.size()));
    return out;
}

}  // namespace fuzz
