// Owners of WinHTTP handles: the base class closes its handle when it goes.
#pragma once

#include "Object.h"
#include "WinHttp.h"

class AFX_EXT_CLASS CWinHttpHandle : public CObject {
    DECLARE_DYNAMIC(CWinHttpHandle)

public:
    CWinHttpHandle();
    ~CWinHttpHandle() override;
    CWinHttpHandle(const CWinHttpHandle&) = delete;
    CWinHttpHandle& operator=(const CWinHttpHandle&) = delete;

    // Stores the handle; TRUE when it is not NULL.
    BOOL Attach(HINTERNET hHandle);
    // Returns the handle and forgets it.
    HINTERNET Detach();
    void Close();
    BOOL QueryOption(DWORD dwOption, LPVOID pBuffer, DWORD& dwLength) const;
    BOOL SetOption(DWORD dwOption, LPVOID pBuffer, DWORD dwLength);

    HINTERNET GetHandle() const { return m_hHandle; }
    operator HINTERNET() const { return m_hHandle; }

protected:
    HINTERNET m_hHandle = nullptr;
};
