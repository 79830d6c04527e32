/*
 * Stores the three hibernate switches as a versioned archive through the shared SettingsArchive
 * helpers.
 */
#include "HibernateSettings.h"

#include "SettingsArchive.h"

const TCHAR CHibernateSettings::szRegistryLocation[] = u"SETTINGS\\Hibernate";

namespace {
constexpr int kVersion = 1;
}

BOOL CHibernateSettings::LoadSettings(LPCTSTR lpszPath)
{
    return ComvaraLoadSettingsData(lpszPath, u"CHibernateSettings", m_data, [](CArchive& ar, Data& d) {
        ComvaraReadSettingsVersion(ar);
        // Same order as in SaveSettings: the archive holds bare values, so a swapped pair would be
        // read into the wrong switch unnoticed.
        ar >> d.hibernate >> d.forceShutDown >> d.ensureWakeup;
    });
}

BOOL CHibernateSettings::SaveSettings(LPCTSTR lpszPath)
{
    return ComvaraSaveSettingsArchive(lpszPath, u"CHibernateSettings", [this](CArchive& ar) {
        ar << kVersion << m_data.hibernate << m_data.forceShutDown << m_data.ensureWakeup;
    });
}
