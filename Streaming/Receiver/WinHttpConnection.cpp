/*
 * Opens a connection handle from the session's handle and leaves closing it to the base class.
 */
#include "WinHttpConnection.h"

#include "WinHttpSession.h"

IMPLEMENT_DYNAMIC(CWinHttpConnection, CWinHttpHandle)

BOOL CWinHttpConnection::Initialize(const CWinHttpSession& session, LPCTSTR pszServer, INTERNET_PORT nPort)
{
    return Attach(WinHttpConnect(session.GetHandle(), pszServer, nPort, 0));
}
