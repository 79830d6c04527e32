// The message pane of a status bar whose other panes keep their widths (the main window's nine
// panes at its first-start width): a prompt wider than the pane is shown in full.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPaintEvent>
#include <QStatusBar>

#include <cstdio>

#include "FrameWnd.h"
#include "GuiTestEnv.h"
#include "KitBars.h"
#include "UiThread.h"

// Two passes over one bar. The first sets four fixed texts in pane 0 and checks whether the
// overlay label appears, and with which text and place. The second feeds ever longer beginnings of
// one sentence and checks only where the overlay ends.
TEST(StatusBarTest, AMessageWiderThanItsPaneShowsInFull)
{
    AfxUiInitialize();
    auto* frame = new CFrameWnd;  // a frame deletes itself with its window
    ASSERT_TRUE(frame->Create(nullptr, u"Status", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1140, 300)));
    CBCGPStatusBar bar;
    ASSERT_TRUE(bar.Create(frame));
    // The pane calls below take an index into this array, not an id: index 0 is the message pane.
    const UINT ids[] = {ID_SEPARATOR, 182, 160, 163, 176, 177, 291, 292, 116};
    ASSERT_TRUE(bar.SetIndicators(ids, 9));
    // The widths add up to 1074, so all nine panes fit the 1140 of the frame, and pane 0 at 100 is
    // too narrow for the two long prompts.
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
    // Pane rectangles mean something only once the bar is shown and laid out. The bound of 1000
    // stays below the frame's 1140 but well above the width of a bar not yet stretched to it.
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
    // The order counts: the last case sets the short text after two long ones, so it proves that
    // the overlay goes away again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bar.SetPaneText(0, c.text);
        AfxPumpMessages(20);
        // Looked up anew for each text, because the label need not exist before a text overflows.
        // Absent and hidden both count as not shown.
        auto* over = w->findChild<QLabel*>(QStringLiteral("kitStatusOverflow"));
        const QString text = QString::fromUtf16(c.text);
        const bool shown = over && over->isVisible();
        EXPECT_EQ(shown, c.over);
        CRect pane;
        ASSERT_TRUE(bar.GetItemRect(0, &pane));
        // Without an overlay the pane itself must have room for the text, measured in the bar's
        // font. Nothing below applies then.
        if (!c.over) {
            EXPECT_GE(pane.Width(), QFontMetrics(w->font()).horizontalAdvance(text));
            continue;
        }
        // The check of the flag above only records a failure and goes on. This one ends the test
        // before a null label is used.
        ASSERT_TRUE(shown);
        EXPECT_EQ(over->text(), text);
        EXPECT_EQ(over->x(), pane.left);
        // The contents rectangle leaves out frame and margins, so it is the room the text really
        // has.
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
    // The sentence has 125 characters, so this tries 36 texts of 20, 23, 26 and so on up to the
    // whole sentence, and the overlay's end is tested against many text widths.
    for (int n = 20; n <= sentence.size(); n += 3) {
        const QString text = sentence.left(n);
        SCOPED_TRACE(text.toStdString());
        // The pointer belongs to the local string, which outlives the call.
        bar.SetPaneText(0, reinterpret_cast<const char16_t*>(text.utf16()));
        AfxPumpMessages(5);
        auto* over = w->findChild<QLabel*>(QStringLiteral("kitStatusOverflow"));
        // A beginning that still fits the pane has no overlay to measure.
        if (!over || !over->isVisible()) continue;
        ++seen;
        // One past the last column, to match the right edge of a CRect, which is exclusive too.
        const int end = over->x() + over->width();
        EXPECT_GE(over->contentsRect().width(), over->fontMetrics().horizontalAdvance(text)) << "cut";
        for (int i = 1; i < 9; ++i) {
            CRect pane;
            ASSERT_TRUE(bar.GetItemRect(i, &pane));
            // Only a pane that the end cuts through fails. For a pane at 204..394 an overlay
            // ending at 300 fails, one ending at 394 covers it whole, and one ending at 204 leaves
            // it whole.
            EXPECT_FALSE(pane.left < end && pane.right > end) << "pane " << i << " (" << pane.left << ".." << pane.right
                                                              << ") shows beside the overlay ending at " << end;
        }
    }
    // Texts without an overlay are skipped, so without this count the loop could pass having
    // checked nothing.
    EXPECT_GT(seen, 10);
    bar.SetPaneText(0, u"Ready");
    // The bar is a local object inside the frame's window, so its window goes first.
    bar.DestroyWindow();
    frame->DestroyWindow();
}

