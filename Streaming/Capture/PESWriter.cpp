/*
 * Turns the streams of a grabber into recording files and, for a program stream, into live output
 * as well. A multiplexing run gives all streams one time offset and fills one pack per stream; its
 * loop then takes the pack with the earliest wanted clock, stamps, writes and counts it, and
 * refills it from its stream. A raw-audio run copies what each stream holds to that stream's own
 * file. Both kinds share the file opening, the size limit, a stop flag and a failure text that
 * Finish reports. Arrays, signals and callbacks must be set before a run.
 */
#include "PESWriter.h"

#include <cfloat>
#include <cstring>
#include <vector>

#include "CoreTools.h"
#include "Exceptions.h"
#include "PESGrab.h"
#include "SignalWatch.h"
#include "ThreadConstants.h"
#include "Trace.h"

const BYTE CPESWriter::m_BaseHeader[42] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0x7F,
                                           0xE0, 0xE2, 0x00, 0xC0, 0x40, 0x00, 0xC0, 0x40, 0x00, 0xC0, 0x40, 0x00,
                                           0xC0, 0x40, 0x00, 0xC0, 0x40, 0x00, 0xC0, 0x40, 0x00, 0xC0, 0x40, 0x00,
                                           0xC0, 0x40, 0x00, 0xC0, 0x40, 0x00};

namespace {

// Least distance between the clocks of two packs that follow each other in the multiplex.
const double kPackTicks = PROPACK_TICKS;

// Close can throw; the exception is deleted here so that the remaining files of a recording are
// still closed.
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

// The openers are replaceable function objects; by default they use the grabber's naming rules,
// which also close the part that is still open in the CFile.
CPESWriter::CPESWriter()
{
    m_fnOpenFile = [](CFile& file, LPCTSTR base, LPCTSTR ending, int& part, CString& opened) {
        return CPESGrab::OpenNextOutputFile(file, base, ending, part, opened);
    };
    m_fnOpenStreamFile = [](CFile& file, LPCTSTR base, int stream, LPCTSTR ending, int& part, CString& opened) {
        return CPESGrab::OpenNextOutputFile(file, base, stream, ending, part, opened);
    };
}

// Numbers the streams and writes the matching system header, returning its length; pOut needs room
// for 42 bytes. Stream 0 is the video, and its entry is already among the 15 copied bytes. Streams
// with id 0xBD keep it and get sub-ids from 0x80, the others get ids from 0xC0. Streams after the
// tenth get neither a number nor an entry, and entries after the first must not be null.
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
        // Entries are three bytes each behind the copied 15: stream 1 starts at 15, stream 2 at
        // 18.
        BYTE* e = pOut + 15 + 3 * (i - 1);
        e[0] = static_cast<BYTE>(s->GetStreamID());
        e[1] = 0xC0;
        e[2] = 0x40;
    }
    const int count = n < 10 ? n : 10;
    pOut[4] = 0;
    // The length field does not count the six bytes up to its own end. Three streams give 6 + 9 =
    // 15 here and a full header of 12 + 9 = 21 bytes.
    pOut[5] = static_cast<BYTE>(6 + 3 * count);
    // The number of streams besides the video, in the upper six bits: three streams give 2 << 2 =
    // 8.
    pOut[9] = static_cast<BYTE>(((count - 1) & 0x3F) << 2);
    return 12 + 3 * count;
}

void CPESWriter::Terminated(int wParam)
{
    // Reset before the message is posted, so whoever handles the message finds the running signal
    // already down.
    if (m_hRunning) ResetSignal(m_hRunning);
    PostGrabberMessage(WM_GRABBER_TERMINATED, static_cast<WPARAM>(wParam));
}

// Opens the next file of output f; the part number is shared by all outputs. An elementary
// recording with one audio stream starts with film.mpv and film_001.mpa at part 1. If only these
// names are taken, the first split gives film_001.mpv and then film_1_002.mpa, and leaves the
// number at 3.
BOOL CPESWriter::OpenOutput(size_t f, Kind kind, BOOL bSideFile)
{
    CFile& file = *m_files[f];
    CString opened;
    BOOL ok = FALSE;
    if (kind == Kind::RawAudio)
        ok = m_bFilesOpen ? m_fnOpenFile(file, m_strFileName, u"mp3", m_nPart, opened)
                          : m_fnOpenStreamFile(file, m_strFileName, static_cast<int>(f), u"mp3", m_nPart, opened);
    else if (f == 0)
        ok = m_fnOpenFile(file, m_strFileName, kind == Kind::ElementaryStreams ? u"mpv" : u"mpg", m_nPart, opened);
    else
        ok = m_fnOpenStreamFile(file, m_strFileName, static_cast<int>(f), u"mpa", m_nPart, opened);
    if (!ok) {
        m_strFailure.Format(u"cannot create the output file of %s", static_cast<LPCTSTR>(m_strFileName));
        return FALSE;
    }
    if (bSideFile) SideFile(opened);
    // The size limit counts per file, so each new part starts from zero.
    m_fileBytes[f] = 0;
    return TRUE;
}

