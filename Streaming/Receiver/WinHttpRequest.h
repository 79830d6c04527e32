// A WinHTTP request with its accepted media types; its status notices reach OnRequestState.
#pragma once

#include "Collections.h"
#include "WinHttpHandle.h"

class CWinHttpConnection;

class AFX_EXT_CLASS CWinHttpRequest : public CWinHttpHandle {
    DECLARE_DYNAMIC(CWinHttpRequest)

public:
    CWinHttpRequest();
    // Removes the status callback, frees the accepted types and closes the handle.
    ~CWinHttpRequest() override;

    // The media types of the next Open; an empty array leaves none.
    void SetAcceptTypes(const CStringArray& types);
    BOOL Open(const CWinHttpConnection& connection, LPCTSTR pszObjectName, LPCTSTR pszVerb, LPCTSTR pszReferrer,
              LPCTSTR pszVersion, DWORD dwFlags);
    BOOL SetAuthentification(LPCTSTR pszUser, LPCTSTR pszPassword, DWORD dwTargets, DWORD dwScheme);
    BOOL Send(LPCTSTR pszHeaders, DWORD dwHeadersLength, LPVOID pOptional = nullptr, DWORD dwOptionalLength = 0,
              DWORD dwTotalLength = 0);

    // NULL-ended, or NULL when no types are set.
    LPCWSTR* GetAcceptTypes() const { return const_cast<LPCWSTR*>(m_ppszAcceptTypes); }

protected:
    // Status notices of the request, on the thread WinHTTP reports them from.
    virtual void OnRequestState(HINTERNET hInternet, DWORD dwStatus, LPVOID pInformation, DWORD dwInformationLength);
    static void CALLBACK StatusCallBack(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwStatus,
                                        LPVOID pInformation, DWORD dwInformationLength);
    void CleanUpAccepTypes();

    LPWSTR* m_ppszAcceptTypes = nullptr;
};
