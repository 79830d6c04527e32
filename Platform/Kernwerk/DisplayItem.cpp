/*
 * Carries display items from any module to a window and keeps count of the records on their way.
 * MessageDisplayIten allocates a record and passes it through the GUI hooks, sent or posted. Once
 * a hook accepts it, the receiver must free it; a refused one is freed here, and a queued one that
 * gets lost comes back through MessageUndelivered.
 */
#include "DisplayItem.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "CoreTools.h"
#include "RegisteredMessages.h"
#include "Trace.h"

const UINT WM_CALLBACK_DISPLAY_ITEM = RegisterWindowMessage(u"Kernwerk::WM_CALLBACK_DISPLAY_ITEM");
const UINT WM_UPDATE_GUI = RegisterWindowMessage(u"Kernwerk::WM_UPDATE_GUI");
const UINT WM_THREAD_UPDATE_NOTIFY = RegisterWindowMessage(u"Kernwerk::WM_THREAD_UPDATE_NOTIFY");
const UINT WM_THROW_EXCEPTION = RegisterWindowMessage(u"Kernwerk::WM_THROW_EXCEPTION");

CoreToolsGuiHooks CoreToolsCurrentHooks();

namespace {
std::atomic<long> g_outstanding{0};
}  // namespace

int CCoreTools::MessageDisplayIten(HWND hWnd, _tagDISPLAY_ITEM item, int value, LPCTSTR text, BOOL send)
{
    auto* record = new tagDISPLAYITEM{};
    g_outstanding.fetch_add(1);
    record->nItem = item;
    record->nValue = value;
    if (text) {
        // Copies at most 259 characters, which leaves the last of the 260 for the terminator;
        // longer text is cut.
        size_t n = 0;
        while (n < 259 && text[n]) ++n;
        std::memcpy(record->szText, text, n * sizeof(WCHAR));
        record->szText[n] = 0;
    }
    const LPARAM lParam = reinterpret_cast<LPARAM>(record);
    const CoreToolsGuiHooks hooks = CoreToolsCurrentHooks();
    if (send) {
        // After a successful send the handler may already have freed the record, so it must not be
        // touched again. A result of 0 can also be the handler's own answer.
        LRESULT result = 0;
        if (hooks.sendWindowMessage && hooks.sendWindowMessage(hWnd, WM_CALLBACK_DISPLAY_ITEM, 0, lParam, &result))
            return static_cast<int>(result);
    } else if (hooks.postWindowMessage && hooks.postWindowMessage(hWnd, WM_CALLBACK_DISPLAY_ITEM, 0, lParam)) {
        return 1;
    }
    // No window took it, so the record is still ours.
    CTRACE(CTRACE_LEVEL_WARNING, u"CCoreTools::MessageDisplayIten: item %d not delivered...", static_cast<int>(item));
    FreeDisplayItem(lParam);
    return 0;
}

void CCoreTools::FreeDisplayItem(LPARAM record)
{
    if (!record) return;
    g_outstanding.fetch_sub(1);
    delete reinterpret_cast<tagDISPLAYITEM*>(record);
}

long CCoreTools::DisplayItemsOutstanding() { return g_outstanding.load(); }

void CCoreTools::MessageUndelivered(UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_CALLBACK_DISPLAY_ITEM && lParam) FreeDisplayItem(lParam);
}