// Can be called twice: the grabber may open the files ahead of the run, and the run's own call
// then changes nothing. After a failure m_bFilesOpen stays FALSE and the files opened so far are
// closed.
BOOL CPESWriter::OpenFirstFiles(Kind kind)
{
    if (m_bFilesOpen) return TRUE;
    const size_t nStreams = m_pStreams ? static_cast<size_t>(m_pStreams->GetSize()) : 0;
    size_t n = nStreams;
    // All streams of a program stream share one file. Without the file bit there is none, and the
    // call still succeeds, so a run for live output alone goes on.
    if (kind == Kind::ProgramStream) n = (m_nOutBits & REC_OUTSTREAM_MPG) ? 1 : 0;
    m_files.clear();
    for (size_t f = 0; f < n; ++f) m_files.push_back(std::make_unique<CFile>());
    m_fileBytes.assign(n, 0);
    m_writeFailures.Reset();
    m_nPart = kind == Kind::RawAudio ? 0 : 1;
    for (size_t f = 0; f < n; ++f) {
        // An elementary-stream recording starts with the video file's side file only.
        if (!OpenOutput(f, kind, kind != Kind::ElementaryStreams || f == 0)) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CPESWriter::OpenFirstFiles: %s...", static_cast<LPCTSTR>(m_strFailure));
            for (auto& file : m_files) CloseFile(*file);
            return FALSE;
        }
    }
    // Set only after the whole loop, because OpenOutput reads it to tell the first raw-audio
    // files, named with the stream index, from later parts.
    m_bFilesOpen = TRUE;
    return TRUE;
}

// FALSE means that the recording must end. TRUE does not prove that the bytes were stored: a
// closed file and a tolerated failure return it too, and neither adds to the file size or the
// counters.
BOOL CPESWriter::Write(size_t f, const BYTE* p, UINT n, LPCTSTR who, BOOL bAudio)
{
    CFile& file = *m_files[f];
    if (file.m_hFile == CFile::hFileNull) return TRUE;
    try {
        if (m_fnWriteFile) m_fnWriteFile(file, p, n);
        else file.Write(p, n);
    } catch (CFileException* e) {
        // Cause and text are taken before Delete, after which the exception must not be touched.
        const bool bFull = e->m_cause == CFileException::diskFull;
        const CString msg = e->GetMessage().Left(512);
        e->Delete();
        // The rule object sees failures here and successes below, and decides both whether this
        // failure is logged and whether it ends the recording.
        const CWriteFailureRule::Verdict verdict = m_writeFailures.Failed(bFull);
        if (verdict.log)
            CLOG(CLOG_LEVEL_ERROR, u"Streaming/PESGrab", __LINE__, u"%s CFile::Write failed, Reason :%s", who,
                 static_cast<LPCTSTR>(msg));
        // A transient failure costs this piece only; the recording goes on.
        if (!verdict.end) return TRUE;
        if (m_strFailure.IsEmpty())
            m_strFailure.Format(u"%s (CFile::Write failed, Reason :%s)", m_writeFailures.Cause(),
                                static_cast<LPCTSTR>(msg));
        return FALSE;
    }
    m_writeFailures.Succeeded();
    m_fileBytes[f] += n;
    // counted as it reaches the file, so the counters move with the recording and never run ahead
    Count(n, bAudio);
    return TRUE;
}

// Keeps the first cause and raises the stop flag that both loops test. After a failed open or
// write the callers pass m_strFailure itself, so only the flag changes.
void CPESWriter::Fail(const CString& cause)
{
    if (m_strFailure.IsEmpty()) m_strFailure = cause;
    m_bStop = 1;
}

// Tells a regular end from element lists that ended on their own, which the loops report as a
// failure. Null entries count as ended; m_pStreams must be set.
BOOL CPESWriter::AllInputEnded() const
{
    for (INT_PTR i = 0; i < m_pStreams->GetSize(); ++i) {
        CPESStream* s = (*m_pStreams)[i];
        if (s && !s->IsInputEnded()) return FALSE;
    }
    return TRUE;
}

