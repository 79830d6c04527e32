/*
 * Passes sleep requests and the hibernation query on to the logind session, and records the wake
 * timer wish without acting on it.
 */
#include "HibernateShutdown.h"

#include "Trace.h"

BOOL CHibernateShutdown::IsHibernateAvail() { return m_Session.CanHibernate(); }

BOOL CHibernateShutdown::SuspendState(BOOL bHibernate, BOOL, BOOL)
{
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CHibernateShutdown::SuspendState: %s...", bHibernate ? u"hibernate" : u"suspend");
    return bHibernate ? m_Session.Hibernate() : m_Session.Suspend();
}

BOOL CHibernateShutdown::ForceWakeTimersEnabled()
{
    m_bForceWakeTimers = TRUE;
    // The failure is traced once per object, however often the wish is repeated.
    if (!m_bWakeTimersTraced) {
        m_bWakeTimersTraced = TRUE;
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CHibernateShutdown::ForceWakeTimersEnabled: forcing wake timers needs privileges, unavailable...");
    }
    return FALSE;
}
