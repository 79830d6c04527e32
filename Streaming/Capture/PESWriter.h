// CPESWriter: the three recording writers of a grabber's worker thread. The program-stream writer
// multiplexes the streams' 4096-byte packs into ".mpg" files (and the live view), the elementary-
// stream writer puts each stream's packs into its own ".mpv"/".mpa" file, and the audio writer
// writes the raw audio bytes into ".mp3" files. The grabber hands in its streams, packers, output
// bits, signals and the file operations it owns.
#pragma once

#include <atomic>
#include <functional>

#include "CString.h"
#include "CaptureTypes.h"
#include "File.h"
#include "ICircularBuffer.h"
#include "Propack.h"
#include "Signal.h"
#include "pesstream.h"

class AFX_EXT_CLASS CPESWriter {
public:
    // The system header template: 12 bytes, the video entry and room for 9 audio entries.
    static const BYTE m_BaseHeader[42];

    // Files open as the grabbers open them (CPESGrab::OpenNextOutputFile).
    CPESWriter();
    CPESWriter(const CPESWriter&) = delete;
    CPESWriter& operator=(const CPESWriter&) = delete;

    unsigned GenerateProgramStream();
    unsigned GenerateProgramStreamMPV();
    unsigned GenerateRawAudio();

    // Gives the audio streams their ids (MPEG audio 0xC0, 0xC1, ...; AC-3 keeps 0xBD and gets the
    // sub-streams 0x80, 0x81, ...) and writes the system header; its length.
    static int BuildSystemHeader(CPESStreamArray& streams, BYTE* pOut);

    // What the grabber hands in.
    CPESStreamArray* m_pStreams = nullptr;
    CPropackArray* m_pPacks = nullptr;
    int m_nOutBits = 0;
    CString m_strFileName;
    ULONGLONG m_ullMaxFileSize = ~0ULL;
    HSIGNAL m_hStop = nullptr;  // the grabber's stop signal
    std::atomic<int> m_bStop{0};
    HSIGNAL m_hRunning = nullptr;
    HSIGNAL m_hDataAvailable = nullptr;
    ICircularBuffer* m_pLive = nullptr;
    std::function<void()> m_fnInterruptLive;
    std::function<BOOL(CFile&, LPCTSTR, LPCTSTR, int&, CString&)> m_fnOpenFile;
    std::function<BOOL(CFile&, LPCTSTR, int, LPCTSTR, int&, CString&)> m_fnOpenStreamFile;
    std::function<void(LPCTSTR)> m_fnSideFile;
    std::function<void(ULONGLONG n, BOOL bAudio)> m_fnCount;
    std::function<void()> m_fnResetCounters;

private:
    BOOL StopSignalled(DWORD ms) const { return m_hStop && WaitForSingleSignal(m_hStop, ms) == WAIT_OBJECT_0; }
    void Terminated(int wParam);
    // The index of the pack with the smallest wanted SCR; -1 when no stream has data left.
    INT_PTR ChoosePack() const;
    BOOL WaitPackFilled(INT_PTR i);
    int ReadAspect(const CPropack* pPack);
    void Count(ULONGLONG n, BOOL bAudio)
    {
        if (m_fnCount) m_fnCount(n, bAudio);
    }
    void SideFile(const CString& name)
    {
        if (m_fnSideFile) m_fnSideFile(name);
    }
    void StopAll();
    unsigned RunMultiplex(BOOL bMpv);
};
