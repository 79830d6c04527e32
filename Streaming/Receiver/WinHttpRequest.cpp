/*
 * Runs an HTTP request on a connection and routes WinHTTP's status notices back to the object.
 * Accept types must be set before Open, which passes them on; SetAuthentification and Send need
 * the handle that Open stores. Send gives WinHTTP this object's address as the context, from which
 * the static callback finds the object whose OnRequestState it calls.
 */
#include "WinHttpRequest.h"

#include <cstring>

#include "WinHttpConnection.h"

IMPLEMENT_DYNAMIC(CWinHttpRequest, CWinHttpHandle)

CWinHttpRequest::CWinHttpRequest() = default;

CWinHttpRequest::~CWinHttpRequest()
{
    // The callback goes first, so no notice reaches a half-destroyed object.
    if (m_hHandle) WinHttpSetStatusCallback(m_hHandle, nullptr, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0);
    CleanUpAccepTypes();
    Close();
}

void CWinHttpRequest::SetAcceptTypes(const CStringArray& types)
{
    CleanUpAccepTypes();
    const INT_PTR nCount = types.GetSize();
    if (nCount == 0) return;
    // One slot more than there are types, for the null that ends the list: two types take three
    // slots, and CleanUpAccepTypes walks until that null.
    m_ppszAcceptTypes = new LPWSTR[static_cast<size_t>(nCount) + 1];
    for (INT_PTR i = 0; i < nCount; ++i) {
        const CString& type = types.GetAt(i);
        // The extra character holds the terminator, which the copy below includes.
        LPWSTR pszCopy = new WCHAR[static_cast<size_t>(type.GetLength()) + 1];
        std::memcpy(pszCopy, type.GetString(), (static_cast<size_t>(type.GetLength()) + 1) * sizeof(WCHAR));
        m_ppszAcceptTypes[i] = pszCopy;
    }
    m_ppszAcceptTypes[nCount] = nullptr;
}

void CWinHttpRequest::CleanUpAccepTypes()
{
    if (!m_ppszAcceptTypes) return;
    for (LPWSTR* p = m_ppszAcceptTypes; *p; ++p) delete[] *p;
    delete[] m_ppszAcceptTypes;
    m_ppszAcceptTypes = nullptr;
}

BOOL CWinHttpRequest::Open(const CWinHttpConnection& connection, LPCTSTR pszObjectName, LPCTSTR pszVerb,
                           LPCTSTR pszReferrer, LPCTSTR pszVersion, DWORD dwFlags)
{
    if (!Attach(WinHttpOpenRequest(connection.GetHandle(), pszVerb, pszObjectName, pszVersion, pszReferrer,
                                   const_cast<LPCWSTR*>(m_ppszAcceptTypes), dwFlags)))
        return FALSE;
    if (WinHttpSetStatusCallback(m_hHandle, &CWinHttpRequest::StatusCallBack, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        // A request without its callback is not kept: closing also resets m_hHandle to null.
        Close();
        return FALSE;
    }
    return TRUE;
}

BOOL CWinHttpRequest::SetAuthentification(LPCTSTR pszUser, LPCTSTR pszPassword, DWORD dwTargets, DWORD dwScheme)
{
    return WinHttpSetCredentials(m_hHandle, dwTargets, dwScheme, pszUser, pszPassword, nullptr);
}

BOOL CWinHttpRequest::Send(LPCTSTR pszHeaders, DWORD dwHeadersLength, LPVOID pOptional, DWORD dwOptionalLength,
                           DWORD dwTotalLength)
{
    // The cast to CObject* comes first because StatusCallBack reads the context back as exactly
    // that type.
    return WinHttpSendRequest(m_hHandle, pszHeaders, dwHeadersLength, pOptional, dwOptionalLength, dwTotalLength,
                              reinterpret_cast<DWORD_PTR>(static_cast<CObject*>(this)));
}

void CWinHttpRequest::OnRequestState(HINTERNET, DWORD, LPVOID, DWORD) {}

void CALLBACK CWinHttpRequest::StatusCallBack(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwStatus,
                                              LPVOID pInformation, DWORD dwInformationLength)
{
    CObject* pObject = reinterpret_cast<CObject*>(dwContext);
    // A notice with a zero context is dropped; the type check comes before the downcast.
    if (pObject && pObject->IsKindOf(RUNTIME_CLASS(CWinHttpRequest)))
        static_cast<CWinHttpRequest*>(pObject)->OnRequestState(hInternet, dwStatus, pInformation, dwInformationLength);
}
