// The softcam monitor client: the published vectors of its primitives, the frame of "status"
// against OpenSSL's own command line, received frames that must be dropped, answer lines and the
// names file as tables, and a loopback UDP responder (written from the protocol) that answers
// the client, floods it with text without line feeds, or never stops talking.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GuiTestEnv.h"
#include "ListBoxMonitorInfo.h"
#include "MPCSMonitor.h"
#include "Signal.h"
#include "Trace.h"
#include "Wnd.h"

namespace {

// Writes the high nibble of each byte first, in lower case, so the results can be compared
// directly with the published vectors.
std::string Hex(const BYTE* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Takes two digits at a time, so a lone last digit is dropped: "abc" gives the single byte 0xab. A
// character that is not a hex digit at the start of a pair makes std::stoi throw.
std::vector<BYTE> Unhex(const std::string& h)
{
    std::vector<BYTE> v;
    for (size_t i = 0; i + 1 < h.size(); i += 2) v.push_back(static_cast<BYTE>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return v;
}

std::string U8(const CString& s) { return ToUtf8(s); }

// A responder of the monitor protocol on 127.0.0.1 (a free port): it opens each request with the
// user's key and answers "status" with the scripted texts, one frame each.
class MonitorResponder {
public:
    // Answer sends the scripted texts once per "status". Chatty sends them too and then goes on
    // with a log line about every 2 ms, so the client never sees a pause in the stream.
    enum class Mode { Answer, Chatty };
    MonitorResponder(const std::string& user, const std::string& password)
    {
        CMPCSMonitor::DeriveUserId(user, m_id);
        BYTE key[16];
        CMPCSMonitor::DeriveKey(password, key);
        m_aes.SetKey(key);
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        // The port stays 0 in the zeroed address, so the system picks a free one at the bind;
        // getsockname then reads back which one it was.
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        // The thread comes last because Run uses the socket, the user id and the key without a
        // lock; all three must be set before it starts and stay unchanged afterwards.
        m_thread = std::thread([this] { Run(); });
    }
    ~MonitorResponder()
    {
        // The flag is seen after at most one poll timeout, 20 ms when idle. The socket is closed
        // only after the join, so the thread cannot poll or send on a closed descriptor.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int Port() const { return m_port; }
    // May be called while the responder runs: the new texts and mode apply from the next "status"
    // on. A call with the default mode also ends an earlier chatter, but not before that "status"
    // has come in.
    void SetAnswer(std::vector<std::string> texts, Mode mode = Mode::Answer)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_texts = std::move(texts);
        m_mode = mode;
    }
    // Hands out a copy made under the lock, since the thread may append to the list at any moment.
    std::vector<std::string> Commands()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_commands;
    }
    std::vector<std::chrono::steady_clock::time_point> StatusTimes()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_statusTimes;
    }

private:
    // One text makes one frame, so a text may have at most 255 bytes; BuildFrame gives 0 for a
    // longer one and no usable frame would go out.
    void Send(const sockaddr_in& to, const std::string& text)
    {
        BYTE frame[CMPCSMonitor::MAX_FRAME];
        const int n = CMPCSMonitor::BuildFrame(text.c_str(), m_id, m_aes, frame, sizeof frame);
        ::sendto(m_fd, frame, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    void Run()
    {
        // Keeps the sender of the last datagram received. The chatty lines go there, which works
        // because chatting only begins after a request has filled it in.
        sockaddr_in peer{};
        bool chatting = false;
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The timeout doubles as the clock of the chatter: 2 ms between lines while chatting,
            // otherwise 20 ms just to look at the stop flag again.
            if (::poll(&p, 1, chatting ? 2 : 20) <= 0) {
                if (chatting) Send(peer, "2026/12/14 17:00:00 1234 c      (log) chatty line\n");
                continue;
            }
            BYTE buf[2048];
            socklen_t len = sizeof peer;
            const int r =
                static_cast<int>(::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &len));
            // OpenFrame decrypts in place and moves the text to the start of the buffer, returning
            // its length. A request made with another user or password gives -1 and is dropped
            // without being recorded, so Commands lists only what could be opened.
            const int n = CMPCSMonitor::OpenFrame(buf, r, m_id, m_aes);
            if (n < 0) continue;
            const std::string cmd(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
            std::vector<std::string> texts;
            Mode mode;
            {
                // The script is copied inside this block and sent outside it, so a test calling
                // SetAnswer or Commands does not wait for the sending.
                std::lock_guard<std::mutex> lock(m_lock);
                m_commands.push_back(cmd);
                if (cmd == "status") m_statusTimes.push_back(std::chrono::steady_clock::now());
                texts = m_texts;
                mode = m_mode;
            }
            // Other commands, such as "log on" and "exit", are recorded but get no answer. They do
            // not end a running chatter either.
            if (cmd != "status") continue;
            for (const std::string& t : texts) Send(peer, t);
            chatting = mode == Mode::Chatty;
        }
    }

    BYTE m_id[4];
    CAESCrypt m_aes;
    int m_fd = -1;
    int m_port = 0;
    // Atomic because the destructor sets it in the test's thread while Run reads it in its own.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Guards the texts, the mode, the recorded commands and the status times, which the test's
    // thread and the responder's thread both use.
    std::mutex m_lock;
    std::vector<std::string> m_texts;
    Mode m_mode = Mode::Answer;
    std::vector<std::string> m_commands;
    std::vector<std::chrono::steady_clock::time_point> m_statusTimes;
};

// Client lines as the server writes them: "[I....]" then 15 fields each ended by "|".
const char* kClient1 = "[IB____]1234|c|0|monuser|1|0|127.0.0.1|988|x|14.12.26| 9:05:01|0|0d03|[1:0d03]|x|\n";
// Type "r" makes this one a "Reader", and field 3, "card", tells it apart from the first client's
// "monuser".
const char* kClient2 = "[IB____]5678|r|0|card|0|0|10.0.0.9|0|x|14.12.26|17:00:00|0|283d|283d|x|\n";
// Has no fields: the eight characters of the tag are cut off and the rest is trimmed, so the two
// blanks before the line feed must not show up in field 15.
const char* kLog = "[LOG___]2026/12/14 17:00:00  reader started  \n";

}  // namespace

// ---- primitives ----

TEST(MonitorCrypto, AesMatchesFips197AppendixC1)
{
    CAESCrypt aes;
    const auto key = Unhex("000102030405060708090a0b0c0d0e0f");
    auto block = Unhex("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(aes.SetKey(key.data()));
    // Both directions work in place, so the same block first holds the cipher text and then has to
    // return to the original plain text.
    ASSERT_TRUE(aes.Encrypt(block.data(), 16));
    EXPECT_EQ(Hex(block.data(), 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    ASSERT_TRUE(aes.Decrypt(block.data(), 16));
    EXPECT_EQ(Hex(block.data(), 16), "00112233445566778899aabbccddeeff");
    EXPECT_FALSE(aes.Encrypt(block.data(), 15));  // whole blocks only
}

TEST(MonitorCrypto, Md5MatchesTheRfc1321Suite)
{
    const std::pair<const char*, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : suite) {
        BYTE md[16];
        // strlen leaves out the terminating zero, which must not be hashed; the first entry
        // therefore covers a length of 0.
        MPCSCrypto::Md5(text, std::strlen(text), md);
        EXPECT_EQ(Hex(md, 16), digest) << text;
    }
}

TEST(MonitorCrypto, Crc32HasTheCheckValue)
{
    // 0xCBF43926 is the well-known check value of the common CRC-32 for these nine digits. A null
    // pointer is accepted when the length is 0.
    EXPECT_EQ(MPCSCrypto::Crc32(reinterpret_cast<const BYTE*>("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(MPCSCrypto::Crc32(nullptr, 0), 0u);
}

// ---- frames ----

TEST(MonitorFrame, StatusFrameMatchesTheVectorAndOpenSsl)
{
    BYTE id[4], key[16];
    CMPCSMonitor::DeriveUserId("monuser", id);
    CMPCSMonitor::DeriveKey("monpass", key);
    EXPECT_EQ(Hex(key, 16), "a936465247b1be65cc02997f74b5a971");
    EXPECT_EQ(Hex(id, 4), "7d07ad31");
    CAESCrypt aes;
    ASSERT_TRUE(aes.SetKey(key));
    BYTE frame[CMPCSMonitor::MAX_FRAME];
    // 21 bytes are "&", the 4 bytes of the user id and one AES block of 16. The id travels in
    // clear, as the expected bytes 7d07ad31 after the leading 26 show.
    ASSERT_EQ(CMPCSMonitor::BuildFrame("status", id, aes, frame, sizeof frame), 21);
    EXPECT_EQ(Hex(frame, 21), "267d07ad31b1c240e9dd688441aa4e8b69f4b3bae1");

    // The plain block (CRC, length, text, zeros) through OpenSSL's command line gives the same.
    BYTE plain[16] = {};
    // The length byte sits behind the 4 bytes of the CRC and counts the text only, not the zeros
    // that fill up the block.
    plain[4] = 6;
    std::memcpy(plain + 5, "status", 6);
    // The CRC runs over the text and its padding, 6 + 5 = 11 bytes, but not over the length byte.
    // It is stored with the most significant byte first.
    const DWORD crc = MPCSCrypto::Crc32(plain + 5, 11);
    plain[0] = static_cast<BYTE>(crc >> 24), plain[1] = static_cast<BYTE>(crc >> 16);
    plain[2] = static_cast<BYTE>(crc >> 8), plain[3] = static_cast<BYTE>(crc);
    // The process id in the name keeps test runs that go on at the same time from overwriting each
    // other's file.
    const std::string in =
        (std::filesystem::temp_directory_path() / ("kamvat-plain-" + std::to_string(getpid()))).string();
    {
        // The inner block closes the stream, so the 16 bytes are on disk before openssl reads
        // them.
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(plain), 16);
    }
    // Without -nopad openssl would add a whole block of its own padding and give 32 bytes. With a
    // single block, ECB is just the bare AES step and can be compared with the frame.
    const std::string cmd = "openssl enc -aes-128-ecb -nopad -K " + Hex(key, 16) + " -in " + in + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    BYTE out[32];
    const size_t got = std::fread(out, 1, sizeof out, p);
    const int rc = pclose(p);
    std::filesystem::remove(in);
    // Only the comparison with openssl is skipped when the tool is missing or fails; the fixed
    // vector above has been checked by then. The temporary file is already removed.
    if (rc != 0) GTEST_SKIP() << "openssl command line not usable here";
    ASSERT_EQ(got, 16u);
    EXPECT_EQ(Hex(out, 16), Hex(frame + 5, 16));
}

TEST(MonitorFrame, LengthsFillWholeBlocks)
{
    BYTE id[4] = {1, 2, 3, 4}, key[16] = {};
    CAESCrypt aes;
    aes.SetKey(key);
    BYTE frame[CMPCSMonitor::MAX_FRAME];
    // The length is 5 + 16 * blocks, where the blocks hold 5 bytes of CRC and length plus the
    // text. With 11 characters that is 16 bytes, one block, 21 in all; with 12 it is 17 bytes, two
    // blocks, 37; with 255 it is 260 bytes, 17 blocks, 277.
    const std::pair<std::string, int> cases[] = {{"status", 21},
                                                 {"log on", 21},
                                                 {"exit", 21},
                                                 {std::string(11, 'x'), 21},
                                                 {std::string(12, 'x'), 37},
                                                 {std::string(255, 'x'), 277}};
    for (const auto& [text, length] : cases) {
        const int n = CMPCSMonitor::BuildFrame(text.c_str(), id, aes, frame, sizeof frame);
        EXPECT_EQ(n, length) << text.size();
        // Opening overwrites the frame with the plain text, which the next line reads from its
        // start; each round therefore builds the frame anew.
        EXPECT_EQ(CMPCSMonitor::OpenFrame(frame, n, id, aes), static_cast<int>(text.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(frame), text.size()), text);
    }
    // 256 no longer fits the single length byte, so nothing is built and the result is 0.
    EXPECT_EQ(CMPCSMonitor::BuildFrame(std::string(256, 'x').c_str(), id, aes, frame, sizeof frame), 0);
}

TEST(MonitorFrame, ReceivedFramesThatMustBeDropped)
{
    // The two ids differ in the last byte alone, so a comparison that stops early would be
    // noticed.
    BYTE id[4] = {1, 2, 3, 4}, other[4] = {1, 2, 3, 5}, key[16] = {7}, wrongKey[16] = {8};
    CAESCrypt aes, wrong;
    aes.SetKey(key);
    wrong.SetKey(wrongKey);
    BYTE good[CMPCSMonitor::MAX_FRAME];
    const int n = CMPCSMonitor::BuildFrame("hello", id, aes, good, sizeof good);
    // Each case breaks one thing and leaves the rest valid. 9 bytes are less than the smallest
    // frame of 21; n - 1 leaves 15 cipher bytes, not a whole block; byte 12 lies inside the cipher
    // text, so changing it shows up only in the CRC after decryption.
    struct Case {
        const char* what;
        int length;
        std::function<void(BYTE*)> damage;
        CAESCrypt* key;
        const BYTE* id;
    } cases[] = {
        {"9 bytes", 9, [](BYTE*) {}, &aes, id},
        {"no &", n, [](BYTE* f) { f[0] = '#'; }, &aes, id},
        {"another user id", n, [](BYTE*) {}, &aes, other},
        {"not whole blocks", n - 1, [](BYTE*) {}, &aes, id},
        {"wrong password (CRC)", n, [](BYTE*) {}, &wrong, id},
        {"cipher text altered (CRC)", n, [](BYTE* f) { f[12] ^= 1; }, &aes, id},
    };
    for (auto& c : cases) {
        BYTE f[CMPCSMonitor::MAX_FRAME];
        // A fresh copy for every case, because both the damage and the opening change the buffer.
        std::memcpy(f, good, static_cast<size_t>(n));
        c.damage(f);
        EXPECT_EQ(CMPCSMonitor::OpenFrame(f, c.length, c.id, *c.key), -1) << c.what;
    }
    // A length byte beyond the frame.
    BYTE f[32] = {};
    // Offset 9 is the length byte: 5 bytes of clear header, then 4 of CRC. It claims 200
    // characters where the block has room for 11.
    f[4 + 5] = 200;
    f[0] = '&';
    std::memcpy(f + 1, id, 4);
    // The CRC is made valid on purpose. It does not cover the length byte, so only a check of the
    // length against the frame can refuse this one.
    const DWORD crc = MPCSCrypto::Crc32(f + 10, 11);
    f[5] = static_cast<BYTE>(crc >> 24), f[6] = static_cast<BYTE>(crc >> 16), f[7] = static_cast<BYTE>(crc >> 8),
    f[8] = static_cast<BYTE>(crc);
    aes.Encrypt(f + 5, 16);
    EXPECT_EQ(CMPCSMonitor::OpenFrame(f, 21, id, aes), -1);
}

// ---- lines and names ----

TEST(MonitorLines, LinesBecomeEntriesOrAreLeftOut)
{
    // With no names file to find, field 13 keeps its text. The reset is needed because the cache
    // is shared by the whole process and may still hold names from an earlier test.
    CMonitorInfo::SetProgramFolder(u"/nonexistent-kamvat-folder");
    CMonitorInfo::ResetProgrammNames();
    // Lines starting with "[I" must parse as client lines or are left out; surplus fields after
    // the fifteenth are ignored. Other lines become log entries without their first eight
    // characters, so "1234567890 x" leaves "90 x". "[L" is accepted even when shorter than that,
    // "short" is not. In the time, a leading blank turns into "0", and type "R" is no reader
    // because case counts.
    struct Case {
        std::string line;
        bool added;
        std::string field0, type, time, log;
    } cases[] = {
        {"[IB____]1|c|a|b|c|d|e|f|g|h| 9:05:01|j|k|l|m|", true, "1", "Client", "09:05:01", ""},
        {"[IB____]1|R|a|b|c|d|e|f|g|h|i|j|k|l|m|extra|more|", true, "1", "Logger", "i", ""},
        {"[IB____]1|c|a|b|c|d|e|f|g|h|i|j|k|l|", false, "", "", "", ""},    // 14 fields
        {"[IB____ 1|c|a|b|c|d|e|f|g|h|i|j|k|l|m|", false, "", "", "", ""},  // no "]"
        {"[LOG___]  started  ", true, "", "Logger", "", "started"},
        {"12345678", true, "", "Logger", "", ""},
        {"1234567890 x", true, "", "Logger", "", "90 x"},
        {"[L", true, "", "Logger", "", ""},
        {"[Lx", true, "", "Logger", "", ""},
        {"short", false, "", "", "", ""},
        {"", false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        // A new monitor for each line, so the number of entries starts at 0. Parsing needs no
        // connection.
        CMPCSMonitor monitor;
        EXPECT_EQ(monitor.AddLine(c.line.data(), static_cast<int>(c.line.size())) != 0, c.added) << c.line;
        if (!c.added) {
            EXPECT_EQ(monitor.GetEntries().GetSize(), 0) << c.line;
            continue;
        }
        ASSERT_EQ(monitor.GetEntries().GetSize(), 1) << c.line;
        const CMonitorInfo* info = monitor.GetEntries().GetAt(0);
        EXPECT_EQ(U8(info->GetField(0)), c.field0) << c.line;
        EXPECT_EQ(U8(info->GetTypeName()), c.type) << c.line;
        EXPECT_EQ(U8(info->GetField(10)), c.time) << c.line;
        EXPECT_EQ(U8(info->GetField(15)), c.log) << c.line;
    }
}

TEST(MonitorLines, TypeNames)
{
    // Only the lower-case letters count: "C" falls through to "Logger", as does an empty field.
    const std::pair<const char16_t*, const char*> names[] = {{u"c", "Client"}, {u"m", "Monitor"}, {u"n", "Resover"},
                                                             {u"p", "Proxy"},  {u"r", "Reader"},  {u"s", "Server"},
                                                             {u"x", "Logger"}, {u"C", "Logger"},  {u"", "Logger"}};
    for (const auto& [field, name] : names) {
        CMonitorInfo info;
        info.SetField(1, field);
        EXPECT_EQ(U8(info.GetTypeName()), name);
    }
}

class MonitorNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("kamvat-names-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir / "Plugins" / "Tools");
        CMonitorInfo::SetProgramFolder(CString(dir.string().c_str()));
        // Must follow the change of folder; otherwise names already loaded from the former one
        // would go on being used.
        CMonitorInfo::ResetProgrammNames();
    }
    void TearDown() override
    {
        CMonitorInfo::ResetProgrammNames();
        CMonitorInfo::SetProgramFolder(nullptr);
        std::filesystem::remove_all(dir);
    }
    // UTF-16LE with a byte-order mark.
    void Write(const std::u16string& text)
    {
        std::ofstream f(dir / "Plugins" / "Tools" / "ProgrammNames.txt", std::ios::binary);
        const std::u16string all = u"\xFEFF" + text;
        // Low byte first: the mark FEFF is written as FF FE and "Z" as 5A 00.
        for (char16_t c : all) f.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
    }
    std::filesystem::path dir;
};

TEST_F(MonitorNames, ServiceIdsAreLookedUp)
{
    // Has to come before the first CMonitorInfo, whose constructor loads the names and would
    // otherwise remember the file as missing.
    Write(u"0d03:Das Erste HD\n283d:ZDF\r\n1a2b:\nAbCd:Mixed\n");
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"[1:0d03]", "Das Erste HD"},  // bracketed, the part after the colon; first line behind the mark
        {u"0d03", "Das Erste HD"},
        {u"0D03", "Das Erste HD"},  // upper-case text: the lower-case key is found
        {u"283d", "ZDF\r"},         // the carriage return stays
        {u"x:283d tail", "ZDF\r"},  // after the colon, before the blank
        {u"1a2b", "1a2b"},          // an empty name: the text stays
        {u"abcd", "abcd"},          // a key stored in mixed case is not found
        {u"ffff", "ffff"},
        {u"", ""},
    };
    for (const auto& [text, name] : cases) {
        CMonitorInfo info;
        // Setting field 13 does the lookup itself: it stores the name when one is found and the
        // given text when not.
        info.SetField(13, text);
        EXPECT_EQ(U8(info.GetField(13)), name) << U8(CString(text));
    }
}

TEST_F(MonitorNames, AMissingFileIsNotLookedForAgainAnEmptyOneIs)
{
    std::filesystem::remove(dir / "Plugins" / "Tools" / "ProgrammNames.txt");
    EXPECT_TRUE(CMonitorInfo::LoadProgrammNames().IsEmpty());
    Write(u"0d03:Das Erste HD\n");
    EXPECT_TRUE(CMonitorInfo::LoadProgrammNames().IsEmpty());  // not looked for again

    // Forgets that the file was missing, so that the empty file made next is really read.
    CMonitorInfo::ResetProgrammNames();
    {
        std::ofstream f(dir / "Plugins" / "Tools" / "ProgrammNames.txt", std::ios::binary | std::ios::trunc);
    }
    EXPECT_TRUE(CMonitorInfo::LoadProgrammNames().IsEmpty());
    Write(u"0d03:Das Erste HD\n");
    // The constructor loads the names while the cache is empty, and an empty file leaves it so;
    // that is why the names written just before are found.
    CMonitorInfo info;  // the next entry looks again
    info.SetField(13, u"0d03");
    EXPECT_EQ(U8(info.GetField(13)), "Das Erste HD");
}

TEST(MonitorArray, CopiesAreDeepAndOwned)
{
    CMonitorInfoArray a;
    auto* p = new CMonitorInfo;
    p->SetField(3, u"user");
    // The array owns the entry from here on, so the test must not delete it. A null entry is
    // stored as well, counts in the size and survives the copying.
    a.Add(p);
    a.Add(nullptr);
    std::unique_ptr<CMonitorInfoArray> b(a.Clone());
    ASSERT_EQ(b->GetSize(), 2);
    EXPECT_NE(b->GetAt(0), p);
    EXPECT_EQ(U8(b->GetAt(0)->GetField(3)), "user");
    CMonitorInfoArray c;
    c = *b;
    // The first copy is destroyed before the second is read: had the assignment copied only the
    // pointers, the entry would be gone by now.
    b.reset();
    EXPECT_EQ(U8(c.GetAt(0)->GetField(3)), "user");
    EXPECT_EQ(c.GetAt(5), nullptr);
}

// ---- against the loopback responder ----

class MonitorOnLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        CMonitorInfo::SetProgramFolder(u"/nonexistent-kamvat-folder");
        CMonitorInfo::ResetProgrammNames();
    }
    std::unique_ptr<CMPCSMonitor> Connect(const char16_t* password = u"monpass")
    {
        // The monitor uses the fixture's stop signal. Being local to the test body it is destroyed
        // before that signal. The last argument is the window, and there is none here.
        auto m = std::make_unique<CMPCSMonitor>(u"127.0.0.1", responder.Port(), u"monuser", password, stop.GetHandle(),
                                                nullptr);
        // Succeeds with a wrong password too: connecting does not prove the login, only a missing
        // answer to the first request shows it.
        EXPECT_TRUE(m->csmon_connect());
        return m;
    }
    MonitorResponder responder{"monuser", "monpass"};
    CSignal stop;
};

TEST_F(MonitorOnLoopback, StatusFillsTheEntriesAndTheList)
{
    // The second frame carries two lines, so the client has to split by line feeds and not by
    // frames.
    responder.SetAnswer({kClient1, std::string(kClient2) + kLog});
    auto m = Connect();
    ASSERT_TRUE(m->ReadClientInfo());
    const CMonitorInfoArray& e = m->GetEntries();
    ASSERT_EQ(e.GetSize(), 3);
    EXPECT_EQ(U8(e.GetAt(0)->GetField(3)), "monuser");
    EXPECT_EQ(U8(e.GetAt(0)->GetField(10)), "09:05:01");
    EXPECT_EQ(U8(e.GetAt(1)->GetTypeName()), "Reader");
    EXPECT_TRUE(e.GetAt(2)->HasLogText());
    EXPECT_EQ(U8(e.GetAt(2)->GetField(15)), "2026/12/14 17:00:00  reader started");
    m->Disconnect();
    // "exit" travels by UDP and is noted in the other thread, so it may arrive after Disconnect
    // has returned. The wait is at most 200 * 10 ms, 2 seconds.
    for (int i = 0; i < 200 && responder.Commands().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto cmds = responder.Commands();
    // Pins the order as well: the first read sends "status" ahead of "log on", and Disconnect
    // sends "exit".
    EXPECT_EQ(cmds, (std::vector<std::string>{"status", "log on", "exit"}));

    // The list shows the two client entries.
    CMonitorInfoArray shown(e);
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Monitor", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1060, 120), nullptr, 0));
    CListBoxMonitorInfo list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 1060, 120), &parent, 1));
    list.SetMonitorInfos(&shown);
    // The array has three entries, but the log entry is not listed.
    ASSERT_EQ(list.GetCount(), 2);
    list.SetCurSel(0);
    // The list hands back the entry of the array it was given, not a copy, so that array has to
    // outlive its use.
    EXPECT_EQ(list.GetSelectedMonitorInfo(), shown.GetAt(0));
    // Column numbers are not field numbers: column 6 shows the type name, while field 6 is the
    // address, shown in column 4.
    EXPECT_EQ(U8(CListBoxMonitorInfo::GetColumnText(*shown.GetAt(1), 6)), "Reader");
    EXPECT_EQ(U8(CListBoxMonitorInfo::GetColumnText(*shown.GetAt(1), 4)), "10.0.0.9");
    parent.ShowWindow(SW_SHOW);
    AfxPumpMessages(50);
    SaveScreenshot(list.GetWidget(), "Kamvat_MonitorList");
    parent.DestroyWindow();
}

