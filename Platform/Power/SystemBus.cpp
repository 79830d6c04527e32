/*
 * Hands out one named Qt connection per bus address, under a mutex so that two threads do not both
 * reconnect.
 */
#include "SystemBus.h"

#include <QMutex>
#include <QString>

#include <cstdlib>

namespace SystemBus {
QDBusConnection Connection()
{
    static QMutex lock;
    QMutexLocker guard(&lock);
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const QString address =
        env && *env ? QString::fromUtf8(env) : QStringLiteral("unix:path=/run/dbus/system_bus_socket");
    const QString name = QStringLiteral("qanvis-system:") + address;
    QDBusConnection bus(name);
    if (bus.isConnected()) return bus;
    // Frees the name first; connectToBus would otherwise return the broken connection registered
    // under it.
    QDBusConnection::disconnectFromBus(name);
    return QDBusConnection::connectToBus(address, name);
}
}  // namespace SystemBus
