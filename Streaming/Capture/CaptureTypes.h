// Types shared by everything that captures streams, and the grabbers' registered messages.
#pragma once

#include "WinTypes.h"

enum _tagStreamType : int {
    STREAMTYPE_UNKNOWN = 0,
    STREAMTYPE_VIDEO = 1,
    STREAMTYPE_AUDIO = 2,
    STREAMTYPE_PMT = 3,
    STREAMTYPE_NETWORK = 4,
    STREAMTYPE_PCR = 5,
    STREAMTYPE_SEQUENCE_INFO = 6,
    STREAMTYPE_ERROR = 7,
};

// Output bits of a recording or live request.
enum tag_rec_outstream : int {
    REC_OUTSTREAM_MPG = 0x01,
    REC_OUTSTREAM_LIVE = 0x02,
    REC_OUTSTREAM_BETWEEN_FORMAT_CHANGES = 0x04,
    REC_OUTSTREAM_SPLIT_ON_FORMAT_CHANGE = 0x08,
    REC_OUTSTREAM_MPV_MPA = 0x10,
    REC_OUTSTREAM_TS = 0x20,
    REC_OUTSTREAM_MP3 = 0x40,
    REC_OUTSTREAM_LIVE_PASSTHROUGH = 0x80,
};

// The grabbers' registered messages (ids registered when the library loads). Posted to the UI
// thread with lParam 0.
extern AFX_EXT_CLASS UINT WM_GRABBER_TERMINATED;
extern AFX_EXT_CLASS UINT WM_GRABBER_ABORTED;
extern AFX_EXT_CLASS UINT WM_BOX_ABORT;
extern AFX_EXT_CLASS UINT WM_GRABBER_FORMAT_NOT_SUPPORTED;
extern AFX_EXT_CLASS UINT WM_GRABBER_PROXY_NOT_AVAILIBLE;
extern AFX_EXT_CLASS UINT WM_GRABBER_NOMORE_DATA_AVAILIBLE;

// Posts a grabber message to the application's UI thread; FALSE when there is none.
AFX_EXT_CLASS BOOL PostGrabberMessage(UINT nMessage, WPARAM wParam);
