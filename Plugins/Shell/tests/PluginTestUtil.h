// Loading the plug-ins as a host does, and reading their replies.
#pragma once

#include <string>
#include <vector>

#include "ComModuleLoader.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "PluginAPI.h"

inline std::string PluginPath(const std::string& name) { return std::string(QANVIS_PLUGIN_DIR) + "/" + name + ".so"; }

inline IPluginAPI* LoadPlugin(const std::string& path)
{
    void* object = nullptr;
    CString file(path.c_str());
    if (FAILED(CComModuleLoader::CreateObject(file, IID_IPluginAPI, IID_IPluginAPI, &object))) return nullptr;
    return static_cast<IPluginAPI*>(object);
}

// The GetPanel parameters: parent window and a base-parameter block of `size` bytes whose two
// registry-base strings are given.
inline SAFEARRAY* PanelParams(uintptr_t parent, DWORD size, const char16_t* base1 = u"SOFTWARE\\Test",
                              const char16_t* base2 = u"SETTINGS")
{
    SAFEARRAY* sa = nullptr;
    CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(reinterpret_cast<HWND>(parent)));
    std::vector<BYTE> block(size, 0);
    auto put = [&block](size_t offset, const char16_t* text) {
        for (size_t i = 0; text[i] && offset + 2 * i + 1 < block.size(); ++i) {
            block[offset + 2 * i] = static_cast<BYTE>(text[i] & 0xFF);
            block[offset + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
        }
    };
    put(BASEPARAM_REGISTRY_BASE1, base1);
    put(BASEPARAM_REGISTRY_BASE2, base2);
    CCoreTools::AddBufferParamToSafeArray(&sa, block.data(), size);
    return sa;
}

inline std::vector<BYTE> BufferAt(SAFEARRAY** sa, LONG index)
{
    DWORD size = 0;
    if (!CCoreTools::GetBufferParamSizeFromSafeArray(sa, index, size)) return {};
    std::vector<BYTE> out(size);
    CCoreTools::GetBufferParamFromSafeArray(sa, index, out.data(), size, TRUE, FALSE);
    return out;
}

// The title part of a ribbon text (before its line break).
inline std::u16string TitleOf(const CString& text)
{
    std::u16string s(text.GetString(), static_cast<size_t>(text.GetLength()));
    return s.substr(0, s.find(u'\n'));
}
