// The live-TV player: demultiplexes a transport stream pulled through a data reader, decodes its
// video and one audio track, and presents both on the stream's clock. The picture goes to the video
// surface registered for the display window, the sound to an audio sink.
#pragma once

#include <memory>
#include "CString.h"

#include <QtGui/QImage>

#include "AudioSink.h"
#include "CSize.h"
#include "IAbortable.h"
#include "Signal.h"
#include "UmcDataReader.h"
#include "VideoSurface.h"
#include "WinTypes.h"

// Only carried through: the player needs nothing of it on this platform.
class CDirectXHolder;

namespace Avdeko {
struct PlayerState;
}

// Library start and stop of the host.
extern "C" AFX_EXT_CLASS BOOL InitializeAvdeko();
extern "C" AFX_EXT_CLASS void TerminateAvdeko();

class AFX_EXT_CLASS CAVPlayer {
public:
    // Colour formats of the picture (UMC::ColorFormat numbering).
    enum { COLOR_RGB32 = 11, COLOR_RGB24 = 12, COLOR_RGB555 = 14 };
    static constexpr int VOLUME_MAX = 10000;

    CAVPlayer(UMC::DataReader* pReader = nullptr, HSIGNAL hAbort = nullptr, IAbortable* pAbortable = nullptr,
              HWND hDisplay = nullptr, int nReserved1 = 0, int nColorFormat = COLOR_RGB32, int nReserved2 = 0);
    virtual ~CAVPlayer();
    CAVPlayer(const CAVPlayer&) = delete;
    CAVPlayer& operator=(const CAVPlayer&) = delete;

    // Configuration, taken by the next Initialize.
    void SetAVResyncTimeout(int nMilliseconds);
    void SetAbortSignal(HSIGNAL hAbort);
    void SetDirectX(CDirectXHolder* pHolder);
    void SetDataReader(UMC::DataReader* pReader, IAbortable* pAbortable);
    void SetDisplayWindow(HWND hWnd);
    void SetAVSync(BOOL bSync);
    void SetDeinterlaceMode(int nMode);
    void SetUseSelecetdAVInfo(BOOL bUse);
    void SetPumpMessageWindow(HWND hWnd);
    void SetColorFormat(BOOL bAutomatic, int nFormat, BOOL bGdi);
    // Video and audio PID to prefer; 0 leaves the choice to the player.
    void SetPreferredPIDs(int nFirst, int nSecond);
    // Where the sound goes; null: the desktop's audio output. The sink must outlive the playback.
    void SetAudioSink(IAudioSink* pSink);

    // Opens the stream and waits until the first picture is decoded (or, without video, the first
    // sound), bounded; FALSE when the stream cannot be played or the abort signal is set meanwhile.
    BOOL Initialize();
    // Readiness: the picture's dimensions are known.
    virtual BOOL IsReady() const;
    virtual BOOL IsRunning() const;
    // Ends every thread of the playback; TRUE when it was running and has ended.
    virtual BOOL Stop();

    // Pictures are scaled to this rectangle's size from the next one on (coded size while empty).
    void SetDisplayRect(const RECT* pRect);
    void SetSurfaceVislible(BOOL bVisible);
    BOOL GetDisplayDimension(CSize& size) const;
    BOOL GetAspectRatioDimension(CSize& size) const;

    // 0..10000; attenuation in hundredths of a decibel below 10000, silence at 0.
    BOOL GetVolume(int& nVolume) const;
    BOOL SetVolume(int nVolume);

    // A bitmap of the current picture, null when there is none; the caller owns it.
    HBITMAP SnapShot() const;
    // The current picture as last shown (null image when there is none).
    QImage CurrentFrame() const;

    int GetNumberOfAudioTracks() const;
    int GetSelectedAudioTrack() const;
    CString GetAudioTrackDesc(int nIndex) const;
    BOOL IsSelectedAudioTrack(int nIndex) const;
    BOOL SelectAudioTrack(int nIndex);

    // Grey picture.
    BOOL IsNostalgyMode() const;
    void SetNostalgyMode(BOOL bOn);

private:
    std::shared_ptr<Avdeko::PlayerState> m_state;
};
