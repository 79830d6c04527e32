/*
 * Logs on to a softcam's monitor service over UDP and turns its answers into CMonitorInfo entries.
 * csmon_connect resolves the host, opens the socket and derives the user id and the AES key, so it
 * has to succeed before anything can be sent. ReadClientInfo then asks for the data, and
 * ReadMonitorLines pulls lines through NextLine, csmon_recv and OpenFrame and hands them to
 * AddLine. Received text gathers in m_Pending because a line may span several datagrams. The stop
 * signal is polled between steps and ends a pass early.
 */
#include "MPCSMonitor.h"

#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>

#include "Convert.h"
#include "CoreTools.h"
#include "SafeTickCount.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CMPCSMonitor, CObject)

// ---- crypto ---------------------------------------------------------------------------------

CAESCrypt::CAESCrypt() : m_enc(EVP_CIPHER_CTX_new()), m_dec(EVP_CIPHER_CTX_new()) {}

CAESCrypt::~CAESCrypt()
{
    // EVP_CIPHER_CTX_free ignores null, so a failed allocation in the constructor needs no test
    // here.
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(m_enc));
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(m_dec));
}

// Readies one context per direction. The flag falls first and rises last: after a failure halfway,
// Run refuses to work instead of using a half-set key.
BOOL CAESCrypt::SetKey(const BYTE key[16])
{
    auto* enc = static_cast<EVP_CIPHER_CTX*>(m_enc);
    auto* dec = static_cast<EVP_CIPHER_CTX*>(m_dec);
    m_bKey = FALSE;
    if (!enc || !dec) return FALSE;
    if (EVP_EncryptInit_ex(enc, EVP_aes_128_ecb(), nullptr, key, nullptr) != 1) return FALSE;
    if (EVP_DecryptInit_ex(dec, EVP_aes_128_ecb(), nullptr, key, nullptr) != 1) return FALSE;
    // With padding on, OpenSSL holds back the last block when decrypting, and the length test in
    // Run would fail.
    EVP_CIPHER_CTX_set_padding(enc, 0);
    EVP_CIPHER_CTX_set_padding(dec, 0);
    m_bKey = TRUE;
    return TRUE;
}

// The direction comes from the context, as SetKey prepared it. Whole blocks without padding leave
// nothing buffered, so there is no final call and the same context serves frame after frame.
BOOL CAESCrypt::Run(void* ctx, BYTE* pData, int nLength)
{
    if (!m_bKey || nLength < 0 || nLength % 16 != 0) return FALSE;
    auto* c = static_cast<EVP_CIPHER_CTX*>(ctx);
    int out = 0;
    // ECB: every block on its own, so in place is fine.
    return EVP_CipherUpdate(c, pData, &out, pData, nLength) == 1 && out == nLength;
}

BOOL CAESCrypt::Encrypt(BYTE* pData, int nLength) { return Run(m_enc, pData, nLength); }
BOOL CAESCrypt::Decrypt(BYTE* pData, int nLength) { return Run(m_dec, pData, nLength); }

