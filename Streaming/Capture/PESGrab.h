// CPESGrab: the base of every grabber. It owns what all grabbers share: the recording request and
// the grab list, the receiver and proxy connection data, the player's data reader, one worker
// thread with the grabber's stop signal, the grabber lock, the state signals and the byte counters.
#pragma once

#include <atomic>
#include <memory>

#include "CString.h"
#include "CaptureTypes.h"
#include "CircularDataReader.h"
#include "File.h"
#include "PIDArray.h"
#include "PIDInfo.h"
#include "Propack.h"
#include "SafeTickCount.h"
#include "Signal.h"
#include "SignalMutex.h"
#include "ThreadStartStopper.h"
#include "pesstream.h"

class CPESWriter;

class AFX_EXT_CLASS CPESGrab : public CObject {
    DECLARE_DYNAMIC(CPESGrab)

public:
    static DWORD m_dwThreadPriority;
    // How long the PES grabber's StartRecord waits for data, ms.
    static DWORD m_dwWaitForReadData;
    // Received bytes after which the data-available signal is set.
    static const ULONGLONG MIN_DATA_READED_SIZE;

    CPESGrab(int bICam, HWND hMsgWnd, HWND hStreamWnd, CPIDArray& pidArray, LPCTSTR pszFileName, LPCTSTR pszHost,
             LPCTSTR pszUser, LPCTSTR pszPassword, HSIGNAL hRunning, HSIGNAL hTerminated, int nStreamingPort,
             DWORD dwMinReadTimeout, DWORD dwMaxReadTimeout, int bProxy, LPCTSTR pszProxyUser,
             LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort);
    CPESGrab(int bICam, HWND hMsgWnd, HWND hStreamWnd, CPIDArray& pidArray, LPCTSTR pszFileName, ULONG ulHostIP,
             LPCTSTR pszUser, LPCTSTR pszPassword, HSIGNAL hRunning, HSIGNAL hTerminated, int nStreamingPort,
             DWORD dwMinReadTimeout, DWORD dwMaxReadTimeout, int bProxy, LPCTSTR pszProxyUser,
             LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort);
    // Stops the grabber first.
    ~CPESGrab() override;
    CPESGrab(const CPESGrab&) = delete;
    CPESGrab& operator=(const CPESGrab&) = delete;

    // Data rate since the previous call, KiB per ms.
    virtual double GetStreamStatistics();
    virtual BOOL StartRecord(tagPIDINFO* pInfo, ULONGLONG ullMaxFileSize, tag_rec_outstream outStream);
    // Why the last StartRecord failed, where the grabber knows it: the user can act on a file that
    // cannot be created, not on a receiver that is fine.
    enum StartFailure : int {
        START_FAILURE_UNKNOWN = 0,  // the receiver's stream or anything else
        START_FAILURE_OUTPUT = 1,   // a recording file cannot be created in the recording's folder
    };
    int GetStartFailure() const { return m_nStartFailure.load(); }
    virtual BOOL StopRecord();
    virtual BOOL InitializeStreams();
    virtual void ClearStreams();
    // The grabber's stop signal; the player gets it as its abort signal.
    virtual HSIGNAL GetSignalAbort() { return m_Thread.GetSignalStop(); }

    static BOOL IsPIDINFOValid(const tagPIDINFO* pInfo);
    // TRUE when a TCP connection to host:port can be made within 800 ms.
    static BOOL CheckStreamingPorts(LPCTSTR pszHost, int nPort);
    // One path component made safe as a file name: line breaks, quotes, '*', '+', '/', '?', '\'
    // and other control characters become blanks, ':' too from the third character on (a drive
    // colon stays); "." and ".." become a blank. Empty for NULL.
    static CString GetRealFileName(LPCTSTR lpszFileName);

    UMC::DataReader* GetDataReader() { return m_pDataReader.get(); }
    CAbortable* GetAbortable() { return m_pDataReader.get(); }
    CCircularDataReader* GetCircularDataReader() { return m_pDataReader.get(); }
    // Whether any stream's list has seen AC-3.
    BOOL IsAC3();
    ULONGLONG GetAudioDataCount() const { return m_ullAudioDataCount.load(std::memory_order_relaxed); }
    ULONGLONG GetVideoDataCount() const { return m_ullVideoDataCount.load(std::memory_order_relaxed); }
    int GetPESStreamCount();
    // The stream at the index while recording; null outside the streams made.
    CPESStream* GetPESStream(int nIndex);
    BOOL IsICamStream() const { return m_bICam; }
    LPCTSTR GetFileName() const { return m_strFileName; }
    ULONGLONG GetMaxFileSize() const { return m_ullMaxFileSize; }

protected:
    // The default form of the derived grabbers: empty strings, time-outs 0 and 300, empty grab list.
    explicit CPESGrab(int bICam = 0, HWND hMsgWnd = nullptr, HWND hStreamWnd = nullptr, HSIGNAL hRunning = nullptr,
                      HSIGNAL hTerminated = nullptr);

