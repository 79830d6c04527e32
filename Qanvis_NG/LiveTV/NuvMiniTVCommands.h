// The live window's commands and their update rules (video menu 163, its accelerators and keys):
// a command target that CNuvMiniTV::OnCmdMsg asks first. Commands the video display serves itself
// (always on top, display modes, caption, mute, snapshot) go on to the display.
#pragma once

#include "LiveTVCommands.h"
#include "NuvMiniTV.h"

class CNuvMiniTVCommands : public CCmdTarget {
public:
    explicit CNuvMiniTVCommands(CNuvMiniTV* pWnd) : m_pWnd(pWnd) {}

    // The state the update rules read, taken now.
    static LiveTV::CommandState StateOf(CNuvMiniTV* pWnd);

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnZapto();
    afx_msg void OnVolume();
    afx_msg void OnEpgShortInfo();
    afx_msg void OnClose();
    afx_msg void OnFullScreen();
    afx_msg void OnSubChannels();
    afx_msg void OnChannelHistory();
    afx_msg void OnNostalgia();
    afx_msg void OnSleepTimer();
    afx_msg void OnAudioTrack(UINT nID);
    afx_msg void OnUpdateRule(CCmdUI* pCmdUI);

private:
    CNuvMiniTV* m_pWnd;
};
