// CXlist: the element list of one elementary stream. A parser thread ("XList") scans the stream's
// ring for PES headers and start codes and appends elements (stretches of the stream's bytes with
// their PTS); the packer takes them one after another with GetElement and DiscardElement.
#pragma once

#include <atomic>
#include <memory>

#include "Afx.h"
#include "CaptureTypes.h"
#include "SequenzeReader.h"
#include "Signal.h"
#include "SignalMutex.h"
#include "SignalSimpleMutex.h"
#include "SignalWatch.h"
#include "ThreadStartStopper.h"
#include "cbuffer.h"

enum _tagSTARTFLAG : DWORD {
    STARTFLAG_OTHER = 0,
    STARTFLAG_SEQUENCE = 1,  // 00 00 01 B3
    STARTFLAG_GOP = 2,       // 00 00 01 B8
    STARTFLAG_PICTURE = 3,   // 00 00 01 00
};

struct _tagPESELEM {
    CBUFPOS position = 0;
    int length = 0;
    double pts = 0;
    _tagSTARTFLAG start = STARTFLAG_OTHER;
    DWORD end = 0;
    // aspect_ratio_information of the sequence header the element begins with (-1: none)
    int aspect = -1;
};

class AFX_EXT_CLASS CXlist : public CObject {
    DECLARE_DYNAMIC(CXlist)

public:
    static const int m_ListMaxElements = 480;
    // A parser that found the list full goes on once the packer has taken this many: one wake-up
    // per batch instead of one per element.
    static const int m_RoomBatch = m_ListMaxElements / 4;
    static const DWORD XLIST_TIMEOUT = 8000;
    static const int MaxPTSReads = 40;
    static const int m_MaxAudioLength = 19925;
    static const DWORD m_dwThreadPriority = 15;
    static const DWORD dwSignalTimeOut = 4294967295u;

    explicit CXlist(CBuffer* pBuffer = nullptr, _tagStreamType type = STREAMTYPE_UNKNOWN, HSIGNAL hAbort = nullptr,
                    DWORD dwTimeout = XLIST_TIMEOUT);
    ~CXlist() override;
    CXlist(const CXlist&) = delete;
    CXlist& operator=(const CXlist&) = delete;

    int Start();
    void Interrupt();
    int sid(BYTE& id);
    int GetElement(_tagPESELEM& element);
    void DiscardElement();
    // The element count; GetStartPts of the stream waits through these.
    int ActCount();
    int ActCountLocked() const { return m_nCount; }
    _tagStreamType GetType() const { return m_type; }
    LPCTSTR GetTypeString() const;
    int GetAC3() const { return m_bAC3.load(); }
    void SetAC3(int b) { m_bAC3 = b; }
    CSequenzeReader* GetSequenzeReader() { return &m_SequenzeReader; }
    int IsRunning() const { return m_Thread.IsThreadRunning(); }
    int IsTerminated() const { return m_bStop.load(); }
    void SetTimeOut(DWORD dwTimeout) { m_dwTimeOut = dwTimeout; }
    DWORD GetTimeOut() const { return m_dwTimeOut; }
    void SetStreamId(BYTE id) { m_StreamId = id; }

    // The list lock, for callers that wait on the list themselves (GetStartPts).
    CSignalSimpleMutex& GetLock() { return m_lock; }
    HSIGNAL GetChangeSignal() const { return m_signalChange; }
    // Waits on a change with the list lock (held once) released; 0 when the change came.
    DWORD WaitConditionTime();
    // Element 0 when there is one (list lock held by the caller).
    BOOL PeekFirst(_tagPESELEM& element) const;

    // The PTS of the PES header at pes (16 bytes); -1 without one.
    static double PESGetPTS(const BYTE* pes);

protected:
    static UINT FillVideoRoutine(LPVOID pData);
    static UINT FillAudioRoutine(LPVOID pData);
    void FillVideo();
    void FillAudio();

private:
    void DetectType();
    BOOL Signalled() const;
    BOOL WaitRoom();
    void Append(CBUFPOS pos, int len, double pts, _tagSTARTFLAG start, int aspect = -1);
    void EndParser();
    // The next start code with any id at or after from (waiting for data).
    BOOL NextStartCode(CBUFPOS from, BYTE& id, CBUFPOS& found);
    // The next video PES header at or after from (waiting for data).
    BOOL NextVideoHeader(CBUFPOS from, CBUFPOS& found);

    _tagPESELEM* m_pElements;
    int m_nCapacity = m_ListMaxElements;
    int m_nCount = 0;
    int m_nHead = 0;  // the first element's index in the ring m_pElements
    CBuffer* m_pBuffer;
    CSignal m_signalLock;
    mutable CSignalSimpleMutex m_lock;
    std::atomic<BYTE> m_StreamId{0};
    _tagStreamType m_type;
    CSignalMutex m_ThreadLock;
    CThreadStartStopper m_Thread;
    std::atomic<int> m_bStop{0};
    CSignal m_signalChange;
    HSIGNAL m_hAbort;
    std::atomic<int> m_bAC3{0};
    CSequenzeReader m_SequenzeReader;
    std::atomic<DWORD> m_dwTimeOut;
    // The stop and abort signals, read without a handle look-up (Signalled runs per element).
    std::unique_ptr<CSignalWatch> m_pStopWatch;
    std::unique_ptr<CSignalWatch> m_pAbortWatch;
};
