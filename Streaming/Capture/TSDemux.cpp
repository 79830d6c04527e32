/*
 * Sorts transport-stream packets into per-PID streams through a table indexed by PID. Build fills
 * that table together with the caller's two lists, and Dispatch only reads it, so Build has to run
 * before the first block. The table deletes nothing; the streams' lifetime is up to the caller.
 */
#include "TSDemux.h"

#include <cstdlib>
#include <cstring>

#include "Trace.h"

CTSDemux::CTSDemux()
{
    Clear();
}

void CTSDemux::Clear()
{
    std::memset(m_table, 0, sizeof m_table);
}

// Appends to both lists without emptying them, one stream and one packer per step, so lists that
// start empty keep matching indexes.
void CTSDemux::Build(const CPIDArray& grabList, const ANALYSE_TS_ARRAY& valid, HSIGNAL hAbort, HWND hStreamWnd,
                     CPESStreamArray& streams, CPropackArray& packs, bool bAudioOnly)
{
    Clear();
    for (int pass = bAudioOnly ? 1 : 0; pass < 2; ++pass) {
        // the writers take stream 0 as the video stream
        const _tagStreamType wanted = pass == 0 ? STREAMTYPE_VIDEO : STREAMTYPE_AUDIO;
        for (int i = 0; i < grabList.GetCount(); ++i) {
            const CPID* pid = grabList.GetAt(i);
            if (!pid) continue;
            const UINT n = static_cast<UINT>(CPID::PIDValue(pid->GetPID()));
            const _tagAnalyseTS* rec = nullptr;
            for (INT_PTR k = 0; k < valid.GetSize(); ++k) {
                if (valid.GetAt(k).m_nPID == n) {
                    rec = &valid.GetAt(k);
                    break;
                }
            }
            if (!rec) {
                // Traced in the first pass only, or a missing PID would show up twice.
                if (pass == (bAudioOnly ? 1 : 0))
                    CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::InitializeStreams: Initialize Stream %lu, not found in AnalyseArray...",
                           static_cast<unsigned long>(n));
                continue;
            }
            // The range check must precede the table look-up, which n would otherwise overrun.
            if (rec->m_StreamType != wanted || n >= 8192 || m_table[n]) continue;
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::InitializeStreams: Initialize Stream %d, sid = %0x ", static_cast<int>(n),
                   static_cast<int>(rec->m_byStreamId));
            auto* stream = new CTSStream(n, rec->m_byStreamId, hAbort, hStreamWnd, rec->m_StreamType, hStreamWnd);
            streams.Add(stream);
            packs.Add(new CPropack);
            m_table[n] = stream;
        }
    }
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::InitializeStreams: Successful...");
}

BOOL CTSDemux::Dispatch(const BYTE* pBlock, DWORD dwLen)
{
    for (DWORD at = 0; at + 188 <= dwLen; at += 188) {
        const BYTE* p = pBlock + at;
        if (p[0] != 0x47) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::TS2MPEGDispatcher: Upps header is not sync, abort ....");
            return FALSE;
        }
        if (!(p[3] & 0x10)) continue;  // no payload
        // The 13-bit PID cannot exceed 8191: bytes 0x41, 0x02 give 0x102, entry 258.
        CTSStream* stream = m_table[((p[1] & 0x1F) << 8) | p[2]];
        if (!stream) continue;
        DWORD start = 4;
        // The length byte p[4] does not count itself: 7 puts the payload at 12, leaving 176 bytes;
        // 183 gives 188, so nothing is left.
        if (p[3] & 0x20) start = 5u + p[4];
        if (start >= 188) continue;  // an adaptation field that leaves no payload
        if (!stream->WritePayload(p + start, 188 - start, (p[1] & 0x40) != 0)) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::DoParseMPEG: Ups can't write to buffer ...");
            return FALSE;
        }
    }
    return TRUE;
}
