// A TCP client whose reader thread copies every received byte into a ring (ICircularBuffer) and
// tells the owner through signals: data received for every piece, closed when the reader ends.
#pragma once

#include <memory>

#include "ICircularBuffer.h"
#include "NuvSocket.h"

// nCloseSignalMode of the constructor.
// The closed signal is set only when the peer closed the connection or it broke.
#define CIRCULAR_SOCKET_SIGNAL_PEER_CLOSE 0
// The closed signal is set whenever the reader ends (peer closed, broken, idle time-out, stopped, quit).
#define CIRCULAR_SOCKET_SIGNAL_READER_END 1

class AFX_EXT_CLASS CCircularSocket : public CNuvSocket {
public:
    // hWnd is the owner's window (kept for the owner, not used for notifications); pBuffer
    // receives the bytes and must outlive the socket. The reader also ends when hGlobalQuit is set.
    // dwConnectTimeout is the limit of OpenSocket calls that give none, dwReceiveTimeout the
    // longest the reader waits for the next byte (0 or INFINITE: no limit).
    CCircularSocket(HWND hWnd, ICircularBuffer* pBuffer, HSIGNAL hDataReceived, HSIGNAL hGlobalQuit, HSIGNAL hClosed,
                    int nCloseSignalMode, DWORD dwConnectTimeout, DWORD dwReceiveTimeout);
    // Stops the reader and closes the connection.
    ~CCircularSocket() override;

    using CNuvSocket::OpenSocket;
    // With the connect time-out given to the constructor.
    BOOL OpenSocket(DWORD dwAddress, int nPort) { return OpenSocket(dwAddress, nPort, m_dwConnectTimeout); }
    BOOL OpenSocket(LPCTSTR pszHost, int nPort) { return OpenSocket(pszHost, nPort, m_dwConnectTimeout); }

    // Sends all bytes, waiting for the socket as needed: no longer than the receive time-out
    // without progress, and not after the global quit signal is set. FALSE when the connection is
    // gone, on that time-out and on quit.
    BOOL SendData(const BYTE* pData, DWORD dwLength);

    // Takes effect at the next StartReading.
    void SetReceiveTimeout(DWORD dwReceiveTimeout);
    DWORD GetReceiveTimeout() const { return m_dwReceiveTimeout; }
    DWORD GetConnectTimeout() const { return m_dwConnectTimeout; }
    HWND GetWindow() const { return m_hWnd; }

    // Starts the reader thread; it also ends when hQuit (may be NULL) is set. FALSE without a
    // connection or buffer, or while a reader runs.
    BOOL StartReading(HSIGNAL hQuit);
    // Ends the reader and waits for it; a reader blocked on a full ring is woken. bDiscard also
    // drops what the ring holds. TRUE when a reader was running.
    BOOL StopReading(BOOL bDiscard);
    BOOL IsReading() const;
    // Whether the last reader ended because the peer closed the connection.
    BOOL IsPeerClosed() const;
    // Whether the last reader ended because nothing arrived for the receive time-out.
    BOOL IsReadTimedOut() const;

    // Stops the reader and closes the connection.
    void Close() override;

    struct Reader;

private:
    HWND m_hWnd;
    ICircularBuffer* m_pBuffer;
    HSIGNAL m_hDataReceived;
    HSIGNAL m_hGlobalQuit;
    HSIGNAL m_hClosed;
    int m_nCloseSignalMode;
    DWORD m_dwConnectTimeout;
    DWORD m_dwReceiveTimeout;
    std::unique_ptr<Reader> m_pReader;
};
