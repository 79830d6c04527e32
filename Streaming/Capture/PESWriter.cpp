#include "PESWriter.h"

#include <cfloat>
#include <cstring>
#include <vector>

#include "CoreTools.h"
#include "Exceptions.h"
#include "PESGrab.h"
#include "ThreadConstants.h"
#include "Trace.h"

const BYTE CPESWriter::m_BaseHeader[42] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0x7F,
                                           0xE0, 0xE2, 0x00, 0xC0, 0x40, 0x00, 0xC0, 0x40, 0x00, 0xC0, 0x40, 0x00,
                                           0xC0, 0x40, 0x00, 0xC0, 0x40, 0x00, 0xC0, 0x40, 0x00, 0xC0, 0x40, 0x00,
                                           0xC0, 0x40, 0x00, 0xC0, 0x40, 0x00};

namespace {

const double kPackTicks = PROPACK_TICKS;

// One pack write; a failing disk is reported and the recording goes on.
void WritePack(CFile& file, const BYTE* p, UINT n, LPCTSTR who, int line)
{
    try {
        file.Write(p, n);
    } catch (CFileException* e) {
        const CString msg = e->GetMessage().Left(512);
        e->Delete();
        CTRACE(u"%s CFile::Write failed, Reason :%s", who, static_cast<LPCTSTR>(msg));
        CLOG(CLOG_LEVEL_ERROR, u"Streaming/PESGrab", line, u"%s CFile::Write failed, Reason :%s", who,
             static_cast<LPCTSTR>(msg));
    }
}

void CloseFile(CFile& file)
{
    if (file.m_hFile != CFile::hFileNull) {
        try {
            file.Close();
        } catch (CFileException* e) {
            e->Delete();
        }
    }
}

}  // namespace

CPESWriter::CPESWriter()
{
    m_fnOpenFile = [](CFile& file, LPCTSTR base, LPCTSTR ending, int& part, CString& opened) {
        return CPESGrab::OpenNextOutputFile(file, base, ending, part, opened);
    };
    m_fnOpenStreamFile = [](CFile& file, LPCTSTR base, int stream, LPCTSTR ending, int& part, CString& opened) {
        return CPESGrab::OpenNextOutputFile(file, base, stream, ending, part, opened);
    };
}

int CPESWriter::BuildSystemHeader(CPESStreamArray& streams, BYTE* pOut)
{
    const int n = static_cast<int>(streams.GetSize());
    std::memcpy(pOut, m_BaseHeader, 15);
    BYTE nextId = 0xC0;
    BYTE nextSub = 0x80;
    if (n > 0 && streams[0]) streams[0]->SetStreamID(0xE0);
    for (int i = 1; i < n && i < 10; ++i) {
        CPESStream* s = streams[i];
        if (s->GetStreamID() == 0xBD) {
            s->SetSubStreamId(nextSub++);
        } else {
            s->SetStreamID(nextId++);
        }
        BYTE* e = pOut + 15 + 3 * (i - 1);
        e[0] = static_cast<BYTE>(s->GetStreamID());
        e[1] = 0xC0;
        e[2] = 0x40;
    }
    const int count = n < 10 ? n : 10;
    pOut[4] = 0;
    pOut[5] = static_cast<BYTE>(6 + 3 * count);
    pOut[9] = static_cast<BYTE>(((count - 1) & 0x3F) << 2);
    return 12 + 3 * count;
}

void CPESWriter::Terminated(int wParam)
{
    if (m_hRunning) ResetSignal(m_hRunning);
    PostGrabberMessage(WM_GRABBER_TERMINATED, static_cast<WPARAM>(wParam));
}

INT_PTR CPESWriter::ChoosePack() const
{
    INT_PTR best = -1;
    double bestScr = DBL_MAX;
    for (INT_PTR i = 0; i < m_pPacks->GetSize(); ++i) {
        CPropack* p = (*m_pPacks)[i];
        if (!p || p->GetLen() == 0) continue;
        if (best < 0 || p->GetSrcWanted() < bestScr) {
            best = i;
            bestScr = p->GetSrcWanted();
        }
    }
    return best;
}

BOOL CPESWriter::WaitPackFilled(INT_PTR i)
{
    CPESStream* s = (*m_pStreams)[i];
    for (;;) {
        if (m_bStop) return FALSE;
        if (WaitForSingleSignal(s->GetProPackFilled(), 10) == WAIT_OBJECT_0) return TRUE;
        if (StopSignalled(0)) return FALSE;
    }
}

