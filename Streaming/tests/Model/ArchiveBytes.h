// Helpers of the data-model tests: archive bytes built by hand, and objects stored to or loaded
// from such bytes through a memory file.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Afx.h"
#include "ArchiveTestUtil.h"

namespace ArchiveBytes {

using ::Bytes;

// Appends the archive forms field by field, written out independently of CArchive.
struct Builder {
    Bytes b;
    Builder& Int(int v)
    {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(static_cast<unsigned>(v) >> (8 * i)));
        return *this;
    }
    Builder& Double(double d)
    {
        BYTE raw[8];
        std::memcpy(raw, &d, 8);
        b.insert(b.end(), raw, raw + 8);
        return *this;
    }
    // The Unicode string form for texts below 255 code units.
    Builder& Text(const std::u16string& s)
    {
        b.insert(b.end(), {0xFF, 0xFE, 0xFF, static_cast<BYTE>(s.size())});
        for (char16_t c : s) {
            b.push_back(static_cast<BYTE>(c & 0xFF));
            b.push_back(static_cast<BYTE>(c >> 8));
        }
        return *this;
    }
};

// What Serialize writes for the object.
inline Bytes Store(CObject& object)
{
    return StoreBytes([&](CArchive& ar) { object.Serialize(ar); });
}

// Serialize loading from the bytes; exceptions pass to the caller.
inline void Load(CObject& object, const Bytes& bytes)
{
    LoadBytes(bytes, [&](CArchive& ar) { object.Serialize(ar); });
}

inline std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += (i % 16) ? ' ' : '\n';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

}  // namespace ArchiveBytes
