/*
 * Keeps one WinHTTP handle per object: Attach stores it, the option calls pass it on, and Close or
 * the destructor releases it, while Detach hands that duty to the caller.
 */
#include "WinHttpHandle.h"

IMPLEMENT_DYNAMIC(CWinHttpHandle, CObject)

CWinHttpHandle::CWinHttpHandle() = default;

CWinHttpHandle::~CWinHttpHandle()
{
    Close();
}

BOOL CWinHttpHandle::Attach(HINTERNET hHandle)
{
    m_hHandle = hHandle;
    return hHandle ? TRUE : FALSE;
}

HINTERNET CWinHttpHandle::Detach()
{
    HINTERNET hHandle = m_hHandle;
    m_hHandle = nullptr;
    return hHandle;
}

void CWinHttpHandle::Close()
{
    if (m_hHandle) {
        WinHttpCloseHandle(m_hHandle);
        // Cleared so that a second Close, such as the base destructor's after a derived one, does
        // nothing.
        m_hHandle = nullptr;
    }
}

BOOL CWinHttpHandle::QueryOption(DWORD dwOption, LPVOID pBuffer, DWORD& dwLength) const
{
    return WinHttpQueryOption(m_hHandle, dwOption, pBuffer, &dwLength);
}

BOOL CWinHttpHandle::SetOption(DWORD dwOption, LPVOID pBuffer, DWORD dwLength)
{
    return WinHttpSetOption(m_hHandle, dwOption, pBuffer, dwLength);
}
