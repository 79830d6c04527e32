// The GUI test harness: one QApplication for the test program on the offscreen platform, with a
// fixed style, DPI and font, so that geometry and pixels come out the same on every machine.
// Include it in the test program's GUI tests; the application exists before the first test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QStyleFactory>
#include <QWidget>

#include "UiThread.h"

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

class GuiTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Offscreen unless a run asks for a real display server (e.g. "xcb" under xvfb-run).
        const char* qpa = getenv("QANVIS_TEST_QPA");
        setenv("QT_QPA_PLATFORM", qpa && *qpa ? qpa : "offscreen", 1);
        setenv("QT_FONT_DPI", "96", 1);
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
        // Scale 1 unless a test re-runs itself at another (RerunAtScale).
        const char* scale = getenv("QANVIS_TEST_SCALE");
        setenv("QT_SCALE_FACTOR", scale && *scale ? scale : "1", 1);
        unsetenv("QT_STYLE_OVERRIDE");
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "qanvis-gui-tests";
            static char* argv[] = {name, nullptr};
            m_app = new QApplication(argc, argv);
        }
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        font.setHintingPreference(QFont::PreferNoHinting);
        QApplication::setFont(font);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
};

inline const bool kGuiTestEnvironmentRegistered = (::testing::AddGlobalTestEnvironment(new GuiTestEnvironment), true);

// Saves a widget's picture as a PNG in the build tree (the test program's working folder unless
// QANVIS_SCREENSHOT_DIR says otherwise) and returns its path.
inline std::string SaveScreenshot(QWidget* widget, const char* name)
{
    const char* dir = getenv("QANVIS_SCREENSHOT_DIR");
    std::string path = std::string(dir && *dir ? dir : ".") + "/" + name + ".png";
    widget->grab().save(QString::fromStdString(path), "PNG");
    return path;
}

// A message box of this process (the kit's, with its "messageText" label) is on screen.
inline bool MessageBoxVisible()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->findChild<QLabel*>(QStringLiteral("messageText"))) return true;
    return false;
}

// Counts the requests to lay out the widgets it watches (a label's new text asks its parent's
// layout, and that one its window's), from its making to its end.
class LayoutRequestCount : public QObject {
public:
    explicit LayoutRequestCount(std::initializer_list<QWidget*> watched)
    {
        for (QWidget* w : watched) w->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
    int count = 0;
};

// Pumps the UI thread until the condition holds or thirty seconds pass (a loaded CI machine may
// be slow: a receiver step with its threads has taken over ten); on a real display server, where a
// window manager sharing busy cores may take seconds to answer, ninety. Whether it held. The limit
// only catches a hang.
template <typename F> bool GuiPumpUntil(F done)
{
    const bool display = QGuiApplication::platformName() != QLatin1String("offscreen");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(display ? 90 : 30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        AfxPumpMessages(5);
    }
    return true;
}

// Runs the current test again in a child process whose screens are scaled by `scale` (device
// pixel ratio); whether it passed there. The test tells the two runs apart by its widgets'
// devicePixelRatio().
inline bool RerunAtScale(const char* scale)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) return false;
    // The shell's /proc/self/exe would be the shell: the path is read here.
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    const std::string command = std::string("QANVIS_TEST_SCALE=") + scale + " '" +
                                std::string(self, static_cast<size_t>(n)) + "' --gtest_filter='" +
                                info->test_suite_name() + "." + info->name() + "'";
    return std::system(command.c_str()) == 0;
}
