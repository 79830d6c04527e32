#include "ScreenSaverInhibit.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusReply>

#include "Trace.h"

namespace {

constexpr char kService[] = "org.freedesktop.ScreenSaver";
constexpr char kPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kInterface[] = "org.freedesktop.ScreenSaver";
// A call to the desktop never holds the caller longer than this.
constexpr int kCallTimeoutMs = 2000;

QString ToQ(LPCTSTR s) { return s ? QString::fromUtf16(s) : QString(); }

}  // namespace

CScreenSaverDisable::~CScreenSaverDisable() { Release(); }

BOOL CScreenSaverDisable::Inhibit(LPCTSTR lpszApp, LPCTSTR lpszReason)
{
    if (m_bInhibited) return TRUE;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        CTRACE(CTRACE_LEVEL_WARNING, u"CScreenSaverDisable::Inhibit: no session bus, screen saver left alone");
        return FALSE;
    }
    QDBusInterface saver(kService, kPath, kInterface, bus);
    if (!saver.isValid()) {
        CTRACE(CTRACE_LEVEL_WARNING, u"CScreenSaverDisable::Inhibit: no screen saver service");
        return FALSE;
    }
    saver.setTimeout(kCallTimeoutMs);
    const QDBusReply<unsigned int> reply = saver.call(QStringLiteral("Inhibit"), ToQ(lpszApp), ToQ(lpszReason));
    if (!reply.isValid()) {
        CTRACE(CTRACE_LEVEL_WARNING, u"CScreenSaverDisable::Inhibit: refused (%s)",
               reinterpret_cast<LPCTSTR>(reply.error().message().utf16()));
        return FALSE;
    }
    m_nCookie = reply.value();
    m_bInhibited = TRUE;
    return TRUE;
}

BOOL CScreenSaverDisable::Release()
{
    if (!m_bInhibited) return TRUE;
    m_bInhibited = FALSE;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return FALSE;
    QDBusInterface saver(kService, kPath, kInterface, bus);
    if (!saver.isValid()) return FALSE;
    saver.setTimeout(kCallTimeoutMs);
    const QDBusMessage answer = saver.call(QStringLiteral("UnInhibit"), m_nCookie);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        CTRACE(CTRACE_LEVEL_WARNING, u"CScreenSaverDisable::Release: refused (%s)",
               reinterpret_cast<LPCTSTR>(answer.errorMessage().utf16()));
        return FALSE;
    }
    return TRUE;
}
