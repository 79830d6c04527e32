// tagPIDINFO: one recording or live-stream request. The recording manager fills it, the host
// hands it on as a buffer of exactly 17,768 bytes and the grabbers keep a byte copy, so the
// layout is fixed and asserted below. Texts are zero-terminated UTF-16 in fixed arrays; reserved
// bytes are zero.
#pragma once

#include <cstddef>

#include "BaseParam.h"
#include "CaptureTypes.h"
#include "ReceiverTypes.h"
#include "WinTypes.h"

struct tagPIDINFO {
    WCHAR szPID[9][260];      // decimal PID texts; entry 0 is the main stream
    WCHAR szPIDName[9][260];  // names as CPID names them
    int nPIDIndex[8];         // audio-track index of entries 1 to 8
    WORD wPIDCount;           // entries 1 to wPIDCount are in use; at most 8
    WORD wReserved1;
    DWORD dwRecordFlags;
    WCHAR szTitle[260];  // a request is valid only with a non-empty title
    WCHAR szChannelName[260];
    WCHAR szChannelID[260];
    WCHAR szBouquetID[260];
    WCHAR szSatIdx[260];
    WCHAR szRecordID[256];
    DWORD dwReceiverIP;
    BOOL bHttps;
    BOOL bLockRemoteControl;
    tag_rec_outstream nOutputFormat;  // tag_rec_outstream bits
    BOOL bPeriodical;
    int nHttpPort;
    WCHAR szUser[260];
    WCHAR szPassword[260];
    WCHAR szProxyUser[260];
    WCHAR szProxyPassword[260];
    WCHAR szDescription[1024];
    DWORD dwProxyIP;
    DWORD dwReserved2;
    double dtStart;      // OLE automation date, without the start correction
    double dtsDuration;  // days
    int nProxyPort;
    int nStreamingPort;
    BOOL bUseProxy;
    _ReceiverDispalyMode nDisplayMode;
    WCHAR szReceiverAddress[260];
    BYTE byReserved3[8];
    WCHAR szPINCode[260];
    DWORD dwMinReadTimeout;
    DWORD dwMaxReadTimeout;
    tag_rec_outstream nRecordFormat;  // tag_rec_outstream bits of the planned recording
    DWORD dwReserved4;
};

static_assert(sizeof(tag_rec_outstream) == 4 && sizeof(_ReceiverDispalyMode) == 4);
static_assert(sizeof(tagPIDINFO) == 17768);
static_assert(offsetof(tagPIDINFO, szPID) == 0);
static_assert(offsetof(tagPIDINFO, szPIDName) == 4680);
static_assert(offsetof(tagPIDINFO, nPIDIndex) == 9360);
static_assert(offsetof(tagPIDINFO, wPIDCount) == 9392);
static_assert(offsetof(tagPIDINFO, wReserved1) == 9394);
static_assert(offsetof(tagPIDINFO, dwRecordFlags) == 9396);
static_assert(offsetof(tagPIDINFO, szTitle) == 9400);
static_assert(offsetof(tagPIDINFO, szChannelName) == 9920);
static_assert(offsetof(tagPIDINFO, szChannelID) == 10440);
static_assert(offsetof(tagPIDINFO, szBouquetID) == 10960);
static_assert(offsetof(tagPIDINFO, szSatIdx) == 11480);
static_assert(offsetof(tagPIDINFO, szRecordID) == 12000);
static_assert(offsetof(tagPIDINFO, dwReceiverIP) == 12512);
static_assert(offsetof(tagPIDINFO, bHttps) == 12516);
static_assert(offsetof(tagPIDINFO, bLockRemoteControl) == 12520);
static_assert(offsetof(tagPIDINFO, nOutputFormat) == 12524);
static_assert(offsetof(tagPIDINFO, bPeriodical) == 12528);
static_assert(offsetof(tagPIDINFO, nHttpPort) == 12532);
static_assert(offsetof(tagPIDINFO, szUser) == 12536);
static_assert(offsetof(tagPIDINFO, szPassword) == 13056);
static_assert(offsetof(tagPIDINFO, szProxyUser) == 13576);
static_assert(offsetof(tagPIDINFO, szProxyPassword) == 14096);
static_assert(offsetof(tagPIDINFO, szDescription) == 14616);
static_assert(offsetof(tagPIDINFO, dwProxyIP) == 16664);
static_assert(offsetof(tagPIDINFO, dwReserved2) == 16668);
static_assert(offsetof(tagPIDINFO, dtStart) == 16672);
static_assert(offsetof(tagPIDINFO, dtsDuration) == 16680);
static_assert(offsetof(tagPIDINFO, nProxyPort) == 16688);
static_assert(offsetof(tagPIDINFO, nStreamingPort) == 16692);
static_assert(offsetof(tagPIDINFO, bUseProxy) == 16696);
static_assert(offsetof(tagPIDINFO, nDisplayMode) == 16700);
static_assert(offsetof(tagPIDINFO, szReceiverAddress) == 16704);
static_assert(offsetof(tagPIDINFO, byReserved3) == 17224);
static_assert(offsetof(tagPIDINFO, szPINCode) == 17232);
static_assert(offsetof(tagPIDINFO, dwMinReadTimeout) == 17752);
static_assert(offsetof(tagPIDINFO, dwMaxReadTimeout) == 17756);
static_assert(offsetof(tagPIDINFO, nRecordFormat) == 17760);
static_assert(offsetof(tagPIDINFO, dwReserved4) == 17764);

// Zero-fills the request and copies the receiver connection data (user, password, ports,
// addresses, proxy, PIN, satellite index, remote-control lock, grabber read time-outs) from the
// host's block; bHttps is left to the caller. 0 when either pointer is NULL (nothing touched),
// else 1.
AFX_EXT_CLASS int InitPIDINFOFromBaseParam(tagPIDINFO* pPIDInfo, tagBASEPARAM* pBaseParam);