int CPESWriter::ReadAspect(const CPropack* pPack)
{
    // the parser may be far ahead: the code of this pack's own sequence header counts
    if (pPack && pPack->GetAspect() >= 0) return pPack->GetAspect();
    CPESStream* v = (*m_pStreams)[0];
    CSequenzeReader* r = v ? v->GetSequenzeReader() : nullptr;
    return r ? r->GetAspectRatio() : -1;  // read under the reader's own lock
}

void CPESWriter::StopAll()
{
    // The grabber's reader may still hand payloads to the streams, so the writer never frees them:
    // the stop signal, which is every stream's abort signal, ends their parsers and waits, and the
    // grabber deletes the streams once its reader has ended.
    if (m_hStop) SetSignal(m_hStop);
}

namespace {

// The aspect-ratio rules of the program-stream writers, applied at each sequence-header pack.
struct FormatRules {
    int initCode = -1;
    int recCode = -1;
    int splitCount = 0;
    int holdCount = 0;
    int startCount = 0;
};

}  // namespace

unsigned CPESWriter::GenerateProgramStream()
{
    return RunMultiplex(FALSE);
}

unsigned CPESWriter::GenerateProgramStreamMPV()
{
    return RunMultiplex(TRUE);
}

unsigned CPESWriter::RunMultiplex(BOOL bMpv)
{
    CBuffer::m_Padding = 0;
    if (m_fnResetCounters) m_fnResetCounters();
    if (StopSignalled(5) || !m_pStreams || !m_pPacks || m_pStreams->GetSize() == 0 ||
        m_pPacks->GetSize() < m_pStreams->GetSize()) {
        Terminated(1);
        return bMpv ? 253u : static_cast<unsigned>(-3);
    }
    CPESStream* video = (*m_pStreams)[0];
    _tagPESELEM start;
    if (!video->GetStartPts(start)) {
        CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV GetStartPts() failed!!!"
                    : u"CPESGrab::GenerateProgramStream: GetStartPts failed!!!");
        StopAll();
        Terminated(1);
        return bMpv ? 255u : static_cast<unsigned>(-1);
    }
    const double offset = start.pts - VIDEO_FORERUN - 1;
    const INT_PTR nStreams = m_pStreams->GetSize();
    for (INT_PTR i = 0; i < nStreams; ++i) (*m_pStreams)[i]->SetPtsOffset(offset);
    BYTE sysHeader[42];
    const int sysLen = BuildSystemHeader(*m_pStreams, sysHeader);
    for (INT_PTR i = 1; i < nStreams; ++i) (*m_pStreams)[i]->FillPropack((*m_pPacks)[i]);
    CPropack* vpack = (*m_pPacks)[0];
    std::memcpy(vpack->GetCurrent(), sysHeader, static_cast<size_t>(sysLen));
    vpack->CommitLen(static_cast<DWORD>(sysLen));
    video->FillPropack(vpack);

    const LPCTSTR who = bMpv ? u"CPESGrab::GenerateProgramStreamMPV" : u"CPESGrab::GenerateProgramStream";
    const BOOL bFile = bMpv || (m_nOutBits & REC_OUTSTREAM_MPG) != 0;
    const BOOL bHold = (m_nOutBits & REC_OUTSTREAM_BETWEEN_FORMAT_CHANGES) != 0;
    const BOOL bSplit = (m_nOutBits & REC_OUTSTREAM_SPLIT_ON_FORMAT_CHANGE) != 0;
    std::vector<CFile> files(bMpv ? static_cast<size_t>(nStreams) : 1);
    std::vector<ULONGLONG> fileBytes(files.size(), 0);
    int nPart = 1;
    // Opens the next file of every output; FALSE stops the recording.
    auto openFiles = [&]() {
        for (size_t f = 0; f < files.size(); ++f) {
            CString opened;
            const BOOL ok = f == 0 ? m_fnOpenFile(files[f], m_strFileName, bMpv ? u"mpv" : u"mpg", nPart, opened)
                                   : m_fnOpenStreamFile(files[f], m_strFileName, static_cast<int>(f), u"mpa", nPart,
                                                        opened);
            if (!ok) {
                CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Can't open output file ...."
                            : u"CPESGrab::GenerateProgramStream:: Can't open output file ....");
                m_bStop = 1;
                if (m_hStop) SetSignal(m_hStop);
                return;
            }
            SideFile(opened);
            fileBytes[f] = 0;
        }
    };
    if (bFile) openFiles();
    ULONGLONG delivered = 0;
    BOOL reported = FALSE, splitPending = FALSE, firstSeq = FALSE;
    double scrClock = 0;
    FormatRules fr;
    while (!m_bStop) {
        if (StopSignalled(0)) {
            CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Abort SIGNALED!!!!\n"
                        : u"CPESGrab::GenerateProgramStream:: Abort SIGNALED!!!!");
            m_bStop = 1;
            break;
        }
        for (size_t f = 0; f < files.size(); ++f) {
            if (fileBytes[f] > m_ullMaxFileSize && !splitPending) {
                CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Maximum filesize reached... splitt file..."
                            : u"CPESGrab::GenerateProgramStream: Maximum file size reached... split file...");
                splitPending = TRUE;
            }
        }
        const INT_PTR i = ChoosePack();
        if (i < 0) break;  // every stream has ended
        if (!WaitPackFilled(i)) break;
        CPropack* pack = (*m_pPacks)[i];
        const BOOL isSeq = i == 0 && pack->GetStartFlag() == STARTFLAG_SEQUENCE;
        if (bMpv && isSeq && StopSignalled(0)) {
            // elementary-stream files end at a sequence header
            StopAll();
            m_bStop = 1;
            break;
        }
        if (isSeq && !firstSeq) {
            firstSeq = TRUE;
            fr.initCode = ReadAspect(pack);
            CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: GenerateProgramStreamMPV: Current Aspect Ratio = %d (%s)"
                        : u"CPESGrab::GenerateProgramStream: Current Aspect Ratio = %d (%s)...",
                   fr.initCode, static_cast<LPCTSTR>(CSequenzeReader::GetAspectRatioString(fr.initCode)));
            if (bSplit) fr.recCode = fr.initCode;
        }
        if (isSeq && splitPending && bFile) {
            openFiles();
            splitPending = FALSE;
        }
        const double scr = pack->GetSrcWanted() > scrClock ? pack->GetSrcWanted() : scrClock;
        pack->FillSrc(scr);
        scrClock = scr + kPackTicks;
        const UINT len = static_cast<UINT>(pack->GetLen());
        CFile& out = files[bMpv ? static_cast<size_t>(i) : 0];
        const BOOL open = out.m_hFile != CFile::hFileNull;
        BOOL written = FALSE;
        if (bFile && open && !(bHold && (fr.initCode != fr.recCode || fr.initCode == -1))) {
            WritePack(out, pack->GetBuffer(), len, who, bHold ? 873 : 845);
            written = TRUE;
        }
        if (isSeq) {
            const int cur = ReadAspect(pack);
            if (cur >= 1 && cur <= 4) {
                if (bSplit) {
                    if (cur != fr.recCode) {
                        CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Formatchange detected (splitting)..."
                                    : u"CPESGrab::GenerateProgramStream: Format change detected (splitting)...");
                        if (++fr.splitCount >= 4) {
                            CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Formatchange confirmed, building new file (splitting)..."
                                        : u"CPESGrab::GenerateProgramStream: Format change confirmed, building new file (splitting)..\n");
                            splitPending = TRUE;
                            fr.initCode = fr.recCode = cur;
                            fr.splitCount = 0;
                            CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: New Aspect Ratio = %d (%s)"
                                        : u"CPESGrab::GenerateProgramStream:: New Aspect Ratio = %d (%s)...",
                                   cur, static_cast<LPCTSTR>(CSequenzeReader::GetAspectRatioString(cur)));
                        }
                    } else {
                        fr.splitCount = 0;
                    }
                }
                if (bHold && fr.recCode != -1 && fr.initCode == fr.recCode) {
                    if (cur != fr.recCode) {
                        CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Formatchange detected, maybe stop recording..."
                                    : u"CPESGrab::GenerateProgramStream: Format change detected, maybe stop recording..");
                        if (++fr.holdCount >= 4) {
                            CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Formatchange confired stop recording..."
                                        : u"CPESGrab::GenerateProgramStream: Format change confirmed stop recording..");
                            if ((m_nOutBits & REC_OUTSTREAM_LIVE) && m_fnInterruptLive) m_fnInterruptLive();
                            StopAll();
                            m_bStop = 1;
                            break;
                        }
                    } else {
                        fr.holdCount = 0;
                    }
                }
                if (fr.recCode == -1 && cur != fr.initCode && ++fr.startCount >= 3) {
                    CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Format change detected, start recording..."
                                : u"CPESGrab::GenerateProgramStream: Format change detected, start recording...");
                    fr.initCode = fr.recCode = cur;
                    if (bFile && open && !written) {
                        WritePack(out, pack->GetBuffer(), len, who, 944);
                        written = TRUE;
                    }
                }
            }
        }
        if (!bMpv && (m_nOutBits & REC_OUTSTREAM_LIVE) && m_pLive) m_pLive->Write(pack->GetBuffer(), len);
        fileBytes[bMpv ? static_cast<size_t>(i) : 0] += len;
        Count(len, i != 0);
        if (!bMpv && !reported) {
            delivered += len;
            if (delivered > 65536) {
                reported = TRUE;
                if (m_hDataAvailable) SetSignal(m_hDataAvailable);
            }
        }
        pack->Reset();
        (*m_pStreams)[i]->FillPropack(pack);
    }
    if (m_hStop) SetSignal(m_hStop);
    CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Closing Outputfile..."
                : u"CPESGrab::GenerateProgramStream: Closing Outputfile...");
    for (CFile& f : files) CloseFile(f);
    if (m_hRunning) ResetSignal(m_hRunning);
    CTRACE(bMpv ? u"CGrab::GenerateProgramStreamMPV terminated..." : u"CGrab::GenerateProgramStream terminated...");
    return 0;
}