void CPESWriter::Finish(LPCTSTR who)
{
    // The stop signal comes before the closing, and is set on each way out, so the streams are
    // told to end even when the writer stopped by itself.
    if (m_hStop) SetSignal(m_hStop);
    CTRACE(u"%s: Closing Outputfile...", who);
    for (auto& file : m_files) CloseFile(*file);
    if (!m_strFailure.IsEmpty()) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"%s: recording ended: %s", who, static_cast<LPCTSTR>(m_strFailure));
        Terminated(1);
    } else if (m_hRunning) {
        // An end without a failure text only lowers the running signal; WM_GRABBER_TERMINATED is
        // posted from here for failures alone.
        ResetSignal(m_hRunning);
    }
}

// Picks the filled pack with the smallest wanted clock, or -1 when all are empty. A tie goes to
// the lower index, and so to the video first: wanted clocks 900, 450, 450 give index 1.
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
    // Code seen at the first sequence header, replaced once a change is confirmed; -1 while none
    // is known.
    int initCode = -1;
    // Code the recording is bound to. -1 means that none is chosen yet, which keeps a holding
    // recording from writing.
    int recCode = -1;
    // Headers that differ from recCode; a matching one sets it back to 0, and the fourth confirms
    // the split.
    int splitCount = 0;
    // Counted in the same way, but the fourth ends the recording.
    int holdCount = 0;
    // Headers that differ from the first code; the third starts the recording, and a matching one
    // in between does not set this back.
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

