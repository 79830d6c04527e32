/*
 * Checks the static helpers of CCoreTools, along with _tcsrevincmp and strnstr, against tables of
 * fixed results and, for Base64, against the output of coreutils. U8 turns a CString into UTF-8
 * for comparison, Shell runs the reference command and Ole builds a DATE from calendar fields.
 * Tests that depend on folders or language replace the environment through TempDir and ScopedEnv.
 * The local address and the GUI hooks are state that CCoreTools keeps between calls, so the tests
 * that set them also put them back to 0 and to empty hooks.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <regex>

#include "CoreTools.h"
#include "OleDateTime.h"
#include "TestEnv.h"

namespace {

std::string U8(const CString& s) { return ToUtf8(s); }

// Output of a shell command (coreutils as the oracle).
std::string Shell(const std::string& cmd)
{
    std::string out;
    // The text is run by a shell, so callers quote file names themselves. If no process can be
    // started, the result is empty, just as for a command without output.
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The exit status is dropped; a failing command shows only through output that differs from
    // the expected text.
    pclose(p);
    return out;
}

DATE Ole(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    DATE date = 0;
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. A date
    // that cannot be converted is reported, and the caller carries on.
    EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
    return date;
}

// A DATE counts in days, so one second is 1/86400 of its unit.
constexpr double kSecond = 1.0 / 86400.0;

}  // namespace

TEST(CoreTools, StringToWebStringEscapesExactlyTheUnsafeCharacters)
{
    struct Row {
        const char16_t* in;
        const char* out;
    };
    // Non-ASCII text is escaped byte by byte in UTF-8, so the euro sign becomes three escapes. A
    // percent sign followed by two hex digits counts as an existing escape and stays, which keeps
    // "a%20b" from being escaped twice; in "%2" and "%g0" it becomes %25.
    const Row rows[] = {
        {u" ", "%20"}, {u"\"", "%22"}, {u"<", "%3C"}, {u">", "%3E"}, {u"#", "%23"}, {u"%", "%25"},
        {u"+", "%2B"}, {u"|", "%7C"}, {u"\\", "%5C"}, {u"^", "%5E"}, {u"`", "%60"}, {u"{", "%7B"},
        {u"}", "%7D"}, {u"\t", "%09"}, {u"\x7f", "%7F"}, {u"\x01", "%01"},
        {u"ä", "%C3%A4"}, {u"€", "%E2%82%AC"},
        {u"/?=&:;,@", "/?=&:;,@"},
        {u"AZaz09-_.~!*'()[]$", "AZaz09-_.~!*'()[]$"},
        {u"web/zap?sRef=1:0:19:283D:3FB:1:C00000:0:0:0:", "web/zap?sRef=1:0:19:283D:3FB:1:C00000:0:0:0:"},
        {u"Das Erste HD", "Das%20Erste%20HD"},
        {u"a%20b", "a%20b"}, {u"%2", "%252"}, {u"%g0", "%25g0"}, {u"100%", "100%25"},
        {u"FROM%20BOUQUET%20%22x%22 y", "FROM%20BOUQUET%20%22x%22%20y"},
        {u"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(U8(CCoreTools::StringToWebString(r.in)), r.out) << r.out;
    EXPECT_TRUE(CCoreTools::StringToWebString(nullptr).IsEmpty());
}

TEST(CoreTools, Base64MatchesCoreutils)
{
    TempDir dir;
    // Lengths 0 to 5 cover each remainder of a division by three, so codes with no, one and two
    // padding characters all occur.
    std::vector<std::string> inputs = {"", "a", "ab", "abc", "abcd", "abcde", "user:pässword", ":"};
    std::string binary;
    // All 256 byte values, zero included, so text handling that stops at a zero byte would be
    // noticed.
    for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(255 - i));
    inputs.push_back(binary);
    for (const std::string& in : inputs) {
        const std::string file = dir.path() + "/in.bin";
        WriteFile(file, in);
        // With -w0 there are neither line breaks nor a final newline, so the output can be
        // compared unchanged.
        const std::string expected = Shell("base64 -w0 '" + file + "'");
        CString code;
        ASSERT_TRUE(CCoreTools::EncodeBase64(reinterpret_cast<const BYTE*>(in.data()), static_cast<int>(in.size()), code));
        EXPECT_EQ(U8(code), expected) << "length " << in.size();
        // The predicted length must be exact, padding included: 256 bytes give 86 groups of four,
        // 344 characters.
        EXPECT_EQ(CCoreTools::GetCodeLengthBase64(static_cast<int>(in.size())), code.GetLength());

        // decoding our code and coreutils' wrapped form both give the bytes back
        std::vector<BYTE> back;
        ASSERT_TRUE(CCoreTools::DecodeBase64(code, back));
        EXPECT_EQ(std::string(back.begin(), back.end()), in);
        // By default base64 breaks lines after 76 characters, so the decoder has to skip line
        // ends. The vector still holds the first result here, so decoding must replace its content
        // and not append to it.
        const CString wrapped(Shell("base64 '" + file + "'").c_str());
        ASSERT_TRUE(CCoreTools::DecodeBase64(wrapped, back));
        EXPECT_EQ(std::string(back.begin(), back.end()), in);
    }

    // the text form encodes UTF-8, as coreutils sees the same bytes
    CString code;
    ASSERT_TRUE(CCoreTools::EncodeBase64(u"user:pässword", code));
    EXPECT_EQ(U8(code), Shell("printf '%s' 'user:pässword' | base64 -w0"));

    std::vector<BYTE> out;
    // In order: incomplete group, data after padding, a character outside the alphabet, padding
    // after a full group, too much padding, null. The cast gives the list one element type, since
    // a bare nullptr would not match the strings.
    for (const char16_t* bad : {u"abc", u"ab=c", u"a*bc", u"abcd=", u"a===", static_cast<const char16_t*>(nullptr)})
        EXPECT_FALSE(CCoreTools::DecodeBase64(bad, out));
}

TEST(CoreTools, GuidTextRoundTrip)
{
    // Demands upper case, braces and a version 4 GUID: the third group starts with 4, the fourth
    // with 8, 9, A or B.
    const std::regex form(R"(^\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\}$)");
    const CString a = CCoreTools::GetGUID(), b = CCoreTools::GetGUID();
    EXPECT_TRUE(std::regex_match(U8(a), form)) << U8(a);
    EXPECT_NE(a, b);

    // Of the eight trailing bytes, 29 and 3A form the fourth group and the other six the last. The
    // third group starts with 0, so parsing must not insist on version 4.
    const GUID known = {0x1A2B3C4D, 0x5E6F, 0x0718, {0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90}};
    EXPECT_EQ(U8(CCoreTools::GUIDToString(known)), "{1A2B3C4D-5E6F-0718-293A-4B5C6D7E8F90}");
    GUID g{};
    ASSERT_TRUE(CCoreTools::StringToGUID(CCoreTools::GUIDToString(known), g));
    EXPECT_EQ(g, known);
    // Lower case and missing braces are accepted on input, though output has upper case and
    // braces.
    ASSERT_TRUE(CCoreTools::StringToGUID(u"1a2b3c4d-5e6f-0718-293a-4b5c6d7e8f90", g));
    EXPECT_EQ(g, known);
    ASSERT_TRUE(CCoreTools::StringToGUID(a, g));
    EXPECT_EQ(CCoreTools::GUIDToString(g), a);

    // In order: empty, one digit short, a non-hex digit, a wrong separator, a closing brace
    // without an opening one.
    for (const char16_t* bad : {u"", u"{1A2B3C4D-5E6F-0718-293A-4B5C6D7E8F9}", u"{1A2B3C4D-5E6F-0718-293A-4B5C6D7E8F9G}",
                                u"{1A2B3C4D+5E6F-0718-293A-4B5C6D7E8F90}", u"1A2B3C4D-5E6F-0718-293A-4B5C6D7E8F90}"})
        EXPECT_FALSE(CCoreTools::StringToGUID(bad, g)) << U8(CString(bad));
}

TEST(CoreTools, IPv4TextBothWays)
{
    struct Row {
        DWORD address;
        const char16_t* text;
    };
    // The first part of the address is the top byte of the DWORD: 192, 168, 1, 10 are C0, A8, 01,
    // 0A.
    const Row rows[] = {
        {0xC0A8010Au, u"192.168.1.10"}, {0x7F000001u, u"127.0.0.1"}, {0u, u"0.0.0.0"}, {0xFFFFFFFFu, u"255.255.255.255"},
        {0x0A000102u, u"10.0.1.2"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CCoreTools::IPAddressFormIP4(r.address), CString(r.text));
        EXPECT_EQ(CCoreTools::IPAddressToString(r.address), CString(r.text));
        // A start value that no row uses, so a call that succeeds without writing is noticed.
        DWORD back = 0x12345678;
        ASSERT_TRUE(CCoreTools::IPAddressFromString(r.text, back));
        EXPECT_EQ(back, r.address);
        EXPECT_EQ(CCoreTools::ResolveHostAddress(r.text), r.address);
    }
    for (const char16_t* bad : {u"256.1.1.1", u"1.2.3", u"1.2.3.4.5", u"a.b.c.d", u"", u"1..2.3", u" 1.2.3.4", u"1.2.3.4 ", u"1234.1.1.1"}) {
        // A failed parse must leave the caller's value as it was.
        DWORD a = 7;
        EXPECT_FALSE(CCoreTools::IPAddressFromString(bad, a)) << U8(CString(bad));
        EXPECT_EQ(a, 7u);
    }
    // dotted text never goes to DNS: a malformed address is simply no address
    EXPECT_EQ(CCoreTools::ResolveHostAddress(u"300.1.1.1"), 0u);
    EXPECT_EQ(CCoreTools::ResolveHostAddress(nullptr), 0u);
    EXPECT_EQ(CCoreTools::ResolveHostAddress(u"localhost"), 0x7F000001u);

    // Starts at 1 so that the written 0 can be told from an untouched variable.
    DWORD a = 1;
    EXPECT_TRUE(CCoreTools::GetHostByName(AF_INET, u"0.0.0.0", a));  // a found address of 0 is not a failure
    EXPECT_EQ(a, 0u);
    EXPECT_FALSE(CCoreTools::GetHostByName(AF_INET, u"1.2.3", a));
    // The family is checked too: the same valid text fails when 23 is passed in place of AF_INET.
    EXPECT_FALSE(CCoreTools::GetHostByName(23, u"127.0.0.1", a));
    BYTE buf[4] = {};
    // An IPv4 address needs four bytes, so a buffer of three is refused.
    EXPECT_FALSE(CCoreTools::GetHostByName(AF_INET, u"127.0.0.1", buf, 3));
    ASSERT_TRUE(CCoreTools::GetHostByName(AF_INET, u"127.0.0.1", buf, 4));
    // The buffer receives the DWORD in the machine's own byte order, so copying it back gives the
    // same number.
    DWORD fromBuf;
    memcpy(&fromBuf, buf, 4);
    EXPECT_EQ(fromBuf, 0x7F000001u);
}

TEST(CoreTools, LocalHostAddress)
{
    // An address that was set is returned as it is, even a loopback one; setting 0 further down
    // makes the next call find an address by itself.
    CCoreTools::SetLocalHostIPAddress(0x7F000001u);
    EXPECT_EQ(CCoreTools::GetLocalHostIPAddress(), 0x7F000001u);
    EXPECT_EQ(U8(CCoreTools::GetHostIP()), "127.0.0.1");
    CCoreTools::SetLocalHostIPAddress(0);
    const DWORD real = CCoreTools::GetLocalHostIPAddress();
    EXPECT_NE(real >> 24, 127u) << "the loopback interface is never the PC's address";

    EXPECT_FALSE(CCoreTools::IsHostInNetwork(0));
    EXPECT_TRUE(CCoreTools::IsHostInNetwork(0x7F000005u));  // in lo's 127.0.0.0/8
    // Without a usable network interface the address may be 0, which is in no network.
    if (real) {
        EXPECT_TRUE(CCoreTools::IsHostInNetwork(real));
    }
}

TEST(CoreTools, FilesAndFolders)
{
    const CString app = CCoreTools::GetAppPath();
    ASSERT_FALSE(app.IsEmpty());
    EXPECT_EQ(app.Right(1), CString(u"/"));
    // Relies on the test program being named Kernwerk_tests and lying in the application folder.
    EXPECT_TRUE(CCoreTools::FileExist(app + u"Kernwerk_tests"));
    EXPECT_TRUE(CCoreTools::FileExist(app));  // folders count
    EXPECT_FALSE(CCoreTools::FileExist(app + u"no such file"));
    EXPECT_FALSE(CCoreTools::FileExist(nullptr));

    TempDir dir;
    // Several missing levels at once, with a space and a non-ASCII letter in the names.
    const CString deep = CString(dir.path().c_str()) + u"/a b/c/ä";
    EXPECT_TRUE(CCoreTools::CreatePath(deep));
    EXPECT_TRUE(CCoreTools::CreatePath(deep));  // already there
    EXPECT_TRUE(std::filesystem::is_directory(U8(deep)));
    // A regular file in the middle of the path cannot hold a folder, so creation has to fail.
    WriteFile(dir.path() + "/file", "x");
    EXPECT_FALSE(CCoreTools::CreatePath(CString((dir.path() + "/file/sub").c_str())));
}

TEST(CoreTools, VideoAndAudioFoldersFollowUserDirs)
{
    TempDir home;
    // Keeps the user's real settings out: the home folder is empty, and with no XDG_CONFIG_HOME
    // the configuration is looked up in .config below it.
    ScopedEnv h("HOME", home.path().c_str());
    ScopedEnv c("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(U8(CCoreTools::GetVideoLocationDir()), home.path() + "/Videos");
    EXPECT_EQ(U8(CCoreTools::GetAudioLocationDir()), home.path() + "/Music");

    std::filesystem::create_directories(home.path() + "/.config");
    // $HOME is expanded, a trailing slash is dropped, an absolute path is taken as it is, and the
    // comment and the desktop entry are passed over. The folders were already asked for above, so
    // the answers must not be cached.
    WriteFile(home.path() + "/.config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\n"
              "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
              "XDG_VIDEOS_DIR=\"$HOME/Filme/\"\n"
              "XDG_MUSIC_DIR=\"/srv/Musik\"\n");
    EXPECT_EQ(U8(CCoreTools::GetVideoLocationDir()), home.path() + "/Filme");
    EXPECT_EQ(U8(CCoreTools::GetAudioLocationDir()), "/srv/Musik");

    TempDir cfg;
    // This folder now takes precedence over .config, whose file still names Filme. Its only entry
    // is a relative path, which does not count, so the default Videos comes back.
    ScopedEnv c2("XDG_CONFIG_HOME", cfg.path().c_str());
    WriteFile(cfg.path() + "/user-dirs.dirs", "XDG_VIDEOS_DIR=\"relative/ignored\"\n");
    EXPECT_EQ(U8(CCoreTools::GetVideoLocationDir()), home.path() + "/Videos");
}

TEST(CoreTools, DateTexts)
{
    // Without a format argument the texts are in ISO order with seconds; format 1 gives the German
    // date and drops the seconds.
    const DATE t = Ole(2026, 12, 14, 20, 15, 7);
    EXPECT_EQ(U8(CCoreTools::GetFormatedDateString(t)), "2026-12-14");
    EXPECT_EQ(U8(CCoreTools::GetFormatedDateString(t, 1)), "14.12.2026");
    EXPECT_EQ(U8(CCoreTools::GetFormatedTimeString(t)), "20:15:07");
    EXPECT_EQ(U8(CCoreTools::GetFormatedTimeString(t, 1)), "20:15");
    EXPECT_EQ(U8(CCoreTools::GetFormatedTimeString(t, 8)), "20:15:07");
    EXPECT_EQ(U8(CCoreTools::DateTimeToString(t)), "2026-12-14 20:15:07");
    EXPECT_EQ(U8(CCoreTools::GetFormatedDateTimeString(t, 1)), "14.12.2026 20:15");
    // the texts recording file names are built from
    const std::string name = U8(CCoreTools::GetFormatedDateString(t) + u"_" + CCoreTools::GetFormatedTimeString(t, 2));
    EXPECT_EQ(name, "2026-12-14_20.15.07");
    EXPECT_EQ(name.find_first_of(":/\\*?\"<>|"), std::string::npos);
    // split to the nearest second, also across midnight and before the epoch
    EXPECT_EQ(U8(CCoreTools::DateTimeToString(Ole(2024, 2, 28, 23, 59, 59) + 0.6 * kSecond)), "2024-02-29 00:00:00");
    // The whole part -1 is the day before 1899-12-30, while the fraction still counts forward from
    // midnight: 0.25 is 06:00.
    EXPECT_EQ(U8(CCoreTools::DateTimeToString(-1.25)), "1899-12-29 06:00:00");
    // A DATE ends with the year 9999, below 3 million days, and starts with the year 100; values
    // outside give empty text.
    EXPECT_TRUE(CCoreTools::GetFormatedDateTimeString(-1e9, 2).IsEmpty());
    EXPECT_TRUE(CCoreTools::GetFormatedTimeString(3e6).IsEmpty());
}

TEST(CoreTools, DateCompareInSeconds)
{
    const DATE a = Ole(2026, 12, 14, 20, 15, 0);
    const DATE early = Ole(1899, 12, 29, 6);  // -1.25
    struct Row {
        DATE x, y;
        int sign;
    };
    // Both sides are rounded to whole seconds first, so times 0.4 s before and after the same
    // second are equal.
    const Row rows[] = {
        {a, a, 0},
        {a, a + 0.4 * kSecond, 0},
        {a + 0.4 * kSecond, a - 0.4 * kSecond, 0},
        {a, a + 0.6 * kSecond, -1},  // rounds to the next second
        {a, a + kSecond, -1},
        {a + kSecond, a, 1},
        {a, a - 2 * kSecond, 1},
        {a - 1.0, a, -1},
        // before the epoch a later time of day has the more negative value
        {early, early - kSecond, -1},
        {early - kSecond, early, 1},
        {-0.75, -1.25, 1},  // 1899-12-29 18:00 after 06:00
        {-1.25, 0.0, -1},
        // values no date holds (a damaged file) still order by sign, without an undefined cast
        {1e300, a, 1},
        {a, 1e300, -1},
        {-1e300, a, -1},
        {HUGE_VAL, a, 1},
        {-HUGE_VAL, a, -1},
        {1e300, HUGE_VAL, 0},
    };
    for (const Row& r : rows) {
        const int got = CCoreTools::DateCompareInSeconds(r.x, r.y);
        // Only the sign of the result is part of the contract, so it is reduced to -1, 0 or 1.
        EXPECT_EQ((got > 0) - (got < 0), r.sign) << r.x << " vs " << r.y;
    }
}

TEST(CoreTools, TextHelpers)
{
    struct Rev {
        const char16_t *a, *b;
        size_t n;
        bool equal;
    };
    // The last n characters are compared without regard to case: 8 characters of "Das Erste HD"
    // are "Erste HD". With n = 0 nothing is compared and the texts count as equal.
    const Rev revs[] = {
        {u"Das Erste HD", u"erste hd", 8, true},
        {u"ZDF", u"zdf", 3, true},
        {u"ARD", u"ZDF", 3, false},
        {u"ProSieben", u"Sieben", 6, true},
        {u"ProSieben", u"Sieben", 7, false},  // "oSieben" against the whole shorter "Sieben"
        {u"Ärger", u"ärger", 5, true},
        {u"abc", u"xyz", 0, true},
    };
    for (const Rev& r : revs) EXPECT_EQ(_tcsrevincmp(r.a, r.b, r.n) == 0, r.equal) << U8(CString(r.a)) << " " << r.n;
    EXPECT_NE(_tcsrevincmp(u"abc", nullptr, 3), 0);

    // "200" occupies positions 9 to 11, so a limit of 12 just includes it and 11 cuts it off.
    const char* reply = "HTTP/1.0 200 OK\r\n";
    EXPECT_EQ(strnstr(reply, "200", 17), reply + 9);
    EXPECT_EQ(strnstr(reply, "200", 12), reply + 9);
    EXPECT_EQ(strnstr(reply, "200", 11), nullptr);
    EXPECT_EQ(strnstr(reply, "", 0), reply);
    EXPECT_EQ(strnstr("ab\0200", "200", 6), nullptr);  // stops at the terminator

    // FALSE removes every ampersand; TRUE keeps one of a doubled pair and removes single ones.
    EXPECT_EQ(U8(CCoreTools::RemoveAmp(u"Tom && Jerry & Co", FALSE)), "Tom  Jerry  Co");
    EXPECT_EQ(U8(CCoreTools::RemoveAmp(u"Tom && Jerry & Co", TRUE)), "Tom & Jerry  Co");
    EXPECT_EQ(U8(CCoreTools::RemoveQuot(u"\"Tatort\" (1)")), "Tatort (1)");
    EXPECT_EQ(U8(CCoreTools::DoubleAmp(u"A & B")), "A && B");
    EXPECT_EQ(U8(CString(CCoreTools::BOOLToString(5))), "TRUE");
    EXPECT_EQ(U8(CString(CCoreTools::BOOLToString(FALSE))), "FALSE");

    CString first, second;
    // The split is at the first separator; later ones stay in the second part.
    EXPECT_TRUE(CCoreTools::SplitString(u"Caption\nTip\nmore", u'\n', first, second));
    EXPECT_EQ(U8(first), "Caption");
    EXPECT_EQ(U8(second), "Tip\nmore");
    // Without a separator the whole text goes to the first part, and the second, still filled from
    // the call before, is cleared.
    EXPECT_FALSE(CCoreTools::SplitString(u"Only", u'\n', first, second));
    EXPECT_EQ(U8(first), "Only");
    EXPECT_TRUE(second.IsEmpty());

    EXPECT_EQ(U8(CCoreTools::GetLastErrorText(ERROR_ACCESS_DENIED)), "Access is denied.");
    // An errno value is accepted as well; its wording depends on the system, so only its presence
    // is checked.
    EXPECT_FALSE(CCoreTools::GetLastErrorText(ECONNREFUSED).IsEmpty());
    EXPECT_EQ(CCoreTools::GetLastErrorText(ERROR_TIMEOUT, TRUE, 4).GetLength(), 4);
}

TEST(CoreTools, LanguageFromTheEnvironment)
{
    struct Row {
        const char *language, *lang;
        WORD expected;
    };
    // LANGUAGE wins over LANG, and the first entry of its list decides. A language that is neither
    // German nor English, or none at all, gives English.
    const Row rows[] = {
        {nullptr, "de_DE.UTF-8", LANG_GERMAN},
        {nullptr, "de_AT", LANG_GERMAN},
        {nullptr, "en_US.UTF-8", LANG_ENGLISH},
        {nullptr, "fr_FR.UTF-8", LANG_ENGLISH},
        {nullptr, nullptr, LANG_ENGLISH},
        {"de:en", "en_GB.UTF-8", LANG_GERMAN},
        {"en", "de_DE.UTF-8", LANG_ENGLISH},
    };
    // Both variables outrank LANG in the usual locale order and would hide the rows' values.
    ScopedEnv all("LC_ALL", nullptr), msg("LC_MESSAGES", nullptr);
    for (const Row& r : rows) {
        ScopedEnv l1("LANGUAGE", r.language), l2("LANG", r.lang);
        // Streaming a null char pointer is not allowed, hence the dash.
        EXPECT_EQ(CCoreTools::ValidateLanguage(LANG_GERMAN, LANG_ENGLISH), r.expected) << (r.lang ? r.lang : "-");
    }
}

namespace {
// PostHook leaves its arguments here for the test to read after the call.
UINT g_posted[3];
BOOL PostHook(UINT m, WPARAM w, LPARAM l)
{
    g_posted[0] = m;
    g_posted[1] = static_cast<UINT>(w);
    g_posted[2] = static_cast<UINT>(l);
    return TRUE;
}
int g_updates = 0;
BOOL UpdateHook(DWORD, long, BOOL)
{
    ++g_updates;
    return TRUE;
}
}  // namespace

TEST(CoreTools, ThreadMessagesGoThroughTheGuiHook)
{
    // Without hooks a message cannot be delivered and the call fails, whereas a GUI update with
    // nobody to receive it counts as done.
    CCoreTools::SetGuiHooks({});
    EXPECT_FALSE(CCoreTools::AppPostThreadMessage(0xC001, 1, 0));  // no UI thread yet
    EXPECT_TRUE(CCoreTools::UpdateGUI(50, -1, TRUE));

    CoreToolsGuiHooks hooks;
    hooks.postAppThreadMessage = PostHook;
    hooks.updateGUI = UpdateHook;
    CCoreTools::SetGuiHooks(hooks);
    EXPECT_TRUE(CCoreTools::AppPostThreadMessage(0xC001, 7, 0));
    EXPECT_EQ(g_posted[0], 0xC001u);
    EXPECT_EQ(g_posted[1], 7u);
    CCoreTools::UpdateGUI(50, -1, TRUE);
    // Module updates arrive at the same updateGUI hook, which makes two calls in all.
    CCoreTools::UpdateModuleGUI(nullptr, -1, TRUE);
    EXPECT_EQ(g_updates, 2);
    CCoreTools::SetGuiHooks({});
}
