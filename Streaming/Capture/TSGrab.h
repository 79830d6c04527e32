// CTSGrab: the grabber of Enigma 1, Enigma 2 and Neutrino receivers. One TCP connection to the
// streaming port carries the channel's transport stream; a reader thread keeps it packet-aligned,
// feeds the live view, the stream analysis and the transport-stream recorder.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "PESGrab.h"
#include "TSAnalyzerArray.h"
#include "TSDemux.h"
#include "WriteFailureRule.h"
#include "WSASocket.h"

class AFX_EXT_CLASS CTSGrab : public CPESGrab {
    DECLARE_DYNAMIC(CTSGrab)

public:
    static const DWORD TS_READ_SIZE_TV;
    static const DWORD TS_PACKAGE_NUM_TV;
    static const DWORD TS_READ_SIZE_RADIO;
    static const DWORD TS_PACKAGE_NUM_RADIO;
    static const DWORD TS_SOCKET_RECEIVE_BUFFER;
    static const DWORD TS_MAX_READ_RETRY;
    static const DWORD TS_READ_INCREMENT;
    static const DWORD TS_READ_DECREMENT;
    static const DWORD MIN_ANALYSE_DATACOUNT;
    static const DWORD TS_ANALYSE_TIMEOUT;
    static const DWORD TS_READ_STREAM_PRIORITY;
    static const DWORD TS_PES_GRAB_PRIORITRY;

    explicit CTSGrab(int bICam = 0);
    CTSGrab(int bICam, HWND hMsgWnd, HWND hStreamWnd, CPIDArray& pidArray, LPCTSTR pszFileName, LPCTSTR pszHost,
            LPCTSTR pszUser, LPCTSTR pszPassword, int nHttpPort, HSIGNAL hRunning, HSIGNAL hTerminated,
            LPCTSTR pszStreamPath, int nStreamingPort, DWORD dwMinReadTimeout, DWORD dwMaxReadTimeout, int bProxy,
            LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort, int nReserved);
    CTSGrab(int bICam, HWND hMsgWnd, HWND hStreamWnd, CPIDArray& pidArray, LPCTSTR pszFileName, ULONG ulHostIP,
            LPCTSTR pszUser, LPCTSTR pszPassword, int nHttpPort, HSIGNAL hRunning, HSIGNAL hTerminated,
            LPCTSTR pszStreamPath, int nStreamingPort, DWORD dwMinReadTimeout, DWORD dwMaxReadTimeout, int bProxy,
            LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort, int nReserved);
    ~CTSGrab() override;

    BOOL StartRecord(tagPIDINFO* pInfo, ULONGLONG ullMaxFileSize, tag_rec_outstream outStream) override;
    BOOL StopRecord() override;
    BOOL InitializeStreams() override;
    void ClearStreams() override;

    virtual BOOL OpenStream(CWSASocket& socket, LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword, int nHttpPort,
                            int nStreamingPort, int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword,
                            DWORD dwProxyIP, int nProxyPort, LPCTSTR pszPath);
    static BOOL OpenStreamStatic(CWSASocket& socket, LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword,
                                 int nStreamingPort, int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword,
                                 DWORD dwProxyIP, int nProxyPort, LPCTSTR pszPath);

    BOOL IsPMT(UINT nPID);
    static BOOL IsPAT(UINT nPID) { return nPID == 0; }
    static BOOL IsSDT(UINT nPID) { return nPID == 17; }
    static BOOL IsEIT(UINT nPID) { return nPID == 18; }
    static BOOL IsNullPackage(UINT nPID) { return nPID == 8191; }
    static BOOL IsSystemTable(UINT nPID) { return nPID < 32 || nPID == 8191; }
    BOOL IsValidTSPID(UINT nPID, _tagAnalyseTS& record);
    BOOL FindValidANALYSE_TS(_tagAnalyseTS& record, UINT nPID);
    BOOL FreeAnalyser();
    // The analysis while it exists (tests and diagnostics).
    BOOL IsHD();
    int GetParseMode() const { return m_nParseMode; }
    int IsFullTS() const { return m_bFullTS; }
    tag_rec_outstream GetOutStream() const { return static_cast<tag_rec_outstream>(m_OutStream.load()); }

protected:
    // The reader's loop. An override only reads: it ends when it returns, and the routine then
    // hands what arrived to the recording, writes out what the TS recorder holds, closes the
    // socket and sets the stop signal (EndReader), whatever the override did.
    virtual UINT ReadStreamTS();
    static UINT ReadStreamTSRoutine(LPVOID pData);
    BOOL WaitWhileReadDataAvailable(DWORD dwMilliseconds) override;
    static BOOL WaitForAnalyzer(CTSGrab* pGrab, int volatile& bFullTS);
    BOOL DoParseTS(BYTE* pData, DWORD dwLen);
    // The demultiplexer: each packet's payload to its stream.
    BOOL DoParseMPEG(BYTE* pData, DWORD dwLen);
    void WriteToDataReader(BYTE* pData, DWORD dwLen);