unsigned CPESWriter::GenerateRawAudio()
{
    if (m_fnResetCounters) m_fnResetCounters();
    if (!(m_nOutBits & REC_OUTSTREAM_MP3)) {
        if (m_hStop) SetSignal(m_hStop);
        CTRACE(CTRACE_LEVEL_FAILURE, u"CPESGrab::GenerateRawAudio:StreamType is not mp3!!!");
        Terminated(1);
        return static_cast<unsigned>(-4);
    }
    if (StopSignalled(0) || !m_pStreams) {
        if (m_hStop) SetSignal(m_hStop);
        Terminated(1);
        return static_cast<unsigned>(-3);
    }
    const size_t n = static_cast<size_t>(m_pStreams->GetSize());
    std::vector<CFile> files(n);
    std::vector<ULONGLONG> bytes(n, 0);
    std::vector<int> split(n, 0);
    int nPart = 0;
    auto openFailed = [&]() {
        CTRACE(u"CPESGrab::GenerateRawAudio: Can't open output file ....");
        if (m_hStop) SetSignal(m_hStop);
    };
    for (size_t m = 0; m < n; ++m) {
        CString opened;
        if (m_fnOpenStreamFile(files[m], m_strFileName, static_cast<int>(m), u"mp3", nPart, opened)) {
            SideFile(opened);
        } else {
            openFailed();
        }
    }
    std::vector<BYTE> chunk(65536);
    while (!m_bStop) {
        if (StopSignalled(THREAD_MAX_SLEEP_TIMEOUT)) {
            CTRACE(u"CPESGrab::GenerateRawAudio: Abort SIGNALED!!!!");
            break;
        }
        for (size_t m = 0; m < n && !m_bStop; ++m) {
            CPESStream* s = (*m_pStreams)[static_cast<INT_PTR>(m)];
            __int64 got = 0;
            for (;;) {
                got = s->FillRawAudio(chunk.data());
                HSIGNAL handles[2] = {s->GetProPackFilled(), m_hStop};
                const DWORD r = WaitForMultipleSignals(m_hStop ? 2 : 1, handles, FALSE, 100);
                if (r == WAIT_OBJECT_0 + 1) {
                    m_bStop = 1;
                    break;
                }
                if (r == WAIT_TIMEOUT && got <= 0) {
                    CCoreTools::Sleep(THREAD_MAX_SLEEP);
                    if (StopSignalled(0)) m_bStop = 1;
                    break;  // nothing from this stream yet: the next one, then the next pass
                }
                break;
            }
            if (m_bStop) break;
            if (got <= 0) continue;
            while (got > 0) {
                if (split[m]) {
                    CString opened;
                    if (m_fnOpenFile(files[m], m_strFileName, u"mp3", nPart, opened)) {
                        SideFile(opened);
                    } else {
                        openFailed();
                        split[m] = 0;
                        break;
                    }
                    bytes[m] = 0;
                    split[m] = 0;
                }
                if (files[m].m_hFile != CFile::hFileNull)
                    WritePack(files[m], chunk.data(), static_cast<UINT>(got), u"CPESGrab::GenerateRawAudio", 0);
                bytes[m] += static_cast<ULONGLONG>(got);
                Count(static_cast<ULONGLONG>(got), TRUE);
                if (bytes[m] > m_ullMaxFileSize && !split[m]) {
                    CTRACE(u"CPESGrab::GenerateRawAudio: Maximum filesize reached... splitt file...");
                    split[m] = 1;
                }
                got = s->FillRawAudio(chunk.data());
            }
        }
    }
    if (m_hStop) SetSignal(m_hStop);
    CTRACE(u"CPESGrab::GenerateRawAudio: Closing Outputfile...");
    for (CFile& f : files) CloseFile(f);
    if (m_hRunning) ResetSignal(m_hRunning);
    CTRACE(u"CPESGrab::GenerateRawAudio terminated..");
    return 0;
}
