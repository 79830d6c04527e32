// Runs test steps one after the other inside the program's own message loop (CWinApp::Run), then
// ends the loop.
#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <vector>

#include "WinApp.h"

// Each step runs a while after the one before it has run and the events it posted were delivered,
// so a loaded machine slows the steps down instead of running them before their clicks land.
inline void RunInLoop(CWinApp& app, const std::vector<std::function<void()>>& steps, int stepMs = 150)
{
    size_t next = 0;
    std::function<void()> run = [&] {
        QCoreApplication::sendPostedEvents();
        if (next == steps.size()) {
            AfxPostQuitMessage(0);
            return;
        }
        steps[next++]();
        QTimer::singleShot(stepMs, run);
    };
    QTimer::singleShot(stepMs, run);
    app.Run();
}
