// The message pane of a status bar whose other panes keep their widths (the main window's nine
// panes at its first-start width): a prompt wider than the pane is shown in full.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QStatusBar>

#include <cstdio>
#include <cstdlib>

#include "FrameWnd.h"
#include "GuiTestEnv.h"
#include "KitBars.h"
#include "RealDisplay.h"
#include "UiThread.h"

TEST(StatusBarTest, AMessageWiderThanItsPaneShowsInFull)
{
    AfxUiInitialize();
    auto* frame = new CFrameWnd;  // a frame deletes itself with its window
    ASSERT_TRUE(frame->Create(nullptr, u"Status", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1140, 300)));
    CBCGPStatusBar bar;
    ASSERT_TRUE(bar.Create(frame));
    const UINT ids[] = {ID_SEPARATOR, 182, 160, 163, 176, 177, 291, 292, 116};
    ASSERT_TRUE(bar.SetIndicators(ids, 9));
    const struct {
        int width;
        const char16_t* text;
    } panes[] = {{100, u"Ready"},
                 {104, u""},
                 {190, u"Receiver: SimBox 7100"},
                 {200, u"Actual: Kanal Eins HD"},
                 {50, u"HD"},
                 {140, u"Data rate:"},
                 {110, u"Network"},
                 {100, u"Record"},
                 {80, u"07:44:14"}};
    for (int i = 0; i < 9; ++i) {
        bar.SetPaneWidth(i, panes[i].width);
        bar.SetPaneText(i, panes[i].text);
    }
    frame->ShowWindow(SW_SHOW);
    QWidget* w = bar.GetWidget();
    ASSERT_TRUE(GuiPumpUntil([&] { return w->isVisible() && w->width() > 1000; }));

    const struct {
        const char* what;
        const char16_t* text;
        bool over;
    } cases[] = {
        {"a text that fits stays in its pane", u"Ready", false},
        {"a prompt wider than the pane", u"Shows the Open Web Interface of the receiver in your browser.", true},
        {"a refusal", u"The page is locked while a recording runs.", true},
        {"the idle text again", u"Ready", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bar.SetPaneText(0, c.text);
        AfxPumpMessages(20);
        auto* over = w->findChild<QLabel*>(QStringLiteral("kitStatusOverflow"));
        const QString text = QString::fromUtf16(c.text);
        const bool shown = over && over->isVisible();
        EXPECT_EQ(shown, c.over);
        CRect pane;
        ASSERT_TRUE(bar.GetItemRect(0, &pane));
        if (!c.over) {
            EXPECT_GE(pane.Width(), QFontMetrics(w->font()).horizontalAdvance(text));
            continue;
        }
        ASSERT_TRUE(shown);
        EXPECT_EQ(over->text(), text);
        EXPECT_EQ(over->x(), pane.left);
        EXPECT_GE(over->contentsRect().width(), over->fontMetrics().horizontalAdvance(text)) << "cut";
        EXPECT_LE(over->geometry().right(), w->width());
        std::printf("screenshot: %s\n", SaveScreenshot(w, "statusbar_long_message").c_str());
    }

    // However long the text, the overlay ends where a pane ends: no tail of a covered pane's text
    // shows beside it.
    const QString sentence = QStringLiteral(
        "The page is locked: its clicks, keys and requests of its own are held back. "
        "The receiver answers no more, the stream is gone.");
    int seen = 0;
    for (int n = 20; n <= sentence.size(); n += 3) {
        const QString text = sentence.left(n);
        SCOPED_TRACE(text.toStdString());
        bar.SetPaneText(0, reinterpret_cast<const char16_t*>(text.utf16()));
        AfxPumpMessages(5);
        auto* over = w->findChild<QLabel*>(QStringLiteral("kitStatusOverflow"));
        if (!over || !over->isVisible()) continue;
        ++seen;
        const int end = over->x() + over->width();
        EXPECT_GE(over->contentsRect().width(), over->fontMetrics().horizontalAdvance(text)) << "cut";
        for (int i = 1; i < 9; ++i) {
            CRect pane;
            ASSERT_TRUE(bar.GetItemRect(i, &pane));
            EXPECT_FALSE(pane.left < end && pane.right > end) << "pane " << i << " (" << pane.left << ".." << pane.right
                                                              << ") shows beside the overlay ending at " << end;
        }
    }
    EXPECT_GT(seen, 10);
    bar.SetPaneText(0, u"Ready");
    bar.DestroyWindow();
    frame->DestroyWindow();
}

namespace {
// What the bar and its panes painted, in the bar's coordinates.
struct PaintWatch : QObject {
    explicit PaintWatch(QWidget* bar) : bar(bar)
    {
        bar->installEventFilter(this);
        for (QWidget* child : bar->findChildren<QWidget*>()) child->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(o);
            painted += static_cast<QPaintEvent*>(e)->region().translated(w->mapTo(bar, QPoint(0, 0)));
        }
        return false;
    }
    QWidget* bar;
    QRegion painted;
};
}  // namespace

