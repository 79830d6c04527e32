#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "CoreTools.h"
#include "DisplayItem.h"
#include "GuiTestEnv.h"
#include "UiThread.h"
#include "Wnd.h"

namespace {
// A main window's handler: copies the record, frees it, answers value + 1.
class FrameStandIn : public CWnd {
public:
    BOOL CreateTop() { return CreateEx(0, nullptr, u"Frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 80), nullptr, 0); }
    int item = 0, value = 0, count = 0;
    std::u16string text;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnDisplayItem(WPARAM, LPARAM lParam)
    {
        const auto* record = reinterpret_cast<const tagDISPLAYITEM*>(lParam);
        item = record->nItem;
        value = record->nValue;
        text = record->szText;
        ++count;
        // The receiver owns the record by now, so every field must be copied before this call.
        CCoreTools::FreeDisplayItem(lParam);
        return value + 1;
    }
};

BEGIN_MESSAGE_MAP(FrameStandIn, CWnd)
ON_REGISTERED_MESSAGE(WM_CALLBACK_DISPLAY_ITEM, OnDisplayItem)
END_MESSAGE_MAP()

class DisplayItem : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        // A baseline instead of zero, so records left by earlier tests do not count here.
        m_before = CCoreTools::DisplayItemsOutstanding();
    }
    void TearDown() override { EXPECT_EQ(CCoreTools::DisplayItemsOutstanding(), m_before) << "a record was lost"; }
    long m_before = 0;
};
}  // namespace

TEST_F(DisplayItem, SentAndPostedItemsReachTheWindowWhichFreesThem)
{
    FrameStandIn frame;
    ASSERT_TRUE(frame.CreateTop());
    EXPECT_EQ(CCoreTools::MessageDisplayIten(frame.m_hWnd, DISPLAY_ITEM_STATUS_TEXT, 41, u"Recording", TRUE), 42);
    EXPECT_EQ(frame.item, DISPLAY_ITEM_STATUS_TEXT);
    EXPECT_EQ(frame.text, u"Recording");

    const std::u16string longText(300, u'x');
    std::thread worker([h = frame.m_hWnd, &longText] {
        // FALSE posts: 1 only says the message was queued, while the handler's own answer would be
        // 2. Nothing waits for the UI thread, so the join may come before the pump.
        EXPECT_EQ(CCoreTools::MessageDisplayIten(h, DISPLAY_ITEM_NETWORK_LED, 1, longText.c_str(), FALSE), 1);
    });
    worker.join();
    ASSERT_TRUE(GuiPumpUntil([&] { return frame.count == 2; }));
    EXPECT_EQ(frame.text, std::u16string(259, u'x'));  // cut to the record's field

    // a send from a worker waits for the UI thread's answer
    std::atomic<int> answer{-1};
    std::thread sender(
        [&] { answer = CCoreTools::MessageDisplayIten(frame.m_hWnd, DISPLAY_ITEM_BUSY, 6, nullptr, TRUE); });
    // Pump before joining: the worker blocks until this thread runs the handler, so a join first
    // would deadlock.
    ASSERT_TRUE(GuiPumpUntil([&] { return answer.load() != -1; }));
    sender.join();
    EXPECT_EQ(answer.load(), 7);
    EXPECT_EQ(frame.text, u"");  // no text: empty
}

TEST_F(DisplayItem, RecordsNoWindowTakesAreFreed)
{
    auto* frame = new FrameStandIn;
    ASSERT_TRUE(frame->CreateTop());
    const HWND h = frame->m_hWnd;
    // posted, then the window goes before it is handled
    EXPECT_EQ(CCoreTools::MessageDisplayIten(h, DISPLAY_ITEM_AC3, 1, u"x", FALSE), 1);
    // Still queued, so the record is counted until the window's end and the pump release it.
    EXPECT_EQ(CCoreTools::DisplayItemsOutstanding(), m_before + 1);
    delete frame;
    AfxPumpMessages(20);
    EXPECT_EQ(CCoreTools::DisplayItemsOutstanding(), m_before);
    // a window that is gone: neither post nor send takes it
    EXPECT_EQ(CCoreTools::MessageDisplayIten(h, DISPLAY_ITEM_AC3, 1, u"x", FALSE), 0);
    EXPECT_EQ(CCoreTools::MessageDisplayIten(h, DISPLAY_ITEM_AC3, 1, u"x", TRUE), 0);
    EXPECT_EQ(CCoreTools::MessageDisplayIten(nullptr, DISPLAY_ITEM_AC3, 1, nullptr, FALSE), 0);

    // a send from a worker whose window goes while it waits
    auto* second = new FrameStandIn;
    ASSERT_TRUE(second->CreateTop());
    std::atomic<int> answer{-1};
    std::thread worker(
        [&, h2 = second->m_hWnd] { answer = CCoreTools::MessageDisplayIten(h2, DISPLAY_ITEM_AC3, 1, nullptr, TRUE); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits without pumping, so the send stays pending when the window is deleted; the ten seconds
    // keep a failed send from hanging the test.
    while (AfxPendingSentMessages() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    delete second;
    worker.join();
    // A handled send would have answered 2 (1 + 1); 0 shows the wait ended without the handler.
    EXPECT_EQ(answer.load(), 0);
}

TEST(DisplayItemMessages, AreRegisteredByName)
{
    EXPECT_EQ(WM_CALLBACK_DISPLAY_ITEM, RegisterWindowMessage(u"Kernwerk::WM_CALLBACK_DISPLAY_ITEM"));
    EXPECT_GE(WM_UPDATE_GUI, 0xC000u);
    EXPECT_NE(WM_THREAD_UPDATE_NOTIFY, WM_THROW_EXCEPTION);
}
