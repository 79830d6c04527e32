// The client of the softcam's UDP monitor protocol. Each datagram is one frame: "&", the user id
// (the CRC-32 of the MD5 of the user name), then, encrypted with AES-128-ECB under the MD5 of the
// password, the CRC-32 of the plain text part, the text length and the text padded with zeros to
// whole 16-byte blocks. The answer lines become CMonitorInfo entries.
#pragma once

#include <string>

#include "CString.h"
#include "MonitorInfo.h"
#include "Object.h"
#include "Signal.h"
#include "WSASocket.h"

// AES-128 in ECB, one key for both directions.
class CAESCrypt {
public:
    CAESCrypt();
    ~CAESCrypt();
    CAESCrypt(const CAESCrypt&) = delete;
    CAESCrypt& operator=(const CAESCrypt&) = delete;
    BOOL SetKey(const BYTE key[16]);
    BOOL HasKey() const { return m_bKey; }
    // Whole 16-byte blocks in place; FALSE without a key or for a length that is not a multiple of 16.
    BOOL Encrypt(BYTE* pData, int nLength);
    BOOL Decrypt(BYTE* pData, int nLength);

private:
    BOOL Run(void* ctx, BYTE* pData, int nLength);
    void* m_enc;
    void* m_dec;
    BOOL m_bKey = FALSE;
};

namespace MPCSCrypto {
// IEEE 802.3 CRC-32 (reflected, initial all ones, final complement).
DWORD Crc32(const BYTE* p, size_t n);
void Md5(const void* p, size_t n, BYTE digest[16]);
}  // namespace MPCSCrypto

class CMPCSMonitor : public CObject {
    DECLARE_DYNAMIC(CMPCSMonitor)

public:
    enum { MAX_TEXT = 255, MAX_FRAME = 10 + 255 + 16, PENDING_SIZE = 4096 };
    // Longest one ReadMonitorLines may take: a server that never stops talking would otherwise
    // hold the caller (and the panel's lock) for ever.
    static constexpr DWORD READ_LINES_BOUND = 5000;

    CMPCSMonitor();
    CMPCSMonitor(LPCTSTR lpszHost, int nPort, LPCTSTR lpszUser, LPCTSTR lpszPassword, HSIGNAL hStop, HWND hWnd);
    ~CMPCSMonitor() override;

    BOOL csmon_connect();
    BOOL Reconnect();
    void Disconnect();
    // The socket's send result (bytes sent, -1 on failure).
    int csmon_send(const char* text);
    // One frame; its text, zero-terminated, at the buffer's start: the text length, or -1.
    int csmon_recv(BYTE* pBuffer, int nSize);
    BOOL IsStopped() const;
    BOOL IsConnected() const { return m_Socket.IsOpen(); }
    BOOL ReadClientInfo();
    BOOL ReadMonitorLines();
    const CMonitorInfoArray& GetEntries() const { return m_Entries; }

    // Frame building and opening (the socket's side left out). BuildFrame answers the frame's
    // length (0 when the text is too long or no key is set); OpenFrame answers the text length
    // (the text moved to the buffer's start, zero-terminated when room is left) or -1.
    static int BuildFrame(const char* text, const BYTE userId[4], CAESCrypt& aes, BYTE* pFrame, int nSize);
    static int OpenFrame(BYTE* pFrame, int nLength, const BYTE userId[4], CAESCrypt& aes);
    // The key material of a user name and password.
    static void DeriveUserId(const std::string& user, BYTE userId[4]);
    static void DeriveKey(const std::string& password, BYTE key[16]);
    // Adds the entry of one answer line (without its line feed); FALSE when the line gave none.
    BOOL AddLine(const char* line, int nLength);

private:
    // The next line of the pending text, receiving frames as needed; FALSE when none came.
    BOOL NextLine(std::string& line, ULONGLONG deadline);

    CWSASocket m_Socket;
    HSIGNAL m_hStop = nullptr;
    HWND m_hWnd = nullptr;
    CAESCrypt m_Aes;
    CString m_strHost;
    int m_nPort = 0;
    CString m_strUser;
    CString m_strPassword;
    BYTE m_UserId[4] = {0, 0, 0, 0};
    DWORD m_dwAddress = 0;
    CMonitorInfoArray m_Entries;
    // Text received but not yet split into lines; survives between reads.
    char m_Pending[PENDING_SIZE];
    int m_nPending = 0;
};
