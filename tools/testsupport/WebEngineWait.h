// Waits of the tests that drive the web engine. Its first start in a process, and every page on a
// busy machine, may take long: the waits end as soon as the event comes, and their bound of a
// minute and a half only catches a hang.
#pragma once

#include <chrono>
#include <string>

#include "CBGHtmlView.h"
#include "CString.h"
#include "UiThread.h"

template <typename F> bool WebEnginePumpUntil(F done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        AfxPumpMessages(5);
    }
    return true;
}

// The address the engine shows once the load the view was asked for last has ended (an address
// given without a path shows with "/"); what it shows when that never happens.
inline std::string WebEngineShownAddress(CBGHtmlView* view)
{
    auto shown = [view] {
        const std::string asked = ToUtf8(view->GetRequestedURL()), loaded = ToUtf8(view->GetLocationURL());
        return !view->GetBusy() && (loaded == asked || loaded == asked + "/");
    };
    WebEnginePumpUntil(shown);
    return ToUtf8(view->GetLocationURL());
}
