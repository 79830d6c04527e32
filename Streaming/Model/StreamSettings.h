// Where and under which name recordings are written, kept in the registry-backed archive
// "SETTINGS\StreamingServer"; and the Windows-version tests of the main window.
#pragma once

#include "Archive.h"
#include "CString.h"
#include "Object.h"

class CChannel;
struct tagPIDINFO;

class AFX_EXT_CLASS CStreamSettings : public CObject {
    DECLARE_SERIAL(CStreamSettings)

public:
    CStreamSettings();
    ~CStreamSettings() override;

    // The archive layout is a stored format: the order below is not the order of the fields.
    void Serialize(CArchive& ar) override;

    // 1 when the archive value was read, 0 when it is missing or too short.
    int LoadStreamingServerSettings(LPCTSTR lpszPath);
    // 1 when the archive value was written.
    int SaveStreamingServerSettings(LPCTSTR lpszPath);

    // The base name of a recording's files from the channel's name and the title of its event
    // running now (NULL channel: neither). Every part is cleaned so that the name stays one file
    // name. Returns 1.
    static int BuildFileName(CStreamSettings* pSettings, CChannel* pChannel, CString& strFileName);
    // The base name of a planned or requested recording's files, from the request's channel name
    // and title; the channel is not used. Every part is cleaned so that the name stays one file
    // name. Returns 1.
    static int BuildFileName(CStreamSettings* pSettings, CChannel* pChannel, CString& strFileName, tagPIDINFO* pPIDInfo);

    void SetUseDirectoryOnPeriodical(int bUse) { m_bUseSubDirectoryOnPeriodicals = bUse; }
    int IsUseSubDirectoryOnPeriodicals() const { return m_bUseSubDirectoryOnPeriodicals; }

    int m_nServerOption;
    WORD m_wServerValue;
    int m_bFileNameWithChannel;
    int m_bFileNameWithTitle;
    int m_bFileNameWithDate;
    int m_bFileNameWithTime;
    int m_bNoFileSizeLimit;
    int m_bUseSubDirectoryOnPeriodicals;
    int m_nMaxFileSize;  // MiB, -1 for no limit
    CString m_strVideoDirectory;
    CString m_strAudioDirectory;
    int m_bPassPIDInfo;

protected:
    // One part of a file name made from receiver text: cleaned like every recording file name,
    // and also rid of backslashes (separators here) and control characters; "." and ".."
    // become empty. The result never leaves the recording folder.
    static CString CleanFileNamePart(LPCTSTR lpszText);
    // The file name from the channel name (NULL: none) and the title (NULL: no title part).
    static int ComposeFileName(const CStreamSettings* pSettings, LPCTSTR lpszChannelName, LPCTSTR lpszTitle, DATE dtNow,
                               CString& strFileName);
};

AFX_EXT_CLASS int IsOSWindowsXPOrLower();
AFX_EXT_CLASS int IsOSWindows7OrHigher();
AFX_EXT_CLASS int IsOSWindows7();
AFX_EXT_CLASS int IsOSVista();
