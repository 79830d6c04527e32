// CNHttpReader: the receiver's TV/radio mode, cached process-wide.
#include "FORTISService.h"
#include "Kernwerk.h"
#include "NHttpReader.h"
#include "PIDArray.h"

namespace {

// Answers and changes the TV/radio mode through m_CachedReceiverMode, reading it from the receiver
// only while that value is DisplayModeUnknown. CachedMode copies it under the cache lock, and the
// copy is complete before the lock is released. SetReceiverMode and GetReceiverMode hold the
// operation lock, open a connection and branch on the box type: the plain form exchanges a short
// text, the Enigma 2 and DREAM_E1 forms infer the mode from the PID list, and Fortis needs no
// request. The operation lock is taken before the cache lock, an order new code must keep.
_ReceiverDispalyMode CachedMode(const CSignalSimpleMutex& lock, const _ReceiverDispalyMode& mode)
{
    CLocalAutoMutex hold(&lock, 0);
    return mode;
}

}  // namespace

BOOL CNHttpReader::SetReceiverMode(_ReceiverDispalyMode mode)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    if (!IsInitialized() || mode == DisplayModeUnknown) return FALSE;

    // With no mode known, the receiver's own is read first, so that the test below has a value to
    // compare with; if that read fails, nothing is switched.
    if (CachedMode(m_MutexCache, m_CachedReceiverMode) == DisplayModeUnknown) {
        SetCachesDirty();
        _ReceiverDispalyMode current = DisplayModeUnknown;
        if (!GetReceiverMode(current)) return FALSE;
    }
    {
        CLocalAutoMutex lockCache(&m_MutexCache, 0);
        // The switch is skipped only if the mode matches and both caches are clean; with either
        // one dirty the same mode is set again.
        if (mode == m_CachedReceiverMode && !m_bCacheAllPIDsIsDirty && !m_bCacheCurrentChannelIsDirty) return TRUE;
    }

    SetCachesDirty();
    if (IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();

    _ReceiverType type = BoxTypeUnknown;
    GetBoxType(type);
    switch (type) {
    case BoxTypeEnigma2:
        return SetModeEnigma2(mode);
    case BoxTypeDreamE1:
        return SetModeDREAM_E1(mode);
    case BoxTypeFortis:
        return SetModeFORTIS(mode);
    default:
        break;
    }

    CString path(_T("control/setmode?"));
    path += mode == DisplayModeTV ? _TV : _Radio;
    CString text;
    const BOOL bPassed = SendReceive(path, text);
    DisConnect();
    if (!bPassed) return FALSE;
    CLocalAutoMutex lockCache(&m_MutexCache, 0);
    m_CachedReceiverMode = mode;
    return TRUE;
}

BOOL CNHttpReader::GetReceiverMode(_ReceiverDispalyMode& mode)
{
    if (ShouldAppQuit() || IsStopSignaled()) return FALSE;
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    _ReceiverType type = BoxTypeUnknown;
    if (!GetBoxType(type) || type == BoxTypeUnknown) return FALSE;

    const _ReceiverDispalyMode cached = CachedMode(m_MutexCache, m_CachedReceiverMode);
    if (cached != DisplayModeUnknown) {
        mode = cached;
        return TRUE;
    }

    if (IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();
    switch (type) {
    case BoxTypeEnigma2:
        return GetModeEnigma2(mode);
    case BoxTypeDreamE1:
        return GetModeDREAM_E1(mode);
    case BoxTypeFortis:
        return GetModeFortis(mode);
    default:
        break;
    }

    CString text;
    const BOOL bPassed = SendReceive(_T("control/getmode"), text);
    DisConnect();
    if (!bPassed) return FALSE;
    // The text before the LF is the value: "radio" CR LF gives lf 6, Left(6) keeps the CR and
    // Truncate(5) leaves "radio". Without an LF, or with one at position 0, mode and cache stay as
    // they were and the result is still TRUE, so the caller must preset mode as SetReceiverMode
    // does.
    const int lf = text.Find(u'\n');
    if (lf >= 1) {
        // "tv" or "radio", ended by LF or CR LF.
        CString value = text.Left(lf);
        if (value.GetAt(value.GetLength() - 1) == u'\r') value.Truncate(value.GetLength() - 1);
        _ReceiverDispalyMode read = DisplayModeUnknown;
        if (value.CompareNoCase(_T("TV")) == 0)
            read = DisplayModeTV;
        else if (value.CompareNoCase(_T("RADIO")) == 0)
            read = DisplayModeRadio;
        CLocalAutoMutex lockCache(&m_MutexCache, 0);
        m_CachedReceiverMode = read;
        mode = read;
    }
    return TRUE;
}

// Enigma and Fortis receivers have no mode switch of their own: the next zap decides.
BOOL CNHttpReader::SetModeEnigma2(_ReceiverDispalyMode mode)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    CLocalAutoMutex lockCache(&m_MutexCache, 0);
    m_CachedReceiverMode = mode;
    return TRUE;
}

BOOL CNHttpReader::SetModeDREAM_E1(_ReceiverDispalyMode mode)
{
    return SetModeEnigma2(mode);
}

BOOL CNHttpReader::SetModeFORTIS(_ReceiverDispalyMode mode)
{
    // Only the cached value changes here; SetChannelFORTIS later turns it into the svc_type of its
    // zap request.
    return SetModeEnigma2(mode);
}

BOOL CNHttpReader::GetModeEnigma2(_ReceiverDispalyMode& mode)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    CPIDArray pids;
    const BOOL bRead = GetAllPIDsEnigma2(pids, 0, 0);
    const _ReceiverDispalyMode read = !bRead ? DisplayModeUnknown : pids.IsRadio() ? DisplayModeRadio : DisplayModeTV;
    CLocalAutoMutex lockCache(&m_MutexCache, 0);
    // A failed read stores DisplayModeUnknown, so the next GetReceiverMode asks again instead of
    // answering from an old value.
    m_CachedReceiverMode = read;
    mode = read;
    return bRead;
}

BOOL CNHttpReader::GetModeDREAM_E1(_ReceiverDispalyMode& mode)
{
    CLocalAutoMutex lockOperation(&m_MutexOperation, 0);
    CPIDArray pids;
    const BOOL bRead = GetAllPIDsDREAM_E1(pids, 0, 0);
    const _ReceiverDispalyMode read = !bRead ? DisplayModeUnknown : pids.IsRadio() ? DisplayModeRadio : DisplayModeTV;
    CLocalAutoMutex lockCache(&m_MutexCache, 0);
    m_CachedReceiverMode = read;
    mode = read;
    return bRead;
}

BOOL CNHttpReader::GetModeFortis(_ReceiverDispalyMode& mode)
{
    CLocalAutoMutex lockCache(&m_MutexCache, 0);
    m_CachedReceiverMode = DisplayModeTV;
    mode = DisplayModeTV;
    return TRUE;
}