TEST_F(MonitorOnLoopback, AWrongPasswordGivesNothing)
{
    responder.SetAnswer({kClient1});
    auto m = Connect(u"other");
    // The user id matches, so the request fails on the CRC at the responder, which stays silent;
    // the read ends with FALSE and no entries.
    EXPECT_FALSE(m->ReadClientInfo());  // the server cannot open the request
    EXPECT_EQ(m->GetEntries().GetSize(), 0);
}

TEST_F(MonitorOnLoopback, TextWithoutLineFeedsDoesNotStallTheReading)
{
    // 20 frames of 250 bytes without a line feed (more than the 4,095 the pending text holds),
    // then a client line.
    std::vector<std::string> texts(20, std::string(250, 'a'));
    // The leading line feed ends the long run of "a", so the client line starts a line of its own.
    texts.push_back(std::string("\n") + kClient1);
    responder.SetAnswer(texts);
    auto m = Connect();
    ASSERT_TRUE(m->ReadClientInfo());
    const CMonitorInfoArray& e = m->GetEntries();
    // At least one entry from the run and the client line. The exact number is left open, so only
    // the last entry is checked.
    ASSERT_GE(e.GetSize(), 2);
    EXPECT_EQ(U8(e.GetAt(e.GetSize() - 1)->GetField(3)), "monuser");
    // The next read is not blocked by what was left.
    responder.SetAnswer({kClient2});
    ASSERT_TRUE(m->ReadClientInfo());
    EXPECT_EQ(U8(m->GetEntries().GetAt(m->GetEntries().GetSize() - 1)->GetField(3)), "card");
}