    // Sends the whole request (UTF-8, without terminating zero). FALSE when the socket refuses.
    static BOOL SendRequest(CWSASocket& socket, const CString& strRequest);

    // What a reader carries from block to block: the analysis state and the received total.
    struct CReaderState {
        CReaderState(const CPIDArray& pids, int bICam, DWORD n = 0);
        CPIDArray analysePIDs;
        int bAnalyseDone;
        int bComplete;
        bool bDataAvailableSent = false;
        ULONGLONG ullReceived = 0;
        // The block being filled and how much of it holds data.
        std::vector<BYTE> block;
        DWORD offset = 0;
        // Ended by the stop signal: what is in hand is not recorded.
        bool bAborted = false;
        // The reader's end closes a TS file it recorded into.
        bool bCloseFile = false;
        // Posted once the reader has ended and written all out (0: nothing).
        UINT nEndMessage = 0;
        WPARAM wEndParam = 0;
        // Whole blocks that came after the analysis while the start was still making the
        // recording: they go to it first once it is ready.
        std::vector<BYTE> held;
        bool bHeldFull = false;
    };
    // The reader's state with a block of n bytes, kept for EndReader; a reader calls it first.
    CReaderState& BeginReader(int bICam, DWORD n);
    // Whatever the reader was: the end of its input reaches the recording, the TS recorder's
    // bytes reach the file, the socket closes, the stop signal is set, the end message posted.
    void EndReader();
    // Keeps a full block of n bytes packet-aligned. TRUE when data was moved down: the block then
    // waits at offset for `remaining` more bytes. pszFixing (when given) traces the bytes missing
    // after each search.
    BOOL RealignBlock(BYTE* block, DWORD n, DWORD& offset, DWORD& remaining, const char16_t* pszNotSync,
                      DWORD dwNotSyncLevel, const char16_t* pszFixing);
    // A full, aligned block: data-available signal, analysis, then the recorder. FALSE when the
    // reader must end (the analysis failed).
    BOOL ProcessBlock(BYTE* block, DWORD n, CReaderState& state);
    // Hands the whole packets of a recording block to the recorder in force.
    void Record(BYTE* pData, DWORD dwLen);
    // The reader's end (not by the stop signal): the whole packets of the block in hand are
    // recorded, the streams take what they staged and end, and the writer packs all of it.
    void EndRecordingInput(CReaderState* pState);
    // A stop the user asked for while a program-stream recording runs: the reader ends first and
    // the writer packs what arrived before the stop. Waits for that (bounded).
    void DrainBeforeStop();
    // A recording that cannot go on: the reader ends, the host gets WM_GRABBER_TERMINATED (1).
    void RecordingFailed(LPCTSTR pszCause);
    // The reader's last step: what the TS recorder gathered goes into the file before it closes
    // (dropped when the recording already failed).
    void FlushTSOutput();

