// CHibernateShutdown: puts the PC to sleep or into hibernation through logind, answers whether
// hibernation is possible, and keeps the wish for forced wake-up timers. The session is followed
// from Start() on (the main window's power events come from it).
#pragma once

#include "LogindSession.h"
#include "WinTypes.h"

class AFX_EXT_CLASS CHibernateShutdown {
public:
    CHibernateShutdown() = default;
    CHibernateShutdown(const CHibernateShutdown&) = delete;
    CHibernateShutdown& operator=(const CHibernateShutdown&) = delete;

    CLogindSession& GetSession() { return m_Session; }

    // Whether the PC may hibernate (logind's CanHibernate, asked once).
    BOOL IsHibernateAvail();
    // Hibernates (bHibernate) or suspends the PC. logind decides on its own what blocks the sleep,
    // so bForce and bDisableWakeEvent change nothing here. FALSE when logind could not be asked.
    BOOL SuspendState(BOOL bHibernate, BOOL bForce, BOOL bDisableWakeEvent);
    // Wake timers are the system's to arm; forcing them needs privileges the program does not have,
    // so the wish is kept and traced as unavailable.
    BOOL ForceWakeTimersEnabled();
    void ResetForceWakeTimersEnabled() { m_bForceWakeTimers = FALSE; }
    BOOL IsForceWakeTimersEnabled() const { return m_bForceWakeTimers; }

private:
    CLogindSession m_Session;
    BOOL m_bForceWakeTimers = FALSE;
    BOOL m_bWakeTimersTraced = FALSE;
};
