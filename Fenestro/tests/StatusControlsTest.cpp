/*
 * Puts a blinking lamp, a marquee progress bar and masked edits into a real host window, drives
 * them by messages, key presses and data exchange, and checks what they then show. The lamp reads
 * a fake clock, so its blinking depends on the times a test sets and not on the speed of the
 * machine. Timer ticks are mostly sent by hand as WM_TIMER with the control's own timer id; only
 * the end of the progress test waits for real ones. Redraws are posted, so a test pumps messages
 * before it judges a pixel.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QProgressBar>
#include <QWidget>

#include <atomic>

#include "CBGDynamicLED.h"
#include "CBGMaskEdit.h"
#include "CBGProgressCtrl.h"
#include "GuiTestEnv.h"
#include "ThreadedTimer.h"
#include "UiThread.h"

namespace {

// The top-level parent of the control under test. Tests and fixtures declare it before the
// control, so C++ destroys it after the control.
struct Host {
    CWnd wnd;
    Host(int w = 160, int h = 60) { EXPECT_TRUE(wnd.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, w, h), nullptr, 0)); }
    ~Host() { wnd.DestroyWindow(); }
};

QRgb CentrePixel(CWnd& w)
{
    // The grab renders the widget at once, and the mask drops the alpha byte so that the result
    // compares with plain 0xRRGGBB values.
    const QImage img = w.GetWidget()->grab().toImage();
    return img.pixel(img.width() / 2, img.height() / 2) & 0xFFFFFF;
}

class LedTest : public ::testing::Test {
protected:
    Host host;
    CBGDynamicLED led;
    std::atomic<ULONGLONG> now{1000};

    void SetUp() override
    {
        // The fake clock goes in before Create, since the blink timer already has its id when
        // Create returns and no tick should read another time.
        led.SetClock([this] { return now.load(); });
        CRect rc(10, 10, 34, 34);
        ASSERT_TRUE(led.Create(WS_CHILD | WS_VISIBLE, rc, &host.wnd, 1));
        ASSERT_NE(led.GetTimerId(), 0u);
    }
    // One blink-routine tick at the given clock, then the posted redraws.
    void TickAt(ULONGLONG t)
    {
        now = t;
        // SendMessage returns only after the tick is handled; the redraw it may post still needs
        // the pump below.
        led.SendMessage(WM_TIMER, led.GetTimerId());
        AfxPumpMessages(20);
    }
    QRgb Shown()
    {
        AfxPumpMessages(20);
        return CentrePixel(led);
    }
};

TEST_F(LedTest, BlinkTimelineWithFakeClock)
{
    led.SetLED(1, 0, 500);
    EXPECT_EQ(Shown(), 0x006400u) << "switched off: dark green";
    led.SwitchOn();
    EXPECT_EQ(Shown(), 0x008000u) << "first switch-on lights at once";

    // Rows: clock, expected colour. The first due tick only takes the change signal, so the
    // first lit phase lasts about two intervals; later phases one interval each.
    const struct {
        // Traced with interval 500 from clock 1000: 1500 is not later than 1000 + 500, 1501 is and
        // takes the signal. 2002 passes 1501 + 500 and goes dark, 2400 is too early, 2503 passes
        // 2002 + 500 and lights, 3004 passes 2503 + 500 and goes dark.
        ULONGLONG t;
        QRgb colour;
    } timeline[] = {
        {1400, 0x008000}, {1500, 0x008000}, {1501, 0x008000},  // 1501: change signal taken
        {2001, 0x008000},                                      // not strictly later than 1501 + 500
        {2002, 0x006400}, {2400, 0x006400}, {2503, 0x008000}, {3004, 0x006400},
    };
    for (const auto& row : timeline) {
        TickAt(row.t);
        EXPECT_EQ(CentrePixel(led), row.colour) << "at " << row.t;
    }
    led.SwitchOff();
    EXPECT_EQ(Shown(), 0x006400u);
    // Both ticks lie more than an interval after the last change at 3004, so a lamp still blinking
    // would have lit at one of them.
    TickAt(4000);
    TickAt(5000);
    EXPECT_EQ(CentrePixel(led), 0x006400u) << "switched off stays dark";
    SaveScreenshot(host.wnd.GetWidget(), "led");
}

TEST_F(LedTest, SwitchCountsAndUnknownColourState)
{
    led.SetLED(0, 0, 0);
    led.SwitchOn();
    led.SwitchOn();
    // Two switch-ons against one switch-off leave the lamp on. IsBlinking follows this count and
    // not visible flashing: it is true here although interval 0 keeps the light steady.
    led.SwitchOff();
    EXPECT_TRUE(led.IsBlinking());
    EXPECT_EQ(Shown(), 0xFF0000u);
    TickAt(90000);
    EXPECT_EQ(CentrePixel(led), 0xFF0000u) << "interval 0: stays lit";
    led.SetLED(4, 0, 0);
    EXPECT_EQ(led.GetColorState(), 0u);
    EXPECT_EQ(Shown(), 0xFF0000u) << "state 4 keeps the colour";
    led.SwitchOff();
    EXPECT_FALSE(led.IsBlinking());
    EXPECT_EQ(Shown(), 0x8B0000u);
    led.SwitchOff();  // already off: nothing changes
    EXPECT_FALSE(led.GetPhase());
    EXPECT_FALSE(led.IsBlinking());
}

TEST_F(LedTest, SwitchingFromWorkerThreadsIsShownOnTheUiThread)
{
    led.SetLED(2, 0, 0);
    // The join makes sure the switch has happened; the colour then appears once Shown pumps on the
    // UI thread.
    std::thread t([this] { led.SwitchOn(); });
    t.join();
    EXPECT_EQ(Shown(), 0x0000FFu);
    led.ResetLED();
    EXPECT_EQ(Shown(), 0x00008Bu);
}

// A network check of a millisecond switches the lamp on and off before the UI thread looks: nothing
// new is shown, so nothing is drawn; a real change still is.
TEST_F(LedTest, OnlyANewColourIsDrawn)
{
    struct PaintCount : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++n;
            return false;
        }
    } paints;
    led.SetLED(1, 0, 0);
    EXPECT_EQ(Shown(), 0x006400u);
    // Installed after the first look, so that the initial paints and that grab are not counted.
    led.GetWidget()->installEventFilter(&paints);
    // Counted before the look at the pixel: a grab paints too.
    led.SwitchOn();
    led.SwitchOff();
    AfxPumpMessages(20);
    EXPECT_EQ(paints.n, 0) << "on and off again before a look: nothing to draw";
    led.SetLED(1, 0, 0);
    TickAt(90000);
    EXPECT_EQ(paints.n, 0) << "the same colour again";
    EXPECT_EQ(CentrePixel(led), 0x006400u);
    // The grab in the check above has painted, so the count starts afresh.
    paints.n = 0;
    led.SwitchOn();
    AfxPumpMessages(20);
    EXPECT_GE(paints.n, 1);
    EXPECT_EQ(CentrePixel(led), 0x008000u);
    led.GetWidget()->removeEventFilter(&paints);
}

TEST(ProgressCtrlTest, MarqueeRunsOneToHundredThenWraps)
{
    Host host;
    CBGProgressCtrl bar;
    EXPECT_FALSE(bar.Start(FALSE)) << "no window yet";
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(5, 5, 150, 25), &host.wnd, 2));
    EXPECT_EQ(bar.GetTimeOut(), 4 * THREADED_TIMER_SLEEP_TIMEOUT_MIN);
    ASSERT_TRUE(bar.Start(FALSE));
    EXPECT_TRUE(bar.GetStyle() & PBS_MARQUEE);
    EXPECT_TRUE(bar.IsMarqueeOn());
    // Each tick moves the bar by one from 0, so tick 100 gives 100 and tick 101 wraps to 0, not to
    // 1.
    for (int expected = 1; expected <= 100; ++expected) {
        bar.SendMessage(WM_TIMER, bar.GetTimerId());
        ASSERT_EQ(bar.GetPos(), expected);
    }
    bar.SendMessage(WM_TIMER, bar.GetTimerId());
    EXPECT_EQ(bar.GetPos(), 0);
    bar.SendMessage(WM_TIMER, bar.GetTimerId() + 1000);  // another timer: no step
    EXPECT_EQ(bar.GetPos(), 0);

    // Started again without a Stop, the running bar takes the new orientation; the later
    // Start(FALSE) must clear the vertical style again.
    ASSERT_TRUE(bar.Start(TRUE));
    EXPECT_TRUE(bar.GetStyle() & PBS_VERTICAL);
    EXPECT_EQ(qobject_cast<QProgressBar*>(bar.GetWidget())->orientation(), Qt::Vertical);
    ASSERT_TRUE(bar.Stop());
    EXPECT_FALSE(bar.GetStyle() & PBS_MARQUEE);
    EXPECT_FALSE(bar.IsMarqueeOn());
    ASSERT_TRUE(bar.Start(FALSE));
    EXPECT_FALSE(bar.GetStyle() & PBS_VERTICAL);
    EXPECT_EQ(qobject_cast<QProgressBar*>(bar.GetWidget())->orientation(), Qt::Horizontal);
    // The threaded timer really drives it.
    EXPECT_TRUE(GuiPumpUntil([&] { return bar.GetPos() >= 2; }));
}

void TypeKeys(CWnd& edit, const char16_t* keys)
{
    for (const char16_t* k = keys; *k; ++k) {
        const QString text(QChar(static_cast<ushort>(*k)));
        // The key code is 0, so the edit can go only by the text of the event.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(edit.GetWidget(), &press);
    }
}

TEST(MaskEditTest, MacAddressAcceptsOnlyHexDigits)
{
    Host host(300, 60);
    CBGEditMacAddress mac;
    ASSERT_TRUE(mac.Create(WS_CHILD | WS_VISIBLE, CRect(5, 5, 200, 30), &host.wnd, 3));
    EXPECT_EQ(mac.GetEditText(), CString(u"__:__:__:__:__:__"));
    // G, the hyphen, the blank, x and the typed colon are skipped without using up a place. The
    // twelve digits 01aB23456789 fill the mask in the case typed, and the final f finds no place
    // left.
    TypeKeys(mac, u"0G1-aB x2:3456789f");
    EXPECT_EQ(mac.GetEditText(), CString(u"01:aB:23:45:67:89"));
    EXPECT_EQ(mac.GetValue(), CString(u"01aB23456789"));

    mac.SetWindowText(u"00:1A:2b:3C:4d:5E");
    EXPECT_EQ(mac.GetEditText(), CString(u"00:1A:2b:3C:4d:5E"));
    // One bad digit refuses the whole text, and the address shown before is cleared, not kept.
    mac.SetWindowText(u"00:1G:2b:3C:4d:5E");
    EXPECT_EQ(mac.GetEditText(), CString(u"__:__:__:__:__:__")) << "a non-hex digit is refused";
}

class TimeDdxTest : public ::testing::Test {
protected:
    Host host{200, 60};
    CBGTimeEdit edit;
    void SetUp() override { ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, CRect(5, 5, 80, 30), &host.wnd, 1001)); }
    // Saves the text; whether the exchange passed.
    bool Save(const char16_t* text, COleDateTime& value)
    {
        edit.SetWindowText(text);
        // TRUE is the saving direction, from the control to the variable; FALSE loads the control.
        CDataExchange dx(&host.wnd, TRUE);
        try {
            DDX_BGTime(&dx, 1001, value);
            return true;
        } catch (CUserException* e) {
            // MFC throws exceptions as pointers, so the handler that ends one must delete it.
            e->Delete();
            return false;
        }
    }
};

TEST_F(TimeDdxTest, SavingReadsHoursAndMinutesIntoTheValuesDateAndNeverFails)
{
    const struct {
        const char16_t* text;
        int hour, minute;
    } cases[] = {
        {u"23:59", 23, 59}, {u"00:00", 0, 0}, {u"07:05", 7, 5},
        // What is no time of day gives midnight of the value's own date.
        {u"24:00", 0, 0}, {u"12:60", 0, 0}, {u"1_:2_", 0, 0}, {u"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        // Made anew for each row with a time of 10:30:15, so that a leftover hour, minute or
        // second would show.
        COleDateTime value(2026, 12, 14, 10, 30, 15);
        EXPECT_TRUE(Save(c.text, value));
        EXPECT_EQ(value.GetStatus(), COleDateTime::valid);
        EXPECT_EQ(value.GetYear(), 2026);
        EXPECT_EQ(value.GetMonth(), 12);
        EXPECT_EQ(value.GetDay(), 14);
        EXPECT_EQ(value.GetHour(), c.hour);
        EXPECT_EQ(value.GetMinute(), c.minute);
        EXPECT_EQ(value.GetSecond(), 0);
    }
    // An invalid value has no date to keep: it stays invalid, and the exchange still passes.
    COleDateTime invalid;
    invalid.SetStatus(COleDateTime::invalid);
    EXPECT_TRUE(Save(u"08:15", invalid));
    EXPECT_EQ(invalid.GetStatus(), COleDateTime::invalid);
}

TEST_F(TimeDdxTest, LoadingWritesHoursAndMinutes)
{
    COleDateTime value(2026, 12, 14, 9, 7, 0);
    CDataExchange dx(&host.wnd, FALSE);
    DDX_BGTime(&dx, 1001, value);
    EXPECT_EQ(edit.GetEditText(), CString(u"09:07"));
    COleDateTime invalid;
    invalid.SetStatus(COleDateTime::invalid);
    // The edit still holds 09:07 here, so the empty mask shows that an invalid value wipes the old
    // text.
    DDX_BGTime(&dx, 1001, invalid);
    EXPECT_EQ(edit.GetEditText(), CString(u"__:__")) << "-1:-1 does not fit the mask";
}

}  // namespace
