// Whether the PC may hibernate between planned recordings, kept as the registry archive
// szRegistryLocation below the application key.
#pragma once

#include "WinTypes.h"

class AFX_EXT_CLASS CHibernateSettings {
public:
    static const TCHAR szRegistryLocation[];

    // As CReceiverSettings: TRUE when read or nothing is stored; a damaged archive gives the
    // defaults and FALSE, a store that failed FALSE with the values unchanged.
    BOOL LoadSettings(LPCTSTR lpszPath = szRegistryLocation);
    BOOL SaveSettings(LPCTSTR lpszPath = szRegistryLocation);

    BOOL IsHibernateEnabled() const { return m_data.hibernate; }
    void SetHibernate(BOOL on) { m_data.hibernate = on; }
    BOOL IsForceHibernateShutDownEnabled() const { return m_data.forceShutDown; }
    void SetForceHibernateShutDown(BOOL on) { m_data.forceShutDown = on; }
    BOOL IsEnsureWakeupTimer() const { return m_data.ensureWakeup; }
    void SetEnsureWakeupTimers(BOOL on) { m_data.ensureWakeup = on; }

private:
    struct Data {
        BOOL hibernate = FALSE;
        BOOL forceShutDown = FALSE;
        BOOL ensureWakeup = TRUE;
    };
    Data m_data;
};