namespace MPCSCrypto {
DWORD Crc32(const BYTE* p, size_t n)
{
    static DWORD table[256];
    // Built once, on the first call; C++ makes other threads wait until a static local is ready.
    // Entry 128 shows the steps: seven shifts bring it down to 1, then the eighth finds the low
    // bit set and yields 0xEDB88320.
    static const bool made = [] {
        for (DWORD i = 0; i < 256; ++i) {
            DWORD c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)made;
    DWORD crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void Md5(const void* p, size_t n, BYTE digest[16])
{
    unsigned int len = 0;
    EVP_Digest(p, n, digest, &len, EVP_md5(), nullptr);
}
}  // namespace MPCSCrypto

// ---- frames ---------------------------------------------------------------------------------

void CMPCSMonitor::DeriveUserId(const std::string& user, BYTE userId[4])
{
    BYTE md[16];
    MPCSCrypto::Md5(user.data(), user.size(), md);
    // The checksum runs over the 16 raw digest bytes, not their hex text. It is stored high byte
    // first: 0x12345678 becomes 12 34 56 78.
    const DWORD crc = MPCSCrypto::Crc32(md, sizeof md);
    userId[0] = static_cast<BYTE>(crc >> 24);
    userId[1] = static_cast<BYTE>(crc >> 16);
    userId[2] = static_cast<BYTE>(crc >> 8);
    userId[3] = static_cast<BYTE>(crc);
}

// An MD5 digest has exactly the 16 bytes AES-128 takes, whatever the password's length.
void CMPCSMonitor::DeriveKey(const std::string& password, BYTE key[16])
{
    MPCSCrypto::Md5(password.data(), password.size(), key);
}

int CMPCSMonitor::BuildFrame(const char* text, const BYTE userId[4], CAESCrypt& aes, BYTE* pFrame, int nSize)
{
    const size_t n = text ? std::strlen(text) : 0;
    if (n > MAX_TEXT || !aes.HasKey()) return 0;
    // Checksum and length byte share the first block with the text, so up to 11 characters fit in
    // 21 bytes: "status" gives (6 + 4) & ~15 = 0, plus 21. Twelve characters give 16 + 21 = 37,
    // and the longest text, 255, gives 277, which is within MAX_FRAME.
    const int length = static_cast<int>(((n + 4) & ~static_cast<size_t>(0xF)) + 21);
    if (length > nSize) return 0;
    std::memset(pFrame, 0, static_cast<size_t>(length));
    pFrame[9] = static_cast<BYTE>(n);
    std::memcpy(pFrame + 10, text, n);
    // The sum takes in the zero padding, so the buffer must be cleared before this; OpenFrame sums
    // the same range. It is stored before the encryption, which covers it too.
    const DWORD crc = MPCSCrypto::Crc32(pFrame + 10, static_cast<size_t>(length - 10));
    pFrame[5] = static_cast<BYTE>(crc >> 24);
    pFrame[6] = static_cast<BYTE>(crc >> 16);
    pFrame[7] = static_cast<BYTE>(crc >> 8);
    pFrame[8] = static_cast<BYTE>(crc);
    if (!aes.Encrypt(pFrame + 5, length - 5)) return 0;
    std::memcpy(pFrame + 1, userId, 4);
    pFrame[0] = '&';
    return length;
}

int CMPCSMonitor::OpenFrame(BYTE* pFrame, int r, const BYTE userId[4], CAESCrypt& aes)
{
    // The part after the user id must be whole blocks, which makes 21 bytes the shortest frame to
    // get through.
    if (r < 10 || pFrame[0] != '&' || std::memcmp(pFrame + 1, userId, 4) != 0 || (r - 5) % 16 != 0) return -1;
    if (!aes.Decrypt(pFrame + 5, r - 5)) return -1;
    const DWORD crc = MPCSCrypto::Crc32(pFrame + 10, static_cast<size_t>(r - 10));
    const DWORD got = (static_cast<DWORD>(pFrame[5]) << 24) | (static_cast<DWORD>(pFrame[6]) << 16) |
                      (static_cast<DWORD>(pFrame[7]) << 8) | pFrame[8];
    // Decrypting with a wrong key reports no error and just gives garbage; this comparison is what
    // reveals it.
    if (crc != got) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CMPCSMonitor::csmon_recv: CRC error while receiving ! wrong password ?");
        return -1;
    }
    const int n = pFrame[9];
    // The length byte may claim more than the datagram holds: in a 21-byte frame anything above 11
    // is refused.
    if (n > r - 10) return -1;
    std::memmove(pFrame, pFrame + 10, static_cast<size_t>(n));
    if (n < r) pFrame[n] = 0;
    return n;
}

// ---- client ---------------------------------------------------------------------------------

CMPCSMonitor::CMPCSMonitor() = default;

CMPCSMonitor::CMPCSMonitor(LPCTSTR lpszHost, int nPort, LPCTSTR lpszUser, LPCTSTR lpszPassword, HSIGNAL hStop,
                           HWND hWnd)
    : m_hStop(hStop),
      m_hWnd(hWnd),
      m_strHost(lpszHost),
      m_nPort(nPort),
      m_strUser(lpszUser),
      m_strPassword(lpszPassword)
{
}

CMPCSMonitor::~CMPCSMonitor()
{
    Disconnect();
    m_Entries.RemoveAll();
    std::memset(m_Pending, 0, sizeof m_Pending);
}

// Without a signal the client counts as stopped, so a default-constructed one never receives. The
// zero timeout makes this a look at the signal, not a wait.
BOOL CMPCSMonitor::IsStopped() const { return !m_hStop || WaitForSingleSignal(m_hStop, 0) == WAIT_OBJECT_0; }

BOOL CMPCSMonitor::csmon_connect()
{
    DWORD address = 0;
    if (!CCoreTools::GetHostByName(AF_INET, m_strHost, address)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CMPCSMonitor::csmon_connect: Host %s not found\n", m_strHost.GetString());
        return FALSE;
    }
    m_dwAddress = address;
    if (!m_Socket.Socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) return FALSE;
    if (!m_Socket.Connect(address, m_nPort, 800)) {
        m_Socket.Close();
        return FALSE;
    }
    const std::u16string user(m_strUser.GetString()), password(m_strPassword.GetString());
    DeriveUserId(TextConv::Encode(user.data(), user.size(), CP_ACP), m_UserId);
    BYTE key[16];
    std::string narrow = TextConv::Encode(password.data(), password.size(), CP_ACP);
    DeriveKey(narrow, key);
    std::fill(narrow.begin(), narrow.end(), '\0');
    const BOOL ok = m_Aes.SetKey(key);
    std::memset(key, 0, sizeof key);
    // An open socket is thus left only together with a working key, which Disconnect needs for its
    // "exit".
    if (!ok) m_Socket.Close();
    return ok;
}

// Looks the host up before hanging up, so a failed lookup leaves the present connection alone.
// csmon_connect then resolves the name again and derives id and key anew.
BOOL CMPCSMonitor::Reconnect()
{
    DWORD address = 0;
    if (!CCoreTools::GetHostByName(AF_INET, m_strHost, address)) return FALSE;
    m_dwAddress = address;
    Disconnect();
    return csmon_connect();
}

// Sends its farewell while socket and key still exist. The stop signal is not consulted and the
// send result is ignored, so the socket is closed either way.
void CMPCSMonitor::Disconnect()
{
    if (!m_Socket.IsOpen()) return;
    csmon_send("exit");
    m_Socket.Close();
}

int CMPCSMonitor::csmon_send(const char* text)
{
    BYTE frame[MAX_FRAME];
    const int length = BuildFrame(text, m_UserId, m_Aes, frame, sizeof frame);
    if (length <= 0) return -1;
    return m_Socket.Send(frame, length);
}

// A stop, a receive error and a frame OpenFrame rejects all give -1, so callers cannot tell them
// apart. nSize includes the terminator: with room for 10 bytes, at most 9 of text are taken.
int CMPCSMonitor::csmon_recv(BYTE* pBuffer, int nSize)
{
    if (IsStopped() || !m_Socket.IsOpen() || !pBuffer || nSize <= 0) return -1;
    // Each datagram lands in a buffer of its own, whatever room the caller has left.
    BYTE frame[65536];
    const int r = m_Socket.Receive(frame, sizeof frame);
    if (r <= 0) return -1;
    const int n = OpenFrame(frame, r, m_UserId, m_Aes);
    if (n < 0) return -1;
    if (n >= nSize) {
        CTRACE(CTRACE_LEVEL_WARNING, u"CMPCSMonitor::csmon_recv: text of %d bytes cut to %d...", n, nSize - 1);
    }
    const int take = n < nSize ? n : nSize - 1;
    std::memcpy(pBuffer, frame, static_cast<size_t>(take));
    pBuffer[take] = 0;
    return take;
}

// Old entries go first, so a failed request leaves an empty list and no stale data. A timeout that
// cannot be set is traced, and the request still goes out.
BOOL CMPCSMonitor::ReadClientInfo()
{
    m_Entries.RemoveAll();
    if (!m_Socket.IsOpen() || IsStopped()) return FALSE;
    const SOCKET s = m_Socket.GetSocket();
    timeval tv{1, 0};
    if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 || !m_Socket.SetReceiveTimeout(1000))
        CTRACE(CTRACE_LEVEL_FAILURE, u"CMPCSMonitor::ReadClientInfo: SetSockOpt failed... ");
    if (::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
        CTRACE(CTRACE_LEVEL_FAILURE, u"CMPCSMonitor::ReadClientInfo: SetSockOpt failed... ");
    if (csmon_send("status") < 0) return FALSE;
    if (!IsStopped() && csmon_send("log on") < 0) return FALSE;
    if (!IsStopped() && m_Socket.IsOpen()) return ReadMonitorLines();
    return FALSE;
}

// Serves buffered lines before touching the socket and tests the deadline only when no whole line
// is left, so lines already received come out even after time is up.
BOOL CMPCSMonitor::NextLine(std::string& line, ULONGLONG deadline)
{
    while (!IsStopped()) {
        const void* lf = std::memchr(m_Pending, '\n', static_cast<size_t>(m_nPending));
        if (lf) {
            const int at = static_cast<int>(static_cast<const char*>(lf) - m_Pending);
            line.assign(m_Pending, static_cast<size_t>(at));
            m_nPending -= at + 1;
            std::memmove(m_Pending, m_Pending + at + 1, static_cast<size_t>(m_nPending));
            return TRUE;
        }
        if (m_nPending >= PENDING_SIZE - 1) {
            // No line feed in a full buffer: hand the text out as a line so that reading goes on.
            CTRACE(CTRACE_LEVEL_WARNING,
                   u"CMPCSMonitor::ReadMonitorLines: %d bytes without a line feed taken as a line...", m_nPending);
            line.assign(m_Pending, static_cast<size_t>(m_nPending));
            m_nPending = 0;
            return TRUE;
        }
        if (CSafeTickCount::GetSafeTickCount() >= deadline) {
            CTRACE(CTRACE_LEVEL_WARNING,
                   u"CMPCSMonitor::ReadMonitorLines: time is up, the rest waits for the next pass...");
            return FALSE;
        }
        // The full-buffer test above leaves at least 2 bytes of room, one for text and one for the
        // terminator. An empty or rejected frame ends the pass just as silence does.
        const int n = csmon_recv(reinterpret_cast<BYTE*>(m_Pending + m_nPending), PENDING_SIZE - m_nPending);
        if (n <= 0) return FALSE;
        m_nPending += n;
    }
    return FALSE;
}

// A line starting with "[I" must parse as a client line or it is dropped. Other lines of 8 bytes
// or more become log entries without their first 8 bytes, and a shorter one starting with "[L"
// adds a blank entry. m_Entries owns what is added.
BOOL CMPCSMonitor::AddLine(const char* line, int n)
{
    if (n >= 8 && line[0] == '[' && line[1] == 'I') {
        auto* info = new CMonitorInfo;
        if (info->ParseClientLine(line, n)) {
            m_Entries.Add(info);
            return TRUE;
        }
        delete info;
        return FALSE;
    }
    if (n >= 8) {
        auto* info = new CMonitorInfo;
        info->SetField(CMonitorInfo::FIELD_LOG,
                       CString(TextConv::Decode(line + 8, static_cast<size_t>(n - 8), CP_ACP).c_str()));
        m_Entries.Add(info);
        return TRUE;
    }
    if (n >= 2 && line[0] == '[' && line[1] == 'L') {
        m_Entries.Add(new CMonitorInfo);
        return TRUE;
    }
    return FALSE;
}

BOOL CMPCSMonitor::ReadMonitorLines()
{
    m_Entries.RemoveAll();
    if (IsStopped() || !m_Socket.IsOpen()) return FALSE;
    const ULONGLONG deadline = CSafeTickCount::GetSafeTickCount() + READ_LINES_BOUND;
    BOOL added = FALSE;
    std::string line;
    line.reserve(65536);
    while (NextLine(line, deadline))
        if (AddLine(line.data(), static_cast<int>(line.size()))) added = TRUE;
    // After a stop the answer is FALSE even if entries were added; they stay in the list.
    if (IsStopped()) return FALSE;
    return added;
}
