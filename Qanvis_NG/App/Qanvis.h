// CQanvisApp: the QanvisNG application object. This part holds its settings: the application's
// own archive "SETTINGS\APPLICATION" and the settings objects it loads and saves (receiver,
// hibernate, streaming, live window, channel history).
#pragma once

#include "CBGWinApp.h"
#include "CPoint.h"
#include "CSize.h"
#include "ChannelHistory.h"
#include "HibernateSettings.h"
#include "NuvPipconf.h"
#include "ReceiverSettings.h"
#include "StreamSettings.h"

class CQanvisApp : public CBGWinApp {
    DECLARE_DYNAMIC(CQanvisApp)

public:
    static const TCHAR szApplicationArchive[];      // "SETTINGS\APPLICATION"
    static const TCHAR szStreamingServerArchive[];  // "SETTINGS\StreamingServer"
    static const TCHAR szChannelHistoryArchive[];   // "SETTINGS\CHANNELHISTORY"

    CQanvisApp();
    ~CQanvisApp() override;

    // "SETTINGS\APPLICATION": TRUE when it was there and read (a damaged archive gives the
    // defaults of a damaged archive and still counts as read); FALSE when it is missing or the
    // store cannot read it (members unchanged).
    BOOL LoadSettings();
    // FALSE when the store refused it, also when a failed read keeps it from being written over.
    BOOL SaveSettings();
    void Serialize(CArchive& ar) override;

    BOOL LoadStreamingServerSettings();
    BOOL LoadLiveWindowSettings();
    BOOL SaveLiveWindowSettings();
    BOOL LoadChannelHistory();
    BOOL SaveChannelHistory();
    // The application archive, the live-window settings, the channel history, the hibernate and
    // the receiver settings, in this order; the result is that of the receiver settings.
    BOOL SaveAllSettings();
    // Stores the display mode in the receiver settings; with bSave also saves the receiver and
    // then the hibernate settings.
    void SetReceiverModeSetting(int nMode, BOOL bSave);

    // --- "SETTINGS\APPLICATION", in store order ---
    int m_nLiveWindowDisplayMode;    // 1: video view modes 1 to 6
    CPoint m_ptLiveWindow;           // 2
    int m_nVolume;                   // 3: 0 to 10000
    BOOL m_bLiveWindowHeightAdjust;  // 4: the restored window is 20 pixels taller
    BOOL m_bLiveWindowCaption;       // 5: cleared after every load and store
    CSize m_szLiveWindow;            // 6: the user-defined size
    int m_nStartCounter;             // 7: stored plus 1
    CString m_strTVBouquetID;        // 8
    CPoint m_ptChooseChannel;        // 9: the channel-choice popup
    CString m_strTVChannelID;        // 10
    CString m_strTVChannelName;      // 11
    CString m_strRadioChannelID;     // 12
    CString m_strRadioChannelName;   // 13
    CString m_strRadioBouquetID;     // 14
    BOOL m_bOldListBoxStyle;         // 15: read and replaced by 0
    CString m_strLastNews;           // 16
    int m_nPopupAnimation;           // 17
    CString m_strSatIdx;             // 18
    BOOL m_bMouseOverEffect;         // 19

    // --- the settings objects ---
    CReceiverSettings m_ReceiverSettings;
    CHibernateSettings m_HibernateSettings;
    CStreamSettings m_StreamSettings;
    CNuvPipconf m_LiveWindowSettings;
    CChannelHistoryManager m_ChannelHistory;

private:
    void SetDamagedDefaults();
};
