// The target formats the transcoder offers: a title, a file extension and the stream types of
// its container, video and audio.
#pragma once

#include "CString.h"
#include "Collections.h"
#include "UmcStreamTypes.h"
#include "WinTypes.h"

class AFX_EXT_CLASS CStreamInfo {
public:
    CStreamInfo() = default;
    CStreamInfo(LPCTSTR lpszTitle, LPCTSTR lpszExt, UINT nSystem, UINT nVideo, UINT nAudio);
    virtual ~CStreamInfo() = default;
    CStreamInfo(const CStreamInfo&) = default;
    CStreamInfo& operator=(const CStreamInfo&) = default;

    const CString& GetStreamTitle() const { return m_strTitle; }
    // Without the dot.
    const CString& GetFileExt() const { return m_strExt; }
    // The engine needs no parameter file: empty for every offered format.
    const CString& GetParamFileName() const { return m_strParamFile; }

    UINT GetAudioStreamType() const { return m_nAudioType; }
    void SetAudioStreamType(UINT nType) { m_nAudioType = nType; }
    UINT GetVideoStreamType() const { return m_nVideoType; }
    UINT GetSystemStreamType() const { return m_nSystemType; }

protected:
    CString m_strTitle;
    CString m_strExt;
    CString m_strParamFile;
    UINT m_nSystemType = UMC::UNDEF_STREAM;
    UINT m_nVideoType = UMC::UNDEF_VIDEO;
    UINT m_nAudioType = UMC::UNDEF_AUDIO;
};

class AFX_EXT_CLASS CStreamInfoArray : public CArray<CStreamInfo, const CStreamInfo&> {
public:
    // Empties the array and fills it with the offered target formats: MPEG-2 program stream,
    // MPEG-2 transport stream, MP4 (H.264 and AAC), MP3 audio.
    static void GetDefaultStreamInfos(CStreamInfoArray& infos);
};