namespace {
// What the bar and its panes painted, in the bar's coordinates.
struct PaintWatch : QObject {
    // Watches the bar and the widgets below it at this moment; a child made later is not seen. The
    // filters end with this object, so a new watch per case starts with an empty region.
    explicit PaintWatch(QWidget* bar) : bar(bar)
    {
        bar->installEventFilter(this);
        for (QWidget* child : bar->findChildren<QWidget*>()) child->installEventFilter(this);
    }
    // Runs before the widget gets the event. Returning false lets the event go on, so the painting
    // itself is not disturbed.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(o);
            // A paint region is in the widget's own coordinates. For a child at x 900, columns
            // 0..80 are added as 900..980 of the bar.
            painted += static_cast<QPaintEvent*>(e)->region().translated(w->mapTo(bar, QPoint(0, 0)));
        }
        return false;
    }
    QWidget* bar;
    QRegion painted;
};

}  // namespace

// A new second of the same width changes the clock pane's text alone: it repaints that pane and
// lays out neither the bar nor its window. A text of another width resizes the pane.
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
    // Lets the first paints and layouts run out, or they would be counted in the first case.
    AfxPumpMessages(100);
    CRect clock;
    ASSERT_TRUE(bar.GetItemRect(3, &clock));
    // Built from position and size, since QRect and CRect differ in what their right and bottom
    // edges mean.
    const QRect clockRect(clock.left, clock.top, clock.Width(), clock.Height());

    const struct {
        const char* what;
        const char16_t* text;
        // Whether the step paints anything at all, and whether it asks for a layout at least once.
        bool repaint, laidOut;
    } cases[] = {
        {"the same text again: nothing to do", u"07:44:14", false, false},
        {"the next second: its text alone", u"07:44:15", true, false},
        {"the second after: its text alone", u"07:44:16", true, false},
        {"the same second again: nothing to do", u"07:44:16", false, false},
        {"a wider text: the pane widens", u"Wed 07:44:17", true, true},
        {"the time again: the pane narrows back", u"07:44:18", true, true},
        {"and the next second: its text alone", u"07:44:19", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both watchers must stand before the text is set, and the pumping after it gives the
        // posted paint and layout events time to arrive.
        PaintWatch watch(w);
        LayoutRequestCount layouts{w, frame->GetWidget()};
        bar.SetPaneText(3, c.text);
        AfxPumpMessages(100);
        EXPECT_EQ(bar.GetPaneText(3), CString(c.text));
        EXPECT_EQ(!watch.painted.isEmpty(), c.repaint);
        EXPECT_EQ(layouts.count > 0, c.laidOut);
        CRect pane;
        ASSERT_TRUE(bar.GetItemRect(3, &pane));
        const QString text = QString::fromUtf16(c.text);
        EXPECT_GE(pane.Width(), QFontMetrics(w->font()).horizontalAdvance(text)) << "cut";
        // A pane that changes its width may move and repaint its neighbours, so the checks below
        // hold only for the other cases.
        if (c.laidOut) continue;
        // Compared with the rectangle taken before the loop, so after the wide text the pane must
        // be back at exactly its first place.
        EXPECT_EQ(pane, clock);
        // What remains after cutting out the clock's rectangle was painted elsewhere. With no
        // paint at all the remainder is empty too.
        const QRect outside = watch.painted.subtracted(QRegion(clockRect)).boundingRect();
        EXPECT_TRUE(outside.isEmpty()) << "painted beyond the clock: " << outside.x() << "," << outside.y() << " "
                                       << outside.width() << "x" << outside.height();
    }
    bar.DestroyWindow();
    frame->DestroyWindow();
}
