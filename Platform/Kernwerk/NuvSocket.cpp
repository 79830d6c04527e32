/*
 * Opens a connected client socket; the host overload resolves the name to an IPv4 address and
 * hands it to the address overload. Both refuse address 0.
 */
#include "NuvSocket.h"

#include <cerrno>

#include "CoreTools.h"

BOOL CNuvSocket::OpenSocket(DWORD dwAddress, int nPort, DWORD dwTimeout)
{
    Close();
    if (dwAddress == 0) {
        m_nLastError = EINVAL;
        return FALSE;
    }
    if (!Socket()) return FALSE;
    if (!Connect(dwAddress, nPort, dwTimeout)) {
        // Kept across Close so the caller gets the connect error, whatever Close does to
        // m_nLastError.
        const int err = m_nLastError;
        Close();
        m_nLastError = err;
        return FALSE;
    }
    return TRUE;
}

BOOL CNuvSocket::OpenSocket(LPCTSTR pszHost, int nPort, DWORD dwTimeout)
{
    if (!pszHost || !*pszHost) {
        Close();
        m_nLastError = EINVAL;
        return FALSE;
    }
    DWORD dwAddress = 0;
    if (!CCoreTools::GetHostByName(AF_INET, pszHost, dwAddress) || dwAddress == 0) {
        Close();
        m_nLastError = EHOSTUNREACH;
        return FALSE;
    }
    return OpenSocket(dwAddress, nPort, dwTimeout);
}