    CSafeTickCount m_TSTickCount;
    ULONGLONG m_ullFileBytes = 0;
    CFile m_TSFile;
    std::atomic<int> m_nParseMode{0};
    std::atomic<int> m_bParseEnabled{0};
    int m_nReserved = 0;
    CPIDArray m_ReaderPIDArray;
    CWSASocket m_Socket;
    CString m_strStreamPath;
    CTSAnalyzerArray* m_pAnalyzer = nullptr;
    ANALYSE_TS_ARRAY m_ValidPIDs;
    std::atomic<int> m_bFullTS{0};
    int m_bStreamsMade = 0;
    int m_nHttpPort = 80;
    std::atomic<int> m_bReaderStop{0};
    std::atomic<int> m_bRecordingFailed{0};
    // The reader of this start has received stream bytes.
    std::atomic<int> m_bReaderGotData{0};
    // Runs the recording writer; it watches the grabber's stop signal, not its own.
    CThreadStartStopper m_WriterThread;

private:
    void ConstructTS(CPIDArray& pidArray, LPCTSTR pszStreamPath, int nHttpPort, int nReserved);
    BOOL OpenStreamWith(CWSASocket& socket, LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword, int nStreamingPort,
                        int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort,
                        LPCTSTR pszPath, DWORD dwReceiveTimeout, const char16_t* pszNoResponse);
    // The end of a failed start: stops the grabber when a thread may still run, posts the message.
    BOOL FailStart(BOOL bStop, UINT nMessage);
    // Writes into the TS file; a lasting failure (no space, several in a row) ends the reader.
    BOOL WriteTS(const BYTE* pData, UINT nLength);
    // Writes the first n gathered bytes and keeps the rest; FALSE when the recording failed.
    BOOL WriteTSPending(size_t n);

    // PID of the request's PMT, noted before the PMT entry leaves the grab lists (0xFFFFFFFF: none).
    UINT m_nPMTPID = 0xFFFFFFFF;
    int m_nTSPartNumber = 0;
    CWriteFailureRule m_WriteFailures;
    // PID -> stream table of the demultiplexer, built with the streams.
    CTSDemux m_Demux;
    // What a filtered TS recording does with each PID, built at its first block from the grab list
    // and the analysis (both fixed for the recording), so a packet costs one look-up and no lock.
    enum : BYTE { kTSDrop = 0, kTSKeepVideo, kTSKeepAudio };
    BYTE m_TSFilter[8192];
    bool m_bTSFilterBuilt = false;
    // The recorded packets gather here and go to the file CPESWriter::kWriteBuffer bytes at a
    // time (reader thread only); the rest is written at a split and at the reader's end.
    std::vector<BYTE> m_TSOut;
    size_t m_nTSPending = 0;
    // Set by the reader once it records into m_TSFile: only then was the file opened before it
    // looked (a start may open it while a reader that saw no recording ends).
    bool m_bReaderHeldFile = false;
    // The running reader's state (reader thread only), from BeginReader to EndReader.
    std::unique_ptr<CReaderState> m_pReader;
    // Builds m_TSFilter; FALSE when the analysis lacks a grabbed PID (the recording then takes the
    // full stream).
    BOOL BuildTSFilter();
    // An audio recording whose analysis stayed undecided (the video, mostly): m_ValidPIDs becomes
    // the request's audio PIDs that came (as the analysis or their names tell), or else the first
    // stream the analysis found to be audio. FALSE when there is none.
    BOOL KeepUndecidedAudio();
    // Set by the reader thread once it runs (and has set the host's running signal).
    CSignal m_signalReaderBegun{FALSE, TRUE};
    // A start is making the recording (cleared, then m_signalStartSettled set, when it returns):
    // the reader keeps what arrives meanwhile instead of dropping it.
    std::atomic<int> m_bStartPending{0};
    CSignal m_signalStartSettled{FALSE, TRUE};
    // Set when the analysis cannot decide the streams in time (its buffer filled, or the start's
    // wait ran out): the reader ends the analysis and the start records the full stream.
    enum { kAnalyseDecided = 0, kAnalyseBufferFull, kAnalyseTimedOut };
    std::atomic<int> m_nAnalyseUndecided{kAnalyseDecided};
    // Hands what the reader kept during the start to the recording, in blocks of the reader's size.
    void RecordHeld(CReaderState& state);
    // Cleared when the grabber is being destroyed; a pumped wait checks it before it goes on.
    std::shared_ptr<std::atomic<bool>> m_pAlive;
};
