// CPESWriter: the three recording writers of a grabber's worker thread. The program-stream writer
// multiplexes the streams' 4096-byte packs into ".mpg" files (and the live view), the elementary-
// stream writer puts each stream's packs into its own ".mpv"/".mpa" file, and the audio writer
// writes the raw audio bytes into ".mp3" files. The grabber hands in its streams, packers, output
// bits, signals and the file operations it owns.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "CString.h"
#include "CaptureTypes.h"
#include "File.h"
#include "ICircularBuffer.h"
#include "Propack.h"
#include "Signal.h"
#include "WriteFailureRule.h"
#include "pesstream.h"

class AFX_EXT_CLASS CPESWriter {
public:
    // The system header template: 12 bytes, the video entry and room for 9 audio entries.
    static const BYTE m_BaseHeader[42];
    // The transport-stream recorder gathers its packets up to this many bytes per write.
    static const size_t kWriteBuffer = 256 * 1024;

    // Files open as the grabbers open them (CPESGrab::OpenNextOutputFile).
    CPESWriter();
    CPESWriter(const CPESWriter&) = delete;
    CPESWriter& operator=(const CPESWriter&) = delete;

    unsigned GenerateProgramStream();
    unsigned GenerateProgramStreamMPV();
    unsigned GenerateRawAudio();

    enum class Kind { ProgramStream, ElementaryStreams, RawAudio };
    // Opens the first file of every output of that writer (none for a live-only program stream),
    // so that a recording that cannot be written fails before it is started. FALSE when one cannot
    // be created; those opened are closed again.
    BOOL OpenFirstFiles(Kind kind);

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
    // Writes to an output file (CFile::Write unless set); a CFileException is a failed write.
    std::function<void(CFile&, const BYTE*, UINT)> m_fnWriteFile;
    // Counts bytes once they are in their file, pack by pack and chunk by chunk.
    std::function<void(ULONGLONG n, BOOL bAudio)> m_fnCount;
    std::function<void()> m_fnResetCounters;
    // TRUE when the grabber asked for the end (a stop, or the end of its stream): a stop signal
    // without it is a failure the host is told of.
    std::function<BOOL()> m_fnEndExpected;

private:
    BOOL StopSignalled(DWORD ms) const { return m_hStop && WaitForSingleSignal(m_hStop, ms) == WAIT_OBJECT_0; }
    void Terminated(int wParam);
    // The index of the pack with the smallest wanted SCR; -1 when no stream has data left.
    INT_PTR ChoosePack() const;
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
    // Opens the next file of output f, with its side file when bSideFile is set.
    BOOL OpenOutput(size_t f, Kind kind, BOOL bSideFile = TRUE);
    // Writes one pack or chunk into output f and counts it (bAudio tells the counter what it is).
    // A failed write is judged by the write-failure rule: FALSE when it ends the recording.
    BOOL Write(size_t f, const BYTE* p, UINT n, LPCTSTR who, BOOL bAudio);
    // Ends the recording: stop signal, files closed with what was written, running signal reset;
    // a failure is traced with its cause and posted as the grabber's end.
    void Finish(LPCTSTR who);
    void Fail(const CString& cause);
    // TRUE when every stream's input has ended (the grabber's stream ended or was stopped).
    BOOL AllInputEnded() const;

    std::vector<std::unique_ptr<CFile>> m_files;
    std::vector<ULONGLONG> m_fileBytes;
    CWriteFailureRule m_writeFailures;
    int m_nPart = 1;
    BOOL m_bFilesOpen = FALSE;
    CString m_strFailure;
};