// Runs the multiplex for both formats: one file for all streams, or with bMpv one file per stream.
// A nonzero result means that the run never got as far as its files; later failures return 0 and
// are reported through Finish.
unsigned CPESWriter::RunMultiplex(BOOL bMpv)
{
    CBuffer::m_Padding = 0;
    if (m_fnResetCounters) m_fnResetCounters();
    // Stream i works with pack i throughout, so there must be at least as many packs as streams.
    if (StopSignalled(0) || !m_pStreams || !m_pPacks || m_pStreams->GetSize() == 0 ||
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
    // Lies VIDEO_FORERUN + 1 before the video's start time. The same offset goes to each stream,
    // which keeps their distance in time.
    const double offset = start.pts - VIDEO_FORERUN - 1;
    const INT_PTR nStreams = m_pStreams->GetSize();
    for (INT_PTR i = 0; i < nStreams; ++i) (*m_pStreams)[i]->SetPtsOffset(offset);
    BYTE sysHeader[42];
    const int sysLen = BuildSystemHeader(*m_pStreams, sysHeader);
    for (INT_PTR i = 1; i < nStreams; ++i) (*m_pStreams)[i]->FillPropack((*m_pPacks)[i]);
    CPropack* vpack = (*m_pPacks)[0];
    // The header goes into the video's first pack and its length is committed before the stream
    // fills the pack, so the video data must come after it.
    std::memcpy(vpack->GetCurrent(), sysHeader, static_cast<size_t>(sysLen));
    vpack->CommitLen(static_cast<DWORD>(sysLen));
    video->FillPropack(vpack);

    const LPCTSTR who = bMpv ? u"CPESGrab::GenerateProgramStreamMPV" : u"CPESGrab::GenerateProgramStream";
    const BOOL bFile = bMpv || (m_nOutBits & REC_OUTSTREAM_MPG) != 0;
    const BOOL bHold = (m_nOutBits & REC_OUTSTREAM_BETWEEN_FORMAT_CHANGES) != 0;
    const BOOL bSplit = (m_nOutBits & REC_OUTSTREAM_SPLIT_ON_FORMAT_CHANGE) != 0;
    const Kind kind = bMpv ? Kind::ElementaryStreams : Kind::ProgramStream;
    // Opens the next file of every output; FALSE stops the recording.
    auto openFiles = [&]() {
        // All outputs change files together, even if only one passed the limit, so the parts of
        // video and audio still belong together.
        for (size_t f = 0; f < m_files.size(); ++f) {
            if (!OpenOutput(f, kind)) {
                CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Can't open output file ...."
                            : u"CPESGrab::GenerateProgramStream:: Can't open output file ....");
                Fail(m_strFailure);
                return FALSE;
            }
        }
        return TRUE;
    };
    if (!OpenFirstFiles(kind)) {
        Fail(m_strFailure);
        Finish(who);
        return 0;
    }
    ULONGLONG delivered = 0;
    BOOL reported = FALSE, splitPending = FALSE, firstSeq = FALSE;
    // looked at once per pack: without a handle look-up each time
    const CSignalWatch stopWatch(m_hStop, nullptr);
    auto stopSet = [&] { return m_hStop && stopWatch.IsSet(); };
    double scrClock = 0;
    FormatRules fr;
    while (!m_bStop) {
        if (stopSet()) {
            CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Abort SIGNALED!!!!\n"
                        : u"CPESGrab::GenerateProgramStream:: Abort SIGNALED!!!!");
            // A stop that nobody asked for came from a stream, and counts as a failure.
            if (m_fnEndExpected && !m_fnEndExpected()) Fail(u"a stream stopped (no data in time)");
            m_bStop = 1;
            break;
        }
        for (size_t f = 0; f < m_files.size(); ++f) {
            // Only marks the split. The change waits for the next video sequence header, so a file
            // may grow past the limit.
            if (m_fileBytes[f] > m_ullMaxFileSize && !splitPending) {
                CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Maximum filesize reached... splitt file..."
                            : u"CPESGrab::GenerateProgramStream: Maximum file size reached... split file...");
                splitPending = TRUE;
            }
        }
        const INT_PTR i = ChoosePack();
        if (i < 0) {
            // every stream has ended: at the end of the grabber's stream after all it held, or
            // by itself
            if (!AllInputEnded()) Fail(u"every stream's element list ended");
            break;
        }
        CPropack* pack = (*m_pPacks)[i];
        // Splits and aspect rules act only on these packs, since a new file should begin with a
        // sequence header.
        const BOOL isSeq = i == 0 && pack->GetStartFlag() == STARTFLAG_SEQUENCE;
        if (bMpv && isSeq && stopSet()) {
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
            // With splitting on, the first code is accepted at once. With holding alone recCode
            // stays -1, and nothing is written until the format changes.
            if (bSplit) fr.recCode = fr.initCode;
        }
        // Done before this pack is written, so the pack becomes the first of the new file.
        if (isSeq && splitPending && bFile) {
            if (!openFiles()) break;
            splitPending = FALSE;
        }
        // The clock never runs back, and packs stay at least kPackTicks apart. Were that 50, a
        // pack stamped 1000 would move the clock to 1050; a next one wanting 1020 would get 1050,
        // one wanting 1200 would get 1200.
        const double scr = pack->GetSrcWanted() > scrClock ? pack->GetSrcWanted() : scrClock;
        pack->FillSrc(scr);
        scrClock = scr + kPackTicks;
        const UINT len = static_cast<UINT>(pack->GetLen());
        const size_t outIndex = bMpv ? static_cast<size_t>(i) : 0;
        const BOOL open = bFile && outIndex < m_files.size() && m_files[outIndex]->m_hFile != CFile::hFileNull;
        BOOL written = FALSE;
        // A holding recording writes only while both codes agree and are known; before the first
        // sequence header both are -1, so nothing passes.
        if (open && !(bHold && (fr.initCode != fr.recCode || fr.initCode == -1))) {
            if (!Write(outIndex, pack->GetBuffer(), len, who, i != 0)) {
                Fail(m_strFailure);
                break;
            }
            written = TRUE;
        }
        if (isSeq) {
            const int cur = ReadAspect(pack);
            // Other codes are passed over: they neither raise a count nor set one back.
            if (cur >= 1 && cur <= 4) {
                if (bSplit) {
                    if (cur != fr.recCode) {
                        CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Formatchange detected (splitting)..."
                                    : u"CPESGrab::GenerateProgramStream: Format change detected (splitting)...");
                        if (++fr.splitCount >= 4) {
                            CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Formatchange confirmed, building new file (splitting)..."
                                        : u"CPESGrab::GenerateProgramStream: Format change confirmed, building new file (splitting)..\n");
                            // This header is already in the old file; the new one opens at the
                            // next sequence header. With 2 recorded and 3 arriving, the fourth 3
                            // confirms and the fifth header starts the file.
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
                // With splitting on as well, the block above has taken over the new code at the
                // fourth header, so this count returns to 0 and the recording goes on.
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
                // Starts a waiting recording. With 2 as the first code, the headers 3, 2, 3, 3
                // reach the count of three at the last one.
                if (fr.recCode == -1 && cur != fr.initCode && ++fr.startCount >= 3) {
                    CTRACE(bMpv ? u"CPESGrab::GenerateProgramStreamMPV: Format change detected, start recording..."
                                : u"CPESGrab::GenerateProgramStream: Format change detected, start recording...");
                    fr.initCode = fr.recCode = cur;
                    // The hold kept this pack back above; written now, it lets the file begin with
                    // its sequence header.
                    if (open && !written) {
                        if (!Write(outIndex, pack->GetBuffer(), len, who, i != 0)) {
                            Fail(m_strFailure);
                            break;
                        }
                        written = TRUE;
                    }
                }
            }
        }
        // Live output gets the pack even while the file is held back.
        if (!bMpv && (m_nOutBits & REC_OUTSTREAM_LIVE) && m_pLive) m_pLive->Write(pack->GetBuffer(), len);
        // a written pack was counted by its write
        if (!written) Count(len, i != 0);
        if (!bMpv && !reported) {
            delivered += len;
            // The signal is given once, after more than 64 KiB have passed through, whether or not
            // they went to a file.
            if (delivered > 65536) {
                reported = TRUE;
                if (m_hDataAvailable) SetSignal(m_hDataAvailable);
            }
        }
        // Only after file and live output are done with the buffer. A stream with nothing more to
        // give leaves the pack empty, and ChoosePack then passes over it.
        pack->Reset();
        (*m_pStreams)[i]->FillPropack(pack);
    }
    Finish(who);
    CTRACE(bMpv ? u"CGrab::GenerateProgramStreamMPV terminated..." : u"CGrab::GenerateProgramStream terminated...");
    return 0;
}

