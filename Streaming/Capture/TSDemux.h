// CTSDemux: the transport-stream grabber's demultiplexer. At the start of a recording it builds one
// CTSStream and one CPropack per analysed video or audio PID of the grab list (the video stream
// first) and a PID table over them, so that each packet finds its stream with one look-up; the
// lists do not change while recording.
#pragma once

#include "PIDArray.h"
#include "Propack.h"
#include "TSAnalyzer.h"
#include "pesstream.h"

class AFX_EXT_CLASS CTSDemux {
public:
    CTSDemux();
    CTSDemux(const CTSDemux&) = delete;
    CTSDemux& operator=(const CTSDemux&) = delete;

    // Creates the streams and packers for the grab list's entries found in the analysed PIDs.
    // Entries that are neither video nor audio (PCR, teletext, PMT) and repeated PIDs get no
    // stream: such a stream would never get data and its time-out would end the recording. With
    // bAudioOnly the video PID gets none either.
    void Build(const CPIDArray& grabList, const ANALYSE_TS_ARRAY& valid, HSIGNAL hAbort, HWND hStreamWnd,
               CPESStreamArray& streams, CPropackArray& packs, bool bAudioOnly = false);
    // Forgets the table (before the streams are deleted).
    void Clear();
    // Hands each packet's payload to its stream. FALSE at a packet without sync byte or when a
    // stream refuses its payload; the rest of the block is then dropped.
    BOOL Dispatch(const BYTE* pBlock, DWORD dwLen);

    CTSStream* Find(UINT pid) const { return pid < 8192 ? m_table[pid] : nullptr; }

private:
    CTSStream* m_table[8192];
};
