// The test host's window: the loaded plug-ins on the left, the chosen one's control with its panel
// embedded on the right (as GetPanel made them), and below the requests the plug-ins made, with
// the answers to a waiting recording start or stop. The plug-ins are the host's (AddPlugin).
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
    // Whether the plug-in's control with its panel is embedded, or (an invisible panel) a frame
    // stands for it.
    BOOL IsPanelEmbedded(int index) const;
    void ShowPlugin(int index);
    // The first plug-in with a visible panel (else 0; -1 without plug-ins).
    int GetFirstVisiblePanel() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