    virtual BOOL WaitWhileReadDataAvailable(DWORD dwMilliseconds);

    // Opens the next file of a recording: base.ending, else base_NNN.ending with the next free part
    // number. Never replaces an existing file. openedName is the file name less its last three
    // characters.
    static BOOL OpenNextOutputFile(CFile& file, LPCTSTR pszBaseName, LPCTSTR pszEnding, int& nPartNumber,
                                   CString& strOpenedName);
    static BOOL OpenNextOutputFile(CFile& file, LPCTSTR pszBaseName, int nStreamIndex, LPCTSTR pszEnding,
                                   int& nPartNumber, CString& strOpenedName);
    // Writes the side file name + ".Info.xml" from the request copy.
    BOOL CreateAdditionalRecordingInfo(LPCTSTR pszName);

    // The writers on a worker thread: the data is the grabber.
    static UINT GenerateProgramStreamRoutine(LPVOID pData);
    static UINT GenerateProgramStreamMPVRoutine(LPVOID pData);
    static UINT GenerateRawAudioRoutine(LPVOID pData);
    UINT GenerateProgramStream();
    UINT GenerateProgramStreamMPV();
    UINT GenerateRawAudio();
    // Deletes the streams and packers.
    void RemoveStreams();
    // Hands the writer this grabber's streams, packers, output bits, signals, counters and files.
    void PrepareWriter(CPESWriter& writer);
    // Makes the writer of this recording and creates its first files, so that a recording that
    // cannot be written fails its start. FALSE (traced) when a file cannot be created.
    BOOL PrepareRecordingFiles(int kind);

    void AddVideoBytes(ULONGLONG n)
    {
        m_ullVideoDataCount.fetch_add(n, std::memory_order_relaxed);
        m_ullVideoStatistics.fetch_add(n, std::memory_order_relaxed);
    }
    void AddAudioBytes(ULONGLONG n)
    {
        m_ullAudioDataCount.fetch_add(n, std::memory_order_relaxed);
        m_ullAudioStatistics.fetch_add(n, std::memory_order_relaxed);
    }
    void ResetCounters();

    std::atomic<int> m_RequestedOutStream{0};
    HWND m_hMsgWnd;
    std::atomic<__int64> m_llStatisticsStart{0};
    CSafeTickCount m_TickCount;
    CString m_strProxyUser;
    CString m_strProxyPassword;
    DWORD m_dwMinReadTimeout = 0;
    DWORD m_dwMaxReadTimeout = 300;
    DWORD m_dwProxyIP = 0;
    int m_nProxyPort = 0;
    int m_bProxy = 0;
    int m_bICam;
    CString m_strUser;
    CString m_strPassword;
    int m_nPIDCount = 0;
    HWND m_hStreamWnd;
    HSIGNAL m_hRunning;
    HSIGNAL m_hTerminated;
    CSignal m_signalAnalyseComplete;
    CSignal m_signalAnalyseFailed;
    CSignal m_signalDataAvailable;
    CPIDArray m_PIDArray;
    std::atomic<int> m_bStop{0};
    // Set before the grabber's stop signal when the end is asked for (a stop, the end of the
    // stream); a stop signal without it is a failure that the writer reports.
    std::atomic<int> m_bEndRequested{0};
    // Set by a start that could not create its first file; cleared by the next start.
    std::atomic<int> m_nStartFailure{START_FAILURE_UNKNOWN};
    // The writer of the running recording, made by the start (its first files open).
    std::unique_ptr<CPESWriter> m_pWriter;
    CString m_strHost;
    int m_nStreamingPort = 0;
    CString m_strFileName;
    ULONGLONG m_ullMaxFileSize = ~0ULL;
    std::atomic<ULONGLONG> m_ullAudioDataCount{0};
    std::atomic<ULONGLONG> m_ullVideoDataCount{0};
    std::atomic<ULONGLONG> m_ullAudioStatistics{0};
    std::atomic<ULONGLONG> m_ullVideoStatistics{0};
    std::unique_ptr<CCircularDataReader> m_pDataReader;
    std::atomic<int> m_OutStream{0};
    CThreadStartStopper m_Thread;
    CPESStreamArray m_Streams;
    CPropackArray m_Packs;
    tagPIDINFO m_PIDInfo;
    // Shared, so that a StartRecord whose pumped wait saw the grabber deleted can still give it back.
    std::shared_ptr<CSignalMutex> m_pMutex;

private:
    friend class CPESWriter;  // opens its files as the grabbers do

    void Construct(CPIDArray& pidArray, LPCTSTR pszFileName, LPCTSTR pszUser, LPCTSTR pszPassword,
                   DWORD dwMinReadTimeout, DWORD dwMaxReadTimeout, int bProxy, LPCTSTR pszProxyUser,
                   LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort);
    void CreateDataReader();
};
