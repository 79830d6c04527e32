/*
 * Inhibits the desktop's screen saver from construction to destruction: the constructor sends
 * Inhibit and keeps the cookie of the answer, and the destructor hands it back with UnInhibit if
 * the first call succeeded.
 */
#include "ScreenSaverInhibit.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <atomic>

#include "Trace.h"

namespace {
std::atomic<bool> g_failureTraced{false};
QDBusMessage Call(const char* method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), QString::fromLatin1(method));
}
}  // namespace

CScreenSaverDisable::CScreenSaverDisable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage reply;
    if (bus.isConnected()) {
        QDBusMessage call = Call("Inhibit");
        call << QStringLiteral("QanvisNG HD") << QStringLiteral("Live TV");
        reply = bus.call(call, QDBus::Block, 2000);
    }
    // Without a bus the reply is still default-constructed, which is not a ReplyMessage, so that
    // case also ends in the failure branch.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        m_nCookie = reply.arguments().at(0).toUInt();
        m_bInhibited = TRUE;
    } else if (!g_failureTraced.exchange(true)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CScreenSaverDisable: no screen-saver service, the screen saver stays on...");
    }
}

CScreenSaverDisable::~CScreenSaverDisable()
{
    if (!m_bInhibited) return;
    QDBusMessage call = Call("UnInhibit");
    call << m_nCookie;
    // NoBlock: the destructor does not wait for an answer.
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}
