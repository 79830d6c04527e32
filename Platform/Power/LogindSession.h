// CLogindSession: the PC's sleep through logind. While it runs it holds a "sleep" delay inhibitor,
// so that logind's PrepareForSleep(true) lets the program finish its suspend sequence before the
// PC sleeps; PrepareForSleep(false) is the wake-up. Suspend and Hibernate ask logind to sleep;
// CanHibernate asks whether it may. Without a system bus or logind everything is off (one trace)
// and the requests answer FALSE.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "WinTypes.h"

class CLogindInhibitor;

class AFX_EXT_CLASS CLogindSession : public QObject {
    Q_OBJECT
public:
    CLogindSession();
    ~CLogindSession() override;

    // Called on the thread that owns the object: the PC is about to sleep (the delay lock is let go
    // after the call returns), and the PC woke up.
    std::function<void()> OnPrepareSuspend;
    std::function<void()> OnResume;

    // Listens for PrepareForSleep and takes the delay lock; FALSE when there is no logind.
    BOOL Start();
    BOOL IsStarted() const { return m_bStarted; }
    // Asks logind to suspend or hibernate (not interactive); FALSE when it could not be asked. The
    // answer comes later; a refusal is traced.
    BOOL Suspend();
    BOOL Hibernate();
    // logind's CanHibernate is "yes" (asked once; bRefresh asks again). FALSE without logind.
    BOOL CanHibernate(BOOL bRefresh = FALSE);
    // Whether the delay lock is held now.
    BOOL IsDelayHeld() const;

private Q_SLOTS:
    void onPrepareForSleep(bool bStart);

private:
    BOOL CallSleep(const char* method);

    std::unique_ptr<CLogindInhibitor> m_pDelay;
    BOOL m_bStarted = FALSE;
    BOOL m_bFailureTraced = FALSE;
    int m_nCanHibernate = -1;  // -1: not asked yet
};
