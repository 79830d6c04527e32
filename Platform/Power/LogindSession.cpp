/*
 * Follows the PC's sleep through logind's PrepareForSleep signal and asks logind for suspend or
 * hibernate. Start subscribes and then takes the delay lock; the signal handler releases the lock
 * after the suspend callback and takes it again before the resume callback. The sleep requests and
 * CanHibernate work without Start, as they fetch the shared connection from SystemBus themselves.
 * The requests return before logind answers, whereas CanHibernate blocks for up to kCallTimeoutMs.
 */
#include "LogindSession.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>

#include "LogindInhibitor.h"
#include "SystemBus.h"
#include "Trace.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
// logind answers at once; a hung bus must not hold the UI thread.
constexpr int kCallTimeoutMs = 2000;
}  // namespace

CLogindSession::CLogindSession()
    : m_pDelay(std::make_unique<CLogindInhibitor>(u"sleep", u"QanvisNG HD", u"Saving the programs state before sleep",
                                                  u"delay"))
{
}

CLogindSession::~CLogindSession()
{
    if (m_bStarted) {
        SystemBus::Connection().disconnect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                                           SLOT(onPrepareForSleep(bool)));
    }
}

BOOL CLogindSession::Start()
{
    if (m_bStarted) return TRUE;
    QDBusConnection bus = SystemBus::Connection();
    if (!bus.isConnected() || !bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                                           SLOT(onPrepareForSleep(bool)))) {
        if (!m_bFailureTraced) {
            m_bFailureTraced = TRUE;
            CTRACE(CTRACE_LEVEL_FAILURE,
                   u"CLogindSession::Start: no system bus, suspend and resume are not followed...");
        }
        return FALSE;
    }
    m_bStarted = TRUE;
    // The result does not change Start's answer: without the lock the signals still arrive, but
    // logind does not wait for the suspend sequence.
    m_pDelay->Acquire();
    return TRUE;
}

BOOL CLogindSession::IsDelayHeld() const { return m_pDelay->IsHeld(); }

// The callback has to finish its work before it returns, because the release that follows lets the
// PC sleep. logind also limits how long it honours a delay lock.
void CLogindSession::onPrepareForSleep(bool bStart)
{
    if (bStart) {
        if (OnPrepareSuspend) OnPrepareSuspend();
        // The sequence is done: logind may go on.
        m_pDelay->Release();
    } else {
        // Taken before OnResume, so a new sleep that begins during the resume work is delayed too.
        m_pDelay->Acquire();
        if (OnResume) OnResume();
    }
}

BOOL CLogindSession::CallSleep(const char* method)
{
    QDBusConnection bus = SystemBus::Connection();
    if (!bus.isConnected()) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CLogindSession::%s: no system bus...", method);
        return FALSE;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QString::fromLatin1(method));
    call << false;
    // The answer comes after the sleep has begun: the UI thread does not wait for it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 30000), this);
    // The handler runs after this call has returned, so it captures a copy of the name, not the
    // pointer.
    const std::string name = method;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [name](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<> reply = *w;
        if (reply.isError())
            CTRACE(CTRACE_LEVEL_FAILURE, "CLogindSession::%s: refused (%s)...", name.c_str(),
                   reply.error().message().toUtf8().constData());
        w->deleteLater();
    });
    return TRUE;
}

BOOL CLogindSession::Suspend() { return CallSleep("Suspend"); }
BOOL CLogindSession::Hibernate() { return CallSleep("Hibernate"); }

BOOL CLogindSession::CanHibernate(BOOL bRefresh)
{
    if (m_nCanHibernate >= 0 && !bRefresh) return m_nCanHibernate;
    QDBusConnection bus = SystemBus::Connection();
    // Stored before the bus check, so a missing bus is remembered as "no" until bRefresh asks
    // again.
    m_nCanHibernate = 0;
    if (!bus.isConnected()) return FALSE;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("CanHibernate"));
    QDBusReply<QString> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    // Answers other than "yes", such as "challenge", count as no.
    m_nCanHibernate = reply.isValid() && reply.value() == QStringLiteral("yes") ? 1 : 0;
    return m_nCanHibernate;
}
