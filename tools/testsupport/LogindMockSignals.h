// What the power tests need of the logind mock beyond DbusMockLogind: logind's PrepareForSleep
// signal, the number of inhibitors of one kind, the call log as one text, and a changed answer of
// CanHibernate.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantList>

#include <string>

#include "DbusMockLogind.h"
#include "SystemBus.h"

namespace LogindMock {
inline QDBusMessage MockCall(const char* method)
{
    return QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                          "org.freedesktop.DBus.Mock", method);
}

inline bool EmitPrepareForSleep(bool bStart)
{
    QDBusMessage call = MockCall("EmitSignal");
    call << QString("org.freedesktop.login1.Manager") << QString("PrepareForSleep") << QString("b")
         << QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(bStart))});
    return SystemBus::Connection().call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
}

// logind's CanHibernate answers this from now on.
inline bool SetCanHibernate(const std::string& answer)
{
    QDBusMessage call = MockCall("AddMethod");
    call << QString("org.freedesktop.login1.Manager") << QString("CanHibernate") << QString("") << QString("s")
         << QString::fromStdString("ret = '" + answer + "'");
    return SystemBus::Connection().call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
}

// Inhibitors of this kind and mode held now; -1 when the mock does not answer.
inline int Count(const DbusMockLogind& mock, const std::string& what, const std::string& mode)
{
    const auto list = mock.Inhibitors();
    if (!list) return -1;
    int n = 0;
    for (const std::string& s : *list) {
        const size_t first = s.find('|'), last = s.rfind('|');
        if (first != std::string::npos && s.substr(0, first) == what && s.substr(last + 1) == mode) ++n;
    }
    return n;
}

inline std::string CallLogText(const DbusMockLogind& mock)
{
    std::string text;
    for (const std::string& line : mock.CallLog()) text += line + "\n";
    return text;
}
}  // namespace LogindMock
