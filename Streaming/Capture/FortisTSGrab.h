// CFortisTSGrab: the transport-stream grabber of Fortis receivers. They serve no streaming port:
// the PC asks the web interface to start streaming, and the receiver sends the transport stream
// as UDP datagrams of 7 packets to the PC's streaming port until it is asked to stop. Analysis,
// recording set-up and the recorders are those of CTSGrab.
#pragma once

#include <atomic>
#include <string>

#include "TSGrab.h"

class AFX_EXT_CLASS CFortisTSGrab : public CTSGrab {
    DECLARE_DYNAMIC(CFortisTSGrab)

public:
    // Payload of one datagram: 7 transport-stream packets.
    static const DWORD UDP_DATAGRAM_SIZE;
    // The receive buffer asked for on the UDP socket; the system may grant less.
    static const DWORD UDP_SOCKET_RECEIVE_BUFFER;

    CFortisTSGrab();
    // The arguments of CTSGrab: argument 9 is the port of the receiver's web interface (start and
    // stop requests), argument 13 the local UDP port the stream arrives on, argument 12 the start
    // request's path.
    CFortisTSGrab(int bICam, HWND hMsgWnd, HWND hStreamWnd, CPIDArray& pidArray, LPCTSTR pszFileName,
                  LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword, int nHttpPort, HSIGNAL hRunning,
                  HSIGNAL hTerminated, LPCTSTR pszStreamPath, int nStreamingPort, DWORD dwMinReadTimeout,
                  DWORD dwMaxReadTimeout, int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword,
                  DWORD dwProxyIP, int nProxyPort, int nReserved);
    CFortisTSGrab(int bICam, HWND hMsgWnd, HWND hStreamWnd, CPIDArray& pidArray, LPCTSTR pszFileName,
                  ULONG ulHostIP, LPCTSTR pszUser, LPCTSTR pszPassword, int nHttpPort, HSIGNAL hRunning,
                  HSIGNAL hTerminated, LPCTSTR pszStreamPath, int nStreamingPort, DWORD dwMinReadTimeout,
                  DWORD dwMaxReadTimeout, int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword,
                  DWORD dwProxyIP, int nProxyPort, int nReserved);
    // Stops the reader while the object is whole; sends no stop request (StopRecord does).
    ~CFortisTSGrab() override;

    // Sends the stop request, then stops as CTSGrab does and closes the TS file. FALSE when the
    // stop request could not be sent.
    BOOL StopRecord() override;
    // Sends the start request (path) to the web interface and binds the UDP socket to the
    // streaming port. FALSE when the receiver does not confirm; the grabber is stopped then.
    BOOL OpenStream(CWSASocket& socket, LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword, int nHttpPort,
                    int nStreamingPort, int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP,
                    int nProxyPort, LPCTSTR pszPath) override;

protected:
    // (Re)creates the socket and binds it to the port on all local addresses; the address is
    // not used.
    virtual BOOL PrepareListenSocket(CWSASocket& socket, DWORD dwAddress, int nPort, int nType, int nProtocol);
    // The UDP reader.
    UINT ReadStreamTS() override;

private:
    enum class Exchange { NoConnection, SendFailed, NoResponse, Replied };
    // One request to the web interface (or the proxy) at the HTTP port on a short-lived TCP
    // connection; the reply (at most 2047 bytes) in `reply`. pszOperation names the caller in
    // the traces.
    Exchange Request(const char16_t* pszOperation, LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword,
                     int nHttpPort, int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP,
                     int nProxyPort, LPCTSTR pszPath, std::string& reply);

    // The receiver's address: datagrams from elsewhere are not part of its stream (0: unknown,
    // all are taken).
    std::atomic<DWORD> m_dwReceiverAddress{0};
};
