// CPESStream: one elementary stream of a recording, its ring and its element list, and the packing
// of its elements into program-stream packs. CTSStream is the form the transport-stream grabber
// feeds: its demultiplexer hands each packet's payload to WriteToBuffer.
#pragma once

#include <atomic>

#include "Afx.h"
#include "CString.h"
#include "CaptureTypes.h"
#include "Collections.h"
#include "Propack.h"
#include "PID.h"
#include "Signal.h"
#include "WSASocket.h"
#include "SignalMutex.h"
#include "ThreadStartStopper.h"
#include "cbuffer.h"
#include "list.h"

class AFX_EXT_CLASS CPESStream : public CObject {
    DECLARE_DYNAMIC(CPESStream)

public:
    static const DWORD PESCacheBuffer = 10485760;
    static const DWORD PESAudioCacheBuffer = 1747626;
    static const DWORD PESReadMaxSize = 524288;
    static const DWORD PESSocketReceiveBuffer = 32768;
    static const DWORD PESSocketReadTimeout = 800;
    static const DWORD m_dwReadTimeoutAfterFirstRead = 800;
    static const DWORD SleepTimeout = 1;
    static const DWORD m_dwThreadPriority = 15;

    // The short form: no connection data; audio rings of 1310720 bytes.
    CPESStream(HSIGNAL hAbort, _tagStreamType type, HWND hSocketWnd);
    // The full form of the PES grabber: one connection to the receiver per stream.
    CPESStream(HSIGNAL hAbort, HWND hNotify, _tagStreamType type, HWND hSocketWnd, LPCTSTR pszHost, LPCTSTR pszUser,
               LPCTSTR pszPassword, const CPID* pPID, int nPort, int bProxy, LPCTSTR pszProxyUser,
               LPCTSTR pszProxyPassword, ULONG ulProxyIP, int nProxyPort, int nKept1, int bDetailedStats, int nKept2);
    CPESStream();
    ~CPESStream() override;
    CPESStream(const CPESStream&) = delete;
    CPESStream& operator=(const CPESStream&) = delete;

    virtual int StartStreaming(int findStreamId);
    virtual int StopStreaming();

    // Connects and asks for the PES data of the PID; 1 when the reply holds "200".
    int OpenStream(LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword, int nPort, const CPID& pid, int bProxy,
                   LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, ULONG ulProxyIP, int nProxyPort);
    static UINT PESReadStreamRoutine(LPVOID pData);
    int IsThreadTerminated() const { return !m_Thread.IsThreadRunning(); }

    int IsStarted() const { return m_bStarted.load(); }
    _tagStreamType GetStreamType() const { return m_type; }
    LPCTSTR GetTypeString() const;
    CBuffer* GetBuffer() { return m_pBuffer; }
    CXlist* GetXList() { return m_pList; }
    CSequenzeReader* GetSequenzeReader() { return m_pList ? m_pList->GetSequenzeReader() : nullptr; }
    __int64 GetBufferByteCount() const { return m_pBuffer ? m_pBuffer->GetByteCount() : 0; }
    // Read by the feeding thread while the writer gives the ids out: atomic.
    int GetStreamID() const { return m_StreamId.load(); }
    void SetStreamID(int id) { m_StreamId = static_cast<BYTE>(id); }
    int IsAC3() const { return m_pList ? m_pList->GetAC3() : 0; }
    void SetPtsOffset(double offset) { m_dPtsOffset = offset; }
    double GetPtsOffset() const { return m_dPtsOffset; }
    // AC-3 sub-stream number of the packs (0x80, 0x81, ... in stream order).
    void SetSubStreamId(BYTE id) { m_SubStreamId = id; }
    BYTE GetSubStreamId() const { return m_SubStreamId.load(); }
    // TRUE once no more bytes come into the ring (the grabber's stream ended or was stopped).
    BOOL IsInputEnded() const { return m_pBuffer && m_pBuffer->IsInputEnded(); }
    // TRUE once the element list has ended and the packer has taken all it held.
    BOOL IsDrained() const { return m_bListEnded ? TRUE : FALSE; }
    // Set when the element list changes (a new element, or its end).
    HSIGNAL GetElementSignal() const { return m_pList ? m_pList->GetChangeSignal() : nullptr; }

    // Packing (the program-stream multiplexer).
    void FillPropack(CPropack* pPack);
    __int64 FillRawAudio(BYTE* pOut);
    int GetStartPts(_tagPESELEM& element);

protected:
    CPESStream(HSIGNAL hAbort, _tagStreamType type, DWORD dwAudioRing);
    void fill_video_pp(CPropack* pPack);
    void fill_audio_pp(CPropack* pPack);
    // Takes the next element after the current one; FALSE when the list ended.
    BOOL NextElement();
    void ApplyWrap();
    // When the current element's clock started over, the offset moves so that it goes on after prevRel.
    BOOL KeepClockRunning(double prevRel);
    // Copies the current element's next bytes to p, up to end; FALSE when the ring failed.
    BOOL CopyElementBytes(BYTE*& p, const BYTE* end);

