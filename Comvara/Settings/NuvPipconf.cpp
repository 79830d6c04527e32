/*
 * Moves the player settings between m_data and a versioned registry archive through the shared
 * SettingsArchive helpers.
 */
#include "NuvPipconf.h"

#include "SettingsArchive.h"

const TCHAR CNuvPipconf::szRegistryLocation[] = u"SETTINGS\\MiniTV";

namespace {
constexpr int kVersion = 1;
}

BOOL CNuvPipconf::LoadSettings(LPCTSTR lpszPath)
{
    return ComvaraLoadSettingsData(lpszPath, u"CNuvPipconf", m_data, [](CArchive& ar, Data& d) {
        ComvaraReadSettingsVersion(ar);
        ar >> d.avSync >> d.deinterlaceMode >> d.colorFormat >> d.avSyncTimeout;
    });
}

BOOL CNuvPipconf::SaveSettings(LPCTSTR lpszPath)
{
    return ComvaraSaveSettingsArchive(lpszPath, u"CNuvPipconf", [this](CArchive& ar) {
        // The version goes first because LoadSettings takes it off before the fields, which follow
        // in the order it reads them.
        ar << kVersion << m_data.avSync << m_data.deinterlaceMode << m_data.colorFormat << m_data.avSyncTimeout;
    });
}
