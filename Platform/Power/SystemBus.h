// The system bus as this process reaches it: DBUS_SYSTEM_BUS_ADDRESS when set (tests point it at a
// bus of their own), else the machine's. One connection per address, made again when it broke.
#pragma once

#include <QDBusConnection>

namespace SystemBus {
// The connection; check isConnected() before use.
QDBusConnection Connection();
}  // namespace SystemBus
