#include "LogindInhibitor.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

#include "SystemBus.h"
#include "Trace.h"

namespace {
QString Q(const CString& s) { return QString::fromUtf16(s.GetString()); }
}  // namespace

CLogindInhibitor::CLogindInhibitor(LPCTSTR lpszWhat, LPCTSTR lpszWho, LPCTSTR lpszWhy, LPCTSTR lpszMode)
    : m_strWhat(lpszWhat), m_strWho(lpszWho), m_strWhy(lpszWhy), m_strMode(lpszMode)
{
}

CLogindInhibitor::~CLogindInhibitor() { Release(); }

BOOL CLogindInhibitor::Acquire()
{
    if (m_fd >= 0) return TRUE;
    QDBusConnection bus = SystemBus::Connection();
    QString error;
    if (!bus.isConnected()) {
        error = QStringLiteral("no system bus");
    } else {
        QDBusInterface logind(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), bus);
        QDBusReply<QDBusUnixFileDescriptor> reply =
            logind.call(QStringLiteral("Inhibit"), Q(m_strWhat), Q(m_strWho), Q(m_strWhy), Q(m_strMode));
        if (reply.isValid() && reply.value().isValid()) {
            // The reply's descriptor closes with it: keep a copy of our own.
            m_fd = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
            if (m_fd >= 0) {
                m_bFailureTraced = FALSE;
                return TRUE;
            }
            error = QStringLiteral("no descriptor");
        } else {
            error = reply.error().message();
        }
    }
    if (!m_bFailureTraced) {
        m_bFailureTraced = TRUE;
        CTRACE(CTRACE_LEVEL_FAILURE, "CLogindInhibitor::Acquire: no \"%s\" inhibitor (%s), the feature is off...",
               Q(m_strWhat).toUtf8().constData(), error.toUtf8().constData());
    }
    return FALSE;
}

void CLogindInhibitor::Release()
{
    if (m_fd < 0) return;
    close(m_fd);
    m_fd = -1;
}