TEST(StatusBarTest, ANewClockTextRepaintsOnlyTheClockPane)
{
    AfxUiInitialize();
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, u"Status", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1140, 300)));
    CBCGPStatusBar bar;
    ASSERT_TRUE(bar.Create(frame));
    const UINT ids[] = {ID_SEPARATOR, 160, 163, 116};
    ASSERT_TRUE(bar.SetIndicators(ids, 4));
    bar.SetPaneText(0, u"Ready");
    bar.SetPaneText(1, u"Receiver: SimBox 7100");
    bar.SetPaneText(2, u"Actual: Kanal Eins HD");
    bar.SetPaneText(3, u"07:44:14");
    frame->ShowWindow(SW_SHOW);
    QWidget* w = bar.GetWidget();
    ASSERT_TRUE(GuiPumpUntil([&] { return w->isVisible() && w->width() > 1000; }));
    AfxPumpMessages(100);
    CRect clock;
    ASSERT_TRUE(bar.GetItemRect(3, &clock));
    const QRect clockRect(clock.left, clock.top, clock.Width(), clock.Height());

    const struct {
        const char* what;
        const char16_t* text;
        bool repaint;
    } cases[] = {
        {"the same text again", u"07:44:14", false},
        {"the next second", u"07:44:15", true},
        {"the one after", u"07:44:16", true},
        {"unchanged", u"07:44:16", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PaintWatch watch(w);
        bar.SetPaneText(3, c.text);
        AfxPumpMessages(100);
        EXPECT_EQ(bar.GetPaneText(3), CString(c.text));
        EXPECT_EQ(!watch.painted.isEmpty(), c.repaint);
        const QRect outside = watch.painted.subtracted(QRegion(clockRect)).boundingRect();
        EXPECT_TRUE(outside.isEmpty()) << "painted beyond the clock: " << outside.x() << "," << outside.y() << " "
                                       << outside.width() << "x" << outside.height();
    }
    CRect after;
    ASSERT_TRUE(bar.GetItemRect(3, &after));
    EXPECT_EQ(after, clock);
    bar.DestroyWindow();
    frame->DestroyWindow();
}

namespace {
// A frame with a bar of three panes: a message, a name and a clock.
struct ClockBar {
    explicit ClockBar(int top)
    {
        frame = new CFrameWnd;
        ok = frame->Create(nullptr, u"Status", WS_OVERLAPPEDWINDOW, CRect(0, top, 600, top + 120)) && bar.Create(frame);
        const UINT ids[] = {ID_SEPARATOR, 160, 116};
        ok = ok && bar.SetIndicators(ids, 3);
        if (!ok) return;
        bar.SetPaneWidth(0, 100);
        bar.SetPaneWidth(1, 150);
        bar.SetPaneWidth(2, 80);
        bar.SetPaneText(0, u"Ready");
        bar.SetPaneText(1, u"Receiver: SimBox 7100");
        bar.SetPaneText(2, u"07:44:14");
    }
    ~ClockBar()
    {
        bar.DestroyWindow();
        frame->DestroyWindow();
    }
    QRect Clock()
    {
        CRect r;
        bar.GetItemRect(2, &r);
        return {r.left, r.top, r.Width(), r.Height()};
    }
    // What the display server shows of the clock pane.
    QImage OnScreen()
    {
        const QRect r = Clock();
        const QPoint at = bar.GetWidget()->mapToGlobal(r.topLeft());
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), r.width(), r.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // What the toolkit draws of it into a picture (screenshots).
    QImage Grabbed() { return bar.GetWidget()->grab(Clock()).toImage().convertToFormat(QImage::Format_RGB32); }
    CFrameWnd* frame = nullptr;  // deletes itself with its window
    CBCGPStatusBar bar;
    bool ok = false;
};

// Two pictures of one size whose colours differ by no more than rounding (or, on a server with
// fewer bits a colour, dithering) makes: a text that differs differs by far more.
bool Near(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return false;
    const int step = QGuiApplication::primaryScreen()->depth() >= 24 ? 2 : 32;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > step || std::abs(qGreen(p) - qGreen(q)) > step ||
                std::abs(qBlue(p) - qBlue(q)) > step)
                return false;
        }
    }
    return true;
}
}  // namespace

