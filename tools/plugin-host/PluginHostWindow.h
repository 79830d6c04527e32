// The test host's window: the loaded plug-ins on the left, the chosen one's panel embedded on the
// right (as GetPanel returned it), and below the requests the plug-ins made, with the answers to
// a waiting recording start or stop.
#pragma once

#include <memory>
#include <vector>

#include "PluginTestHost.h"

class QWidget;

class CPluginHostWindow {
public:
    explicit CPluginHostWindow(CPluginTestHost& host);
    ~CPluginHostWindow();
    CPluginHostWindow(const CPluginHostWindow&) = delete;
    CPluginHostWindow& operator=(const CPluginHostWindow&) = delete;

    QWidget* GetWidget() const;
    // Loads the plug-in, asks it for its panel inside a page of this window and shows that page.
    // FALSE (nothing added) when the module cannot be loaded or gives no panel.
    BOOL AddPlugin(LPCTSTR path);
    int GetPluginCount() const;
    const tagPLUGINPANELINFO& GetPanelInfo(int index) const;
    // Whether the panel's window is embedded (a real window) or shown as a placeholder frame.
    BOOL IsPanelEmbedded(int index) const;
    void ShowPlugin(int index);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
