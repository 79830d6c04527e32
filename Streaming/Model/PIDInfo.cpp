/*
 * Starts a tagPIDINFO request from the host's connection settings. The block is cleared first and
 * then filled field by field, with texts going through a bounded copy, so the call must come
 * before the caller sets PIDs, title or times.
 */
#include "PIDInfo.h"

#include <cstring>

namespace {

// Copies up to the source's terminator, never reading past the source array nor writing past
// the target's, and always terminates the target.
template <size_t N, size_t M> void CopyText(WCHAR (&target)[N], const WCHAR (&source)[M])
{
    size_t n = 0;
    // The test n + 1 < N keeps one element for the terminator: a target of 260 takes at most 259
    // characters and a longer text is cut.
    while (n < M && n + 1 < N && source[n]) {
        target[n] = source[n];
        ++n;
    }
    target[n] = 0;
}

}  // namespace

int InitPIDINFOFromBaseParam(tagPIDINFO* pPIDInfo, tagBASEPARAM* pBaseParam)
{
    if (!pPIDInfo || !pBaseParam) return 0;
    // Clears the reserved bytes and padding as well, so that a byte copy of the request carries no
    // stray memory.
    std::memset(static_cast<void*>(pPIDInfo), 0, sizeof(tagPIDINFO));

    tagPIDINFO& info = *pPIDInfo;
    const tagBASEPARAM& base = *pBaseParam;
    CopyText(info.szUser, base.szHttpUser);
    CopyText(info.szPassword, base.szHttpPassword);
    info.nHttpPort = base.nHttpPort;
    info.dwReceiverIP = base.dwReceiverIP;
    CopyText(info.szProxyPassword, base.szProxyPassword);
    CopyText(info.szProxyUser, base.szProxyUser);
    info.dwProxyIP = base.dwProxyIP;
    info.nProxyPort = base.nProxyPort;
    info.bLockRemoteControl = base.bLockRemoteControl;
    info.bUseProxy = base.bUseProxy;
    CopyText(info.szReceiverAddress, base.szReceiverAddress);
    info.nStreamingPort = base.nStreamingPort;
    CopyText(info.szSatIdx, base.szSatIdx);
    CopyText(info.szPINCode, base.szPINCode);
    info.dwMinReadTimeout = base.dwGrabberMinReadTimeout;
    info.dwMaxReadTimeout = base.dwGrabberMaxReadTimeout;
    return 1;
}
