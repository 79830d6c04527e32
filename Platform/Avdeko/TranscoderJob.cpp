/*
 * Turns a job's settings into engine parameters, picks free output names, and saves and loads jobs
 * and job lists through an archive. A caller sets files, format and rates, asks for the finished
 * record, and hands the job an engine made with new; the job then only forwards to that engine.
 * The list owns its jobs through raw pointers, so they are deleted by its removal calls, which
 * stop a job's engine first. List calls nest under one lock, which therefore has to be re-entrant.
 */
#include "TranscoderJob.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <random>
#include <string>

#include "Convert.h"
#include "Exceptions.h"
#include "LocalAutoMutex.h"
#include "Trace.h"

namespace {

constexpr WORD kJobSchema = 1;

// A random 64-bit part drawn once per process keeps IDs of different runs apart; the counter tells
// jobs of one run apart. fetch_add returns the old value, so the first ID ends in -00000001.
CString NewJobID()
{
    static std::atomic<unsigned> counter{0};
    static const unsigned long long seed = [] {
        std::random_device rd;
        return (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    }();
    CString id;
    id.Format(u"%016llX-%08X", seed, counter.fetch_add(1) + 1);
    return id;
}

// lstat does not follow links, so a dangling symbolic link also counts as a taken name.
bool Exists(const std::string& path)
{
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0;
}

}  // namespace

CTranscoderJob::CTranscoderJob() : m_strID(NewJobID()) {}

CTranscoderJob::CTranscoderJob(const CTranscoderJob& src) = default;

CTranscoderJob::~CTranscoderJob() = default;

// The engine pointer is left out on purpose: Serialize ends in this assignment and must not drop a
// running engine. A new field has to be added here by hand, while the defaulted copy constructor
// picks it up by itself.
CTranscoderJob& CTranscoderJob::operator=(const CTranscoderJob& src)
{
    if (&src == this) return *this;
    CStreamInfo::operator=(src);
    m_strID = src.m_strID;
    m_strInputFile = src.m_strInputFile;
    m_strOutputFile = src.m_strOutputFile;
    m_dFrameRate = src.m_dFrameRate;
    m_nAudioBitRate = src.m_nAudioBitRate;
    m_nVideoBitRate = src.m_nVideoBitRate;
    m_nQuality = src.m_nQuality;
    m_nPrior = src.m_nPrior;
    return *this;
}

// Only the base part changes; ID, files, rates and engine stay.
CTranscoderJob& CTranscoderJob::operator=(const CStreamInfo& format)
{
    if (&format != this) CStreamInfo::operator=(format);
    return *this;
}

void CTranscoderJob::BuildOutputfile(const CStreamInfo& format, const CString& strInput, CString& strOutput)
{
    strOutput.Empty();
    if (strInput.IsEmpty()) return;
    const std::string input = ToUtf8(strInput);
    const size_t slash = input.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = input.rfind('.');
    // A dot counts as the start of an extension only after the first character of the file name.
    // In "/a.b/clip" the dot belongs to the folder, and in "/v/.clip" it opens the name, so both
    // keep their full text as stem.
    if (dot == std::string::npos || dot <= nameAt) dot = input.size();
    const std::string stem = input.substr(0, dot);
    const std::string ext = "." + ToUtf8(format.GetFileExt());
    // The input itself, or anything already there, is never written over.
    std::string candidate = stem + ext;
    // With "/v/clip.mp4" as input and mp4 as extension the first candidate is the input itself, so
    // "/v/clip (1).mp4" is tried next. The name is free only at this moment; nothing is created
    // here to reserve it.
    for (int n = 1; (candidate == input || Exists(candidate)) && n < INT_MAX; ++n)
        candidate = stem + " (" + std::to_string(n) + ")" + ext;
    strOutput = CString(TextConv::FromUtf8(candidate));
}

// A negative quality counts as 0. The largest product, UINT_MAX times INT_MAX, still fits a signed
// 64-bit value. 1500000 at 50 gives 750000; the division truncates, so 99 at 50 gives 49.
UINT CTranscoderJob::ScaleBitRate(UINT nRate, int nQuality)
{
    const long long scaled = static_cast<long long>(nRate) * std::max(nQuality, 0) / 100;
    return static_cast<UINT>(std::min<long long>(scaled, UINT_MAX));
}

void CTranscoderJob::GetTranscoderParams(TranscoderParams& params) const
{
    params.strInputFile = m_strInputFile;
    params.strParamFile = GetParamFileName();
    params.strOutputFile = m_strOutputFile;
    params.nAudioStreamType = GetAudioStreamType();
    params.nVideoStreamType = GetVideoStreamType();
    params.nSystemStreamType = GetSystemStreamType();
    params.dFrameRate = m_dFrameRate;
    params.nVideoBitRate = ScaleBitRate(m_nVideoBitRate, m_nQuality);
    // The mask holds the bits of the program stream (0x80) and the transport stream (0x200), so
    // their audio rate passes unscaled; for MP4 (0x400) it is scaled.
    params.nAudioBitRate = (GetSystemStreamType() & UMC::SYSTEM_KEEPS_AUDIO_RATE)
                               ? m_nAudioBitRate
                               : ScaleBitRate(m_nAudioBitRate, m_nQuality);
    params.nPriority = m_nPrior;
}

// Resetting to the pointer already held would delete the engine and keep its dead address, hence
// the early return. An engine owned by another job must not be passed here, as that would start a
// second, independent ownership; copy the job to share it.
void CTranscoderJob::SetTranscoder(CTranscoder* pTranscoder)
{
    if (pTranscoder && m_pTranscoder.get() == pTranscoder) return;
    m_pTranscoder.reset(pTranscoder);
}

void CTranscoderJob::StopTranscoding()
{
    if (m_pTranscoder) m_pTranscoder->Stop();
}

// Both branches must list the same fields in the same order; a changed layout needs a new schema
// number.
void CTranscoderJob::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << kJobSchema << m_strID << m_strTitle << m_strExt << m_strParamFile << m_nSystemType << m_nVideoType
           << m_nAudioType << m_strInputFile << m_strOutputFile << m_dFrameRate << m_nVideoBitRate << m_nAudioBitRate
           << m_nQuality << m_nPrior;
        return;
    }
    WORD schema = 0;
    ar >> schema;
    if (schema != kJobSchema) AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName);
    // Read into a scratch job: a damaged entry changes nothing of this one.
    CTranscoderJob read;
    ar >> read.m_strID >> read.m_strTitle >> read.m_strExt >> read.m_strParamFile >> read.m_nSystemType >>
        read.m_nVideoType >> read.m_nAudioType >> read.m_strInputFile >> read.m_strOutputFile >> read.m_dFrameRate >>
        read.m_nVideoBitRate >> read.m_nAudioBitRate >> read.m_nQuality >> read.m_nPrior;
    // NaN, infinity and negative rates become 0, which stands for the source's own rate.
    if (!std::isfinite(read.m_dFrameRate) || read.m_dFrameRate < 0) read.m_dFrameRate = 0;
    *this = read;
}

