// Archive bytes written by hand, as MFC lays them out, for the fixtures of the settings tests.
#pragma once

#include <string>
#include <vector>

#include "Profile.h"
#include "RegFile.h"

struct ArchiveBytes {
    std::vector<BYTE> bytes;

    ArchiveBytes& Int(int v)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(static_cast<unsigned>(v) >> (8 * i)));
        return *this;
    }
    // FF FE FF, the length in characters (one byte below 255), then UTF-16LE.
    ArchiveBytes& Text(const std::u16string& s)
    {
        bytes.insert(bytes.end(), {0xFF, 0xFE, 0xFF});
        if (s.size() < 0xFF) {
            bytes.push_back(static_cast<BYTE>(s.size()));
        } else {
            bytes.push_back(0xFF);
            bytes.push_back(static_cast<BYTE>(s.size()));
            bytes.push_back(static_cast<BYTE>(s.size() >> 8));
        }
        for (char16_t c : s) {
            bytes.push_back(static_cast<BYTE>(c));
            bytes.push_back(static_cast<BYTE>(c >> 8));
        }
        return *this;
    }
    ArchiveBytes& Raw(std::initializer_list<BYTE> b)
    {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    ArchiveBytes& Cut(size_t n)
    {
        bytes.resize(n);
        return *this;
    }
};

// The registry value behind an archive path "SECTION\Entry" of the application key.
inline bool PutArchive(const char16_t* section, const char16_t* entry, const std::vector<BYTE>& bytes)
{
    return AfxWriteProfileBinary(section, entry, const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
}

inline std::vector<BYTE> GetArchive(const char16_t* section, const char16_t* entry)
{
    BYTE* data = nullptr;
    UINT size = 0;
    std::vector<BYTE> out;
    if (AfxGetProfileBinary(section, entry, &data, &size)) out.assign(data, data + size);
    delete[] data;
    return out;
}
