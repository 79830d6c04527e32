// A conversion job: a source file, a target format and its rates, and the engine converting it
// while it runs. CTranscoderJobArray is the owning, lockable list of jobs the panel keeps.
#pragma once

#include <memory>

#include "Archive.h"
#include "CString.h"
#include "Collections.h"
#include "SignalMutex.h"
#include "StreamInfo.h"
#include "Transcoder.h"
#include "WinTypes.h"

class AFX_EXT_CLASS CTranscoderJob : public CStreamInfo {
public:
    // An empty job with an ID of its own.
    CTranscoderJob();
    // A copy has the same ID and shares the engine (it sees the same running state).
    CTranscoderJob(const CTranscoderJob& src);
    // Takes the other job's values (ID included); keeps its own engine.
    CTranscoderJob& operator=(const CTranscoderJob& src);
    // Takes the target format.
    CTranscoderJob& operator=(const CStreamInfo& format);
    // The last job holding a running engine stops it and waits for its end.
    ~CTranscoderJob() override;

    const CString& GetID() const { return m_strID; }

    void SetInputFile(LPCTSTR lpszFile) { m_strInputFile = lpszFile ? lpszFile : u""; }
    const CString& GetInputFile() const { return m_strInputFile; }
    CString& GetOutputFile() { return m_strOutputFile; }
    const CString& GetOutputFile() const { return m_strOutputFile; }

    // The output name for a format: the input's folder and name with the format's extension;
    // when that is the input itself or a file that exists, the first free "name (n).ext".
    // Empty for an empty input.
    static void BuildOutputfile(const CStreamInfo& format, const CString& strInput, CString& strOutput);

    void SetFrameRate(double dRate) { m_dFrameRate = dRate; }
    double GetFrameRate() const { return m_dFrameRate; }
    void SetAudioBitRate(UINT nRate) { m_nAudioBitRate = nRate; }
    UINT GetAudioBitRate() const { return m_nAudioBitRate; }
    void SetVideoBitRate(UINT nRate) { m_nVideoBitRate = nRate; }
    UINT GetVideoBitRate() const { return m_nVideoBitRate; }
    // Percent, 20 to 100 from the panel.
    void SetQuality(int nQuality) { m_nQuality = nQuality; }
    int GetQuality() const { return m_nQuality; }
    // 0 low, 1 normal, 2 high.
    void SetPrior(int nPrior) { m_nPrior = nPrior; }
    int GetPrior() const { return m_nPrior; }

    // The record that starts this job: the rates scaled by the quality (the audio rate only for
    // containers without SYSTEM_KEEPS_AUDIO_RATE), computed without overflow; a rate of 0 stays 0,
    // which leaves the rate to the encoder.
    void GetTranscoderParams(TranscoderParams& params) const;
    // rate × quality / 100, in 64 bits, held to 0 .. UINT_MAX.
    static UINT ScaleBitRate(UINT nRate, int nQuality);

    // Takes the engine (made with new) for this job and its copies; a previous one held by nobody
    // else is stopped and deleted. NULL drops the engine.
    void SetTranscoder(CTranscoder* pTranscoder);
    // Lets go of the engine without stopping it (copies of the job keep it).
    void ResetTranscoder() { m_pTranscoder.reset(); }
    BOOL IsTranscoding() const { return m_pTranscoder && m_pTranscoder->IsRunning(); }
    BOOL IsTranscodingFinished() const { return m_pTranscoder && m_pTranscoder->IsFinished(); }
    BOOL IsTranscodingFailed() const { return m_pTranscoder && m_pTranscoder->IsFailed(); }
    CString GetFailure() const { return m_pTranscoder ? m_pTranscoder->GetFailure() : CString(); }
    // 0 to 100; 0 without an engine.
    int GetProgress() const { return m_pTranscoder ? m_pTranscoder->GetProgress() : 0; }
    // Stops the engine and waits for its end (its partial output is removed).
    void StopTranscoding();

    void Serialize(CArchive& ar);

private:
    CString m_strID;
    CString m_strInputFile;
    CString m_strOutputFile;
    double m_dFrameRate = 0;
    UINT m_nAudioBitRate = 0;
    UINT m_nVideoBitRate = 0;
    int m_nQuality = 100;
    int m_nPrior = 1;
    std::shared_ptr<CTranscoder> m_pTranscoder;
};

// The job list: owns its jobs. Every member runs under the list's own re-entrant lock, which a
// caller may hold over several calls (GetSyncObject, or the signal handle).
class AFX_EXT_CLASS CTranscoderJobArray {
public:
    CTranscoderJobArray() = default;
    ~CTranscoderJobArray();
    CTranscoderJobArray(const CTranscoderJobArray&) = delete;
    CTranscoderJobArray& operator=(const CTranscoderJobArray&) = delete;

    // Takes the job (made with new); its index.
    int Add(CTranscoderJob* pJob);
    CTranscoderJob* GetAt(int nIndex) const;
    int GetCount() const;
    int GetSize() const { return GetCount(); }
    CTranscoderJob* FindJobByID(LPCTSTR lpszID) const;
    // Stops the job's engine and waits for its end, then deletes the job. FALSE when it is not
    // in the list.
    BOOL Remove(CTranscoderJob* pJob);
    // Removes every job as Remove does.
    void RemoveAll();
    // Loading appends the jobs read; a damaged archive keeps those read before the damage and
    // raises the archive exception.
    void Serialize(CArchive& ar);

    operator HSIGNAL() const { return m_Mutex.GetSignalHandle(); }
    operator const ICoreSyncObject*() const { return &m_Mutex; }
    ICoreSyncObject* GetSyncObject() { return &m_Mutex; }

private:
    CArray<CTranscoderJob*, CTranscoderJob*> m_Jobs;
    mutable CSignalMutex m_Mutex;
};
