/*
 * Keeps the trace level mask as a versioned registry archive, the version first and the mask after
 * it; the load and save lambdas must keep to that same order.
 */
#include "TracivoSettings.h"

#include "SettingsArchive.h"

const TCHAR CTracivoSettings::szRegistryLocation[] = u"SETTINGS\\Trace";

namespace {
constexpr int kVersion = 1;
}

BOOL CTracivoSettings::LoadSettings(LPCTSTR lpszPath)
{
    return ComvaraLoadSettingsData(lpszPath, u"CTracivoSettings", m_data, [](CArchive& ar, Data& d) {
        ComvaraReadSettingsVersion(ar);
        ar >> d.traceLevel;
    });
}

BOOL CTracivoSettings::SaveSettings(LPCTSTR lpszPath)
{
    return ComvaraSaveSettingsArchive(lpszPath, u"CTracivoSettings",
                                      [this](CArchive& ar) { ar << kVersion << m_data.traceLevel; });
}
