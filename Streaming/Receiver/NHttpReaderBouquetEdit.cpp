// CNHttpReader: editing the bouquets of a Neutrino receiver through its control interface.
#include "NHttpReader.h"

#include "Bouquet.h"
#include "NHttpReaderOps.h"

using NHttpOps::BeginsWith;
using NHttpOps::OperationLock;

CString CNHttpReader::EncodeQueryValue(LPCTSTR pszValue)
{
    static const char kHex[] = "0123456789ABCDEF";
    CString out;
    if (!pszValue) return out;
    // Names come from the user: everything but the unreserved characters is escaped as UTF-8, so
    // "&", "#", "+" or "=" stay part of the value instead of ending it.
    const std::string bytes = TextConv::Encode(pszValue, TextConv::StrLen(pszValue), CP_UTF8);
    out.Preallocate(static_cast<int>(bytes.size()) * 3);
    for (unsigned char c : bytes) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.AppendChar(static_cast<TCHAR>(c));
        } else {
            out.AppendChar(u'%');
            out.AppendChar(static_cast<TCHAR>(kHex[c >> 4]));
            out.AppendChar(static_cast<TCHAR>(kHex[c & 15]));
        }
    }
    return out;
}

// Steps shared by every editing operation once its arguments are checked: a connection of its
// own, the request and a reply that must begin with "ok".
BOOL CNHttpReader::SendBouquetEdit(LPCTSTR pszPath, LPCTSTR pszTail, BOOL bAlwaysDisconnect)
{
    if (bAlwaysDisconnect || IsConnected()) DisConnect();
    if (!Connect()) return FALSE;
    m_CircularBuffer.Clear();
    CString text;
    const ControlReply reply = SendControlRequest(pszPath, pszTail, text);
    DisConnect();
    return reply == ControlReplied && BeginsWith(text, u"ok") ? TRUE : FALSE;
}

BOOL CNHttpReader::BouquetChangeChannels(CBouquet* pBouquet)
{
    if (ShouldAppQuit()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !GetDetectedType(type) || !pBouquet) return FALSE;

    // The ids as the list holds them while it is read, one element at a time under its lock.
    CChannelArray* pChannels = pBouquet->GetChannels();
    CString channels;
    int count = 0;
    for (int i = 0;; ++i) {
        OperationLock listLock(*static_cast<const ICoreSyncObject*>(*pChannels));
        if (!listLock.IsLocked() || i >= pChannels->GetSize()) break;
        const CChannel* pChannel = pChannels->GetAt(i);
        if (i > 0) channels += u", ";
        if (pChannel) channels += pChannel->GetID();
        ++count;
    }
    if (count == 0) return FALSE;

    const CString tail = EncodeQueryValue(pBouquet->GetID()) + u"&bchannels=" + EncodeQueryValue(channels);
    return SendBouquetEdit(u"control/changebouquet?selected=", tail, FALSE);
}

BOOL CNHttpReader::RenameBouquet(LPCTSTR pszSelected, LPCTSTR pszNewName)
{
    if (ShouldAppQuit()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !GetDetectedType(type) || !pszSelected || !pszNewName) return FALSE;
    const CString tail = EncodeQueryValue(pszSelected) + u"&nameto=" + EncodeQueryValue(pszNewName);
    return SendBouquetEdit(u"control/renamebouquet?selected=", tail, FALSE);
}

BOOL CNHttpReader::MoveBouquet(LPCTSTR pszSelected, int nDirection)
{
    if (ShouldAppQuit()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !GetDetectedType(type) || !pszSelected) return FALSE;
    const CString tail = EncodeQueryValue(pszSelected) + (nDirection == 1 ? u"&action=up" : u"&action=down");
    return SendBouquetEdit(u"control/movebouquet?selected=", tail, TRUE);
}

BOOL CNHttpReader::DeleteBouquet(LPCTSTR pszSelected)
{
    if (ShouldAppQuit()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !GetDetectedType(type) || !pszSelected) return FALSE;
    return SendBouquetEdit(u"control/deletebouquet?selected=", EncodeQueryValue(pszSelected), FALSE);
}

BOOL CNHttpReader::SetBouquet(LPCTSTR pszSelected)
{
    if (ShouldAppQuit()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !GetDetectedType(type) || !pszSelected) return FALSE;
    return SendBouquetEdit(u"control/setbouquet?selected=", EncodeQueryValue(pszSelected), TRUE);
}

BOOL CNHttpReader::ReloadBouquets()
{
    if (ShouldAppQuit()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !GetDetectedType(type)) return FALSE;
    // Enigma boxes have no bouquet file to reload.
    if (type == BoxTypeEnigma2 || type == BoxTypeDreamE1) return FALSE;
    return SendBouquetEdit(u"control/updatebouquet", nullptr, FALSE);
}

BOOL CNHttpReader::SaveBouquet()
{
    if (ShouldAppQuit()) return FALSE;
    OperationLock lock(m_MutexOperation);
    _ReceiverType type;
    if (!lock.IsLocked() || !GetDetectedType(type)) return FALSE;
    return SendBouquetEdit(u"control/savebouquet", nullptr, FALSE);
}
