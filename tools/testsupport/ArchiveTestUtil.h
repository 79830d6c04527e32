// Archives in memory for the tests: store into bytes, load from bytes.
#pragma once

#include <vector>

#include "Afx.h"

using Bytes = std::vector<BYTE>;

template <typename F> Bytes StoreBytes(F&& f)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        f(ar);
        ar.Close();
    }
    Bytes out(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    if (!out.empty()) file.Read(out.data(), static_cast<UINT>(out.size()));
    return out;
}

template <typename F> void LoadBytes(const Bytes& b, F&& f)
{
    Bytes copy(b);
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    CArchive ar(&file, CArchive::load);
    f(ar);
}

// The archive exception's cause, or -1 when none was raised.
template <typename F> int ArchiveCause(F&& f)
{
    try {
        f();
    } catch (CArchiveException* e) {
        int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}