// A clock pane drawn on its own shows, on the display server and in a grab of the window, what
// the toolkit shows of the same pane in an ordinary bar beside it, after each new second and after
// a window covered it, and under a long message that reaches over it; a new second draws nothing
// else of the bar, and only that pane (and the long message) has a window of its own. Once more at
// twice and at one and a half times the pixels; run on a 16-bit server too.
TEST(StatusBarTest, AClockPaneDrawnOnItsOwnLooksAsTheToolkitDrawsIt)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs a display server";
    AfxUiInitialize();
    {
        ClockBar own(0), plain(150);
        ASSERT_TRUE(own.ok && plain.ok);
        own.bar.DrawPaneOnItsOwn(2);
        ASSERT_TRUE(own.bar.IsPaneDrawnOnItsOwn(2));
        EXPECT_FALSE(plain.bar.IsPaneDrawnOnItsOwn(2));
        own.frame->ShowWindow(SW_SHOW);
        plain.frame->ShowWindow(SW_SHOW);
        QWidget* w = own.bar.GetWidget();
        ASSERT_TRUE(DisplayPumpUntil([&] { return w->isVisible() && plain.bar.GetWidget()->isVisible(); }));
        ASSERT_EQ(own.Clock(), plain.Clock());

        QStringList windows;
        for (QWidget* child : w->findChildren<QWidget*>())
            if (child->internalWinId() && child->isVisible()) windows << child->metaObject()->className();
        EXPECT_EQ(windows.size(), 1) << windows.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(w->internalWinId(), WId(0)) << "the bar has a window of its own";

        // Once the ordinary bar shows what the toolkit draws of it now (a grab may round a colour
        // of a scaled gradient one step apart), the other shows the same, exactly.
        const auto same = [&] {
            const QImage shown = own.OnScreen(), expected = plain.OnScreen();
            return !shown.isNull() && Near(expected, plain.Grabbed()) && shown == expected;
        };
        ASSERT_TRUE(DisplayPumpUntil(same)) << "not shown";
        const char16_t* ready = u"Ready";
        const char16_t* prompt =
            u"The page is locked: its clicks, keys and requests of its own are held back. The receiver answers no "
            u"more, the stream is gone.";
        const struct {
            const char* what;
            const char16_t* text;
            bool cover;
            const char16_t* message;
        } steps[] = {
            {"the same second", u"07:44:14", false, ready},
            {"the next second", u"07:44:15", false, ready},
            {"the one after", u"07:44:16", false, ready},
            {"covered and uncovered", u"07:44:16", true, ready},
            {"a wider text", u"23:59:59", false, ready},
            {"a long message over the clock", u"00:00:00", false, prompt},
            {"the next second under it", u"00:00:01", false, prompt},
            {"the message gone", u"00:00:02", false, ready},
        };
        for (const auto& s : steps) {
            SCOPED_TRACE(s.what);
            const bool newMessage = own.bar.GetPaneText(0) != CString(s.message);
            own.bar.SetPaneText(0, s.message);
            plain.bar.SetPaneText(0, s.message);
            PaintWatch watch(w);
            own.bar.SetPaneText(2, s.text);
            plain.bar.SetPaneText(2, s.text);
            if (s.cover) {
                QWidget cover;
                cover.setWindowFlags(Qt::FramelessWindowHint);
                cover.setAutoFillBackground(true);
                cover.setPalette(QPalette(Qt::red));
                cover.setGeometry(
                    QRect(w->mapToGlobal(own.Clock().topLeft()) - QPoint(10, 10), own.Clock().size() + QSize(20, 20)));
                cover.show();
                ASSERT_TRUE(DisplayPumpUntil([&] { return own.OnScreen().pixel(2, 2) == qRgb(255, 0, 0); }));
            }
            EXPECT_TRUE(DisplayPumpUntil(same));
            if (s.message == prompt) {
                const auto* over = w->findChild<QLabel*>(QStringLiteral("kitStatusOverflow"));
                ASSERT_TRUE(over && over->isVisible());
                EXPECT_TRUE(over->x() <= own.Clock().left() && over->geometry().right() >= own.Clock().right())
                    << "the message, " << over->x() << ".." << over->geometry().right()
                    << ", does not reach over the clock, " << own.Clock().left() << ".." << own.Clock().right();
            }
            EXPECT_EQ(own.Grabbed(), plain.Grabbed());
            const QRect outside = watch.painted.subtracted(QRegion(own.Clock())).boundingRect();
            if (!s.cover && !newMessage) {
                EXPECT_TRUE(outside.isEmpty()) << "painted beyond the clock: " << outside.x() << "," << outside.y()
                                               << " " << outside.width() << "x" << outside.height();
            }
            if (!same() || own.Grabbed() != plain.Grabbed()) {
                own.Grabbed().save(QStringLiteral("own_clock_grab.png"));
                plain.Grabbed().save(QStringLiteral("plain_clock_grab.png"));
                own.OnScreen().save(QStringLiteral("own_clock_pane.png"));
                plain.OnScreen().save(QStringLiteral("plain_clock_pane.png"));
            }
        }
        // A server with fewer bits a pixel takes no such picture: the toolkit draws the pane.
        EXPECT_EQ(own.bar.IsPaneDrawnOnItsOwn(2) != FALSE, QGuiApplication::primaryScreen()->depth() >= 24);
    }
    // The other scales on a true-colour server; on a 16-bit one the toolkit's own drawing once
    // is enough.
    if (qEnvironmentVariableIsEmpty("QANVIS_TEST_SCALE") && QGuiApplication::primaryScreen()->depth() >= 24) {
        EXPECT_TRUE(RerunAtScale("2"));
        EXPECT_TRUE(RerunAtScale("1.5"));
    }
}