    CSignalMutex m_lock;
    CThreadStartStopper m_Thread;
    std::atomic<int> m_bStarted{0};
    HSIGNAL m_hAbort = nullptr;
    std::atomic<int> m_bStop{0};
    _tagStreamType m_type = STREAMTYPE_UNKNOWN;
    CBuffer* m_pBuffer = nullptr;
    CXlist* m_pList = nullptr;
    std::atomic<BYTE> m_StreamId{0};
    std::atomic<BYTE> m_SubStreamId{0x80};
    int PESReadStream();
    // connection of the PES grabber
    CWSASocket m_Socket;
    CString m_strHost, m_strUser, m_strPassword, m_strProxyUser, m_strProxyPassword;
    CPID m_PID;
    int m_bHasPID = 0;
    int m_nPort = 0;
    int m_bProxy = 0;
    ULONG m_ulProxyIP = 0;
    int m_nProxyPort = 0;
    DWORD m_dwReceiveTimeout = 800;
    int m_bDetailedStats = 0;
    std::atomic<ULONGLONG> m_ullReceived{0};

    // packing state
    CBUFPOS m_posRead = 0;
    _tagPESELEM m_CurElem;
    __int64 m_llElemRest = 0;
    int m_bFirstPack = 1;
    double m_dPtsOffset = 0;
    int m_bPtsNeeded = 0;
    _tagSTARTFLAG m_PendingStart = STARTFLAG_OTHER;
    double m_dVideoSrcWanted = 0;
    int m_nElemSinceSequence = 0;
    double m_dAudioTicksPerByte = 0;
    double m_dCurPts = 0;
    double m_dPrevPts = 0;
    double m_dClockStep = 0;  // the last step of the stream's time from one element to the next
    // A jump of the clock waits for the next element: a lone faulty time stamp that it contradicts
    // is taken back, a splice it confirms stays.
    int m_bClockJumpPending = 0;
    double m_dPendingJump = 0;   // the jump as it came, 90 kHz ticks
    double m_dPendingShift = 0;  // what it added to the offset
    int m_bRawStarted = 0;
    // the element list ended and everything it held is packed: the stream's packs stay empty
    int m_bListEnded = 0;
    int m_bAc3RateUnset = 1;
};

class AFX_EXT_CLASS CTSStream : public CPESStream {
    DECLARE_DYNAMIC(CTSStream)

public:
    CTSStream(UINT pid, BYTE streamId, HSIGNAL hAbort, HWND hNotify, _tagStreamType type, HWND hSocketWnd);
    ~CTSStream() override;

    int StartStreaming(int findStreamId) override;
    int StopStreaming() override;
    // Stages one packet's payload and moves staged bytes into the ring; 0 when it was dropped.
    // Where the PES packets begin is not known: from here on the video parser searches for them.
    int WriteToBuffer(BYTE* pData, DWORD len);
    // The same for a payload that begins a PES packet (bUnitStart: the packet's unit start flag)
    // or goes on with one; the video parser then takes the next PES packet from these marks.
    int WritePayload(const BYTE* pData, DWORD len, BOOL bUnitStart);
    // No more payload comes: the staged bytes go into the ring, which then reports its end.
    void EndOfInput();
    UINT GetPID() const { return m_nPID; }

private:
    // Hands the payloads written ahead in the ring to the parser.
    void CommitStaged();

    UINT m_nPID;
    // Payload bytes written into the ring past its write pointer, handed over in batches of
    // m_nBatch (one wake-up of the parser each); m_nFree is the ring's free room last asked for.
    DWORD m_nStaged = 0;
    DWORD m_nFree = 0;
    BOOL m_bMarks = FALSE;  // the ring keeps unit marks
    static const DWORD m_nBatch = 32768;
};

class AFX_EXT_CLASS CPESStreamArray : public CObject {
    DECLARE_DYNAMIC(CPESStreamArray)

public:
    CPESStreamArray() = default;
    ~CPESStreamArray() override { RemoveAll(); }
    CPESStreamArray(const CPESStreamArray&) = delete;
    CPESStreamArray& operator=(const CPESStreamArray&) = delete;

    INT_PTR Add(CPESStream* p) { return m_arr.Add(p); }
    CPESStream* operator[](INT_PTR i) const { return m_arr.GetAt(i); }
    CPESStream* GetAt(INT_PTR i) const { return m_arr.GetAt(i); }
    INT_PTR GetSize() const { return m_arr.GetSize(); }
    // Stops and deletes every stream.
    void RemoveAll();

private:
    CArray<CPESStream*, CPESStream*> m_arr;
};
