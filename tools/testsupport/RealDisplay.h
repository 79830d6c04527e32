// For tests that wait on a display server or a window manager: keys as a user presses them, and
// a wait for what the server or the window manager does. A run under a window manager with
// xdotool (QANVIS_TEST_XDOTOOL set) sends the keys through the X server, so they reach a window
// only when the window manager gave it the keyboard; other runs send key events to the focus
// widget.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstdlib>

#include "UiThread.h"

inline bool RealKeyboard() { return std::getenv("QANVIS_TEST_XDOTOOL") != nullptr; }

// Types the text character by character.
inline void RealKeysType(const QString& text)
{
    if (RealKeyboard()) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text}),
                  0);
        return;
    }
    for (QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "no widget has the keyboard";
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

// Presses one key: its X name for xdotool ("Return", "Tab", "KP_Enter"), its Qt key otherwise.
inline void RealKeysPress(const char* xName, int qtKey)
{
    if (RealKeyboard()) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(xName)}), 0);
        return;
    }
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the keyboard";
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Pumps the UI thread until the condition holds: a window mapped, activated, painted, given the
// keyboard. The limit only catches a hang; a display server and a window manager sharing two busy
// cores with other tests may take seconds. Whether the condition held.
template <typename F> bool DisplayPumpUntil(F done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        AfxPumpMessages(5);
    }
    return true;
}