TEST_F(MonitorOnLoopback, AChattyServerCannotHoldTheReaderForEver)
{
    responder.SetAnswer({kClient1}, MonitorResponder::Mode::Chatty);
    auto m = Connect();
    const auto t0 = std::chrono::steady_clock::now();
    // The read counts as successful although the stream never paused: what came in before the
    // bound is kept.
    EXPECT_TRUE(m->ReadClientInfo());
    const auto took = std::chrono::steady_clock::now() - t0;
    // The 2 seconds on top of the reader's own bound are slack for a busy machine.
    EXPECT_LT(took, std::chrono::milliseconds(CMPCSMonitor::READ_LINES_BOUND + 2000));
    // The client line and at least one of the chatty log lines.
    EXPECT_GT(m->GetEntries().GetSize(), 1);
}

TEST_F(MonitorOnLoopback, AStoppedClientRefuses)
{
    auto m = Connect();
    // Set after connecting, so the refusals below come from the signal and not from a missing
    // connection.
    stop.Set();
    EXPECT_TRUE(m->IsStopped());
    EXPECT_FALSE(m->ReadClientInfo());
    BYTE buf[64];
    EXPECT_EQ(m->csmon_recv(buf, sizeof buf), -1);
    // A monitor built without a stop signal counts as stopped from the start.
    CMPCSMonitor none;
    EXPECT_TRUE(none.IsStopped());
}

TEST(MonitorConnect, AnUnknownHostIsRefused)
{
    CSignal stop;
    // Names under ".invalid" are reserved and never resolve, so the connect fails at the lookup of
    // the host.
    CMPCSMonitor m(u"no-such-host.invalid", 988, u"u", u"p", stop.GetHandle(), nullptr);
    EXPECT_FALSE(m.csmon_connect());
    EXPECT_FALSE(m.IsConnected());
}