// The array holds plain pointers, so the jobs have to be deleted explicitly.
CTranscoderJobArray::~CTranscoderJobArray() { RemoveAll(); }

// The same job must not be added twice: Remove deletes it at the first match and the other entry
// would dangle.
int CTranscoderJobArray::Add(CTranscoderJob* pJob)
{
    if (!pJob) AfxThrowInvalidArgException();
    CLocalAutoMutex lock(&m_Mutex, 0);
    return static_cast<int>(m_Jobs.Add(pJob));
}

// The list keeps ownership. Hold its lock for as long as the pointer is used, since a Remove on
// another thread deletes the job.
CTranscoderJob* CTranscoderJobArray::GetAt(int nIndex) const
{
    CLocalAutoMutex lock(&m_Mutex, 0);
    return m_Jobs.GetAt(nIndex);
}

int CTranscoderJobArray::GetCount() const
{
    CLocalAutoMutex lock(&m_Mutex, 0);
    return static_cast<int>(m_Jobs.GetCount());
}

// Copies of a job share its ID; the first match wins.
CTranscoderJob* CTranscoderJobArray::FindJobByID(LPCTSTR lpszID) const
{
    if (!lpszID) return nullptr;
    CLocalAutoMutex lock(&m_Mutex, 0);
    for (INT_PTR i = 0; i < m_Jobs.GetCount(); ++i)
        if (m_Jobs[i]->GetID() == lpszID) return m_Jobs[i];
    return nullptr;
}

// Pointers are only compared until one matches, so a stale or null argument is not dereferenced.
// The lock stays held while the engine winds down, and other threads using the list wait that
// long.
BOOL CTranscoderJobArray::Remove(CTranscoderJob* pJob)
{
    CLocalAutoMutex lock(&m_Mutex, 0);
    for (INT_PTR i = 0; i < m_Jobs.GetCount(); ++i) {
        if (m_Jobs[i] != pJob) continue;
        // Its engine must not run on without the job.
        pJob->StopTranscoding();
        m_Jobs.RemoveAt(i);
        delete pJob;
        return TRUE;
    }
    return FALSE;
}

// Working from the end spares shifting the remaining entries.
void CTranscoderJobArray::RemoveAll()
{
    CLocalAutoMutex lock(&m_Mutex, 0);
    while (m_Jobs.GetCount() > 0) Remove(m_Jobs[m_Jobs.GetCount() - 1]);
}

void CTranscoderJobArray::Serialize(CArchive& ar)
{
    CLocalAutoMutex lock(&m_Mutex, 0);
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(m_Jobs.GetCount()));
        for (INT_PTR i = 0; i < m_Jobs.GetCount(); ++i) m_Jobs[i]->Serialize(ar);
        return;
    }
    const DWORD_PTR n = ar.ReadCount();
    // No room is taken for the count up front: a damaged count runs into the end of the data.
    for (DWORD_PTR i = 0; i < n; ++i) {
        // The job joins the list only once fully read, so until then this function must delete it.
        auto* pJob = new CTranscoderJob;
        try {
            pJob->Serialize(ar);
        } catch (...) {
            delete pJob;
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTranscoderJobArray::Serialize: job %d of %d is damaged",
                   static_cast<int>(i), static_cast<int>(n));
            throw;
        }
        m_Jobs.Add(pJob);
    }
}