// Copies each stream's audio unmultiplexed to its own mp3 file until all are drained, a stop comes
// or a write fails for good.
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
    const LPCTSTR who = u"CPESGrab::GenerateRawAudio";
    const size_t n = static_cast<size_t>(m_pStreams->GetSize());
    if (!OpenFirstFiles(Kind::RawAudio)) {
        CTRACE(u"CPESGrab::GenerateRawAudio: Can't open output file ....");
        Fail(m_strFailure);
        Finish(who);
        return 0;
    }
    std::vector<int> split(n, 0);
    // FillRawAudio is not told a size, so this must hold the most that one call can deliver.
    std::vector<BYTE> chunk(65536);
    while (!m_bStop) {
        if (StopSignalled(0)) {
            CTRACE(u"CPESGrab::GenerateRawAudio: Abort SIGNALED!!!!");
            if (m_fnEndExpected && !m_fnEndExpected()) Fail(u"a stream stopped (no data in time)");
            break;
        }
        size_t nEnded = 0;
        BOOL bAny = FALSE;
        for (size_t m = 0; m < n && !m_bStop; ++m) {
            CPESStream* s = (*m_pStreams)[static_cast<INT_PTR>(m)];
            __int64 got = s->FillRawAudio(chunk.data());
            if (got <= 0) {
                if (s->IsDrained()) ++nEnded;
                continue;
            }
            bAny = TRUE;
            while (got > 0) {
                // The next part is opened only when more data has come, so a limit reached by the
                // last chunk leaves no empty file behind.
                if (split[m]) {
                    split[m] = 0;
                    if (!OpenOutput(m, Kind::RawAudio)) {
                        CTRACE(u"CPESGrab::GenerateRawAudio: Can't open output file ....");
                        Fail(m_strFailure);
                        break;
                    }
                }
                if (!Write(m, chunk.data(), static_cast<UINT>(got), who, TRUE)) {
                    Fail(m_strFailure);
                    break;
                }
                // Checked after the write, so a chunk is not divided between two files and the
                // limit may be passed by part of one.
                if (m_fileBytes[m] > m_ullMaxFileSize) {
                    CTRACE(u"CPESGrab::GenerateRawAudio: Maximum filesize reached... splitt file...");
                    split[m] = 1;
                }
                got = s->FillRawAudio(chunk.data());
            }
            // A stream can run dry within this round. After a failed open or write got is still
            // positive, so the stream is not counted as ended.
            if (got <= 0 && s->IsDrained()) ++nEnded;
        }
        if (m_bStop) break;
        // nEnded starts anew each round, so the run ends only when all streams are drained in the
        // same round.
        if (nEnded == n) {
            // every stream has given all it held
            if (!AllInputEnded()) Fail(u"every stream's element list ended");
            break;
        }
        if (!bAny) {
            // nothing new: wait for a stream's next element or the stop
            std::vector<HSIGNAL> handles;
            if (m_hStop) handles.push_back(m_hStop);
            // A wait takes at most 64 handles, the stop signal included. The timeout brings the
            // loop round again, so streams beyond that are still served.
            for (size_t m = 0; m < n && handles.size() < 64; ++m)
                handles.push_back((*m_pStreams)[static_cast<INT_PTR>(m)]->GetElementSignal());
            WaitForMultipleSignals(static_cast<DWORD>(handles.size()), handles.data(), FALSE, THREAD_MAX_SLEEP_TIMEOUT);
        }
    }
    // Raised on each way out of the loop, so the flag also stands after a regular end.
    m_bStop = 1;
    Finish(who);
    CTRACE(u"CPESGrab::GenerateRawAudio terminated..");
    return 0;
}
