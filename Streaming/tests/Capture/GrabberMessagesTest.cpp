/*
 * Checks that the grabber's window messages carry the ids that RegisterWindowMessageW returns for
 * their names, and that PostGrabberMessage delivers them through the postAppThreadMessage hook.
 * RecordPost stands in as that hook and appends each post to g_posted under g_postedLock, so the
 * second test can compare message, WPARAM and LPARAM in posting order.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <vector>

#include "CaptureTypes.h"
#include "CoreTools.h"
#include "WinUser.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace GrabberMessagesTestFile {

namespace {
std::mutex g_postedLock;
std::vector<std::tuple<UINT, WPARAM, LPARAM>> g_posted;

BOOL RecordPost(UINT m, WPARAM w, LPARAM l)
{
    std::lock_guard<std::mutex> lk(g_postedLock);
    g_posted.emplace_back(m, w, l);
    return TRUE;
}
}  // namespace

TEST(GrabberMessages, RegisteredUnderTheirNames)
{
    struct Case {
        UINT id;
        const char16_t* name;
    } cases[] = {
        {WM_GRABBER_TERMINATED, u"CGrab::GRABBER_TERMINATED"},
        {WM_GRABBER_ABORTED, u"CGrab::GRABBER_ABORTED"},
        {WM_BOX_ABORT, u"CPESStream::WM_BOX_ABORT"},
        {WM_GRABBER_FORMAT_NOT_SUPPORTED, u"CTSGrab::FormatNotSupported"},
        {WM_GRABBER_PROXY_NOT_AVAILIBLE, u"CTSGrab::ProxyNotAvailible"},
        {WM_GRABBER_NOMORE_DATA_AVAILIBLE, u"CTSGrab::NoMoreAvailible"},
    };
    std::set<UINT> ids;
    for (const Case& c : cases) {
        // Registered messages lie in 0xC000 to 0xFFFF, above the WM_USER and WM_APP ranges.
        EXPECT_GE(c.id, 0xC000u);
        EXPECT_LE(c.id, 0xFFFFu);
        EXPECT_EQ(RegisterWindowMessageW(c.name), c.id);
        ids.insert(c.id);
    }
    // The set drops duplicates, so six entries mean no two names share an id.
    EXPECT_EQ(ids.size(), 6u);
    // Names match regardless of case.
    EXPECT_EQ(RegisterWindowMessageW(u"cgrab::grabber_terminated"), WM_GRABBER_TERMINATED);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST(GrabberMessages, PostedToTheUiThreadWithLParamZero)
{
    CCoreTools::SetGuiHooks(CoreToolsGuiHooks{});
    EXPECT_FALSE(PostGrabberMessage(WM_GRABBER_ABORTED, 0));  // no UI thread: dropped, and said so

    CoreToolsGuiHooks hooks;
    hooks.postAppThreadMessage = &RecordPost;
    CCoreTools::SetGuiHooks(hooks);
    EXPECT_TRUE(PostGrabberMessage(WM_GRABBER_TERMINATED, 1));
    EXPECT_TRUE(PostGrabberMessage(WM_GRABBER_NOMORE_DATA_AVAILIBLE, 0));
    // Unhooked before the checks: a failing ASSERT_EQ returns at once and would leave RecordPost
    // installed.
    CCoreTools::SetGuiHooks(CoreToolsGuiHooks{});
    std::lock_guard<std::mutex> lk(g_postedLock);
    // Fatal on a wrong count, because the next lines index both entries.
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_EQ(g_posted[0], std::make_tuple(WM_GRABBER_TERMINATED, WPARAM(1), LPARAM(0)));
    EXPECT_EQ(g_posted[1], std::make_tuple(WM_GRABBER_NOMORE_DATA_AVAILIBLE, WPARAM(0), LPARAM(0)));
}

}  // namespace GrabberMessagesTestFile
