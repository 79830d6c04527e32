// Streaming settings: the stored archive form, loading of short archives, the recording file
// names, the file-name cleaning and the Windows-version tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestRegistry.h"
#include "Channel.h"
#include "CoreTools.h"
#include "MemFile.h"
#include "OsVersion.h"
#include "PESGrab.h"
#include "PIDInfo.h"
#include "Profile.h"
#include "StreamSettings.h"

namespace {
// The archive bytes written by hand, as the stored format lays them out.
struct Bytes {
    // Grows strictly in call order. The helpers return *this, so one chained expression spells out
    // an archive from its first item to its last.
    std::vector<BYTE> b;
    // Low byte first: 7000 is 0x1B58 and goes in as 58 1B. Bits above the sixteenth are dropped.
    Bytes& u16(unsigned v)
    {
        b.push_back(static_cast<BYTE>(v));
        b.push_back(static_cast<BYTE>(v >> 8));
        return *this;
    }
    // Also low byte first: 700 is 0x2BC and becomes BC 02 00 00.
    Bytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
        return *this;
    }
    // The wide string form: the mark FF FE FF, a length counted in UTF-16 units, then the units
    // without a terminator. A length below 255 takes one byte. From 255 on, the byte FF announces
    // a 16-bit length, so 300 units start with FF FE FF FF 2C 01.
    Bytes& str(const std::u16string& s)
    {
        b.insert(b.end(), {0xFF, 0xFE, 0xFF});
        if (s.size() < 255) {
            b.push_back(static_cast<BYTE>(s.size()));
        } else {
            b.push_back(0xFF);
            u16(static_cast<unsigned>(s.size()));
        }
        for (char16_t c : s) u16(c);
        return *this;
    }
    // The 8-bit string form has no mark, just one length byte and the characters. It suits texts
    // shorter than 255 bytes, since FF in that place announces a longer length.
    Bytes& str8(const std::string& s)
    {
        b.push_back(static_cast<BYTE>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
};

std::u16string U16(const CString& s) { return std::u16string(s.GetString()); }

// gtest builds a new fixture for each test, so m_registry is constructed before the test body and
// destroyed after it. FailedLoadsKeepWhatWasNotRead counts on this: its first load must find no
// stored value.
class StreamSettingsTest : public ::testing::Test {
protected:
    // Straight into the store, as another program would: a value this process failed to load is
    // otherwise kept from being written over.
    static void Store(const Bytes& bytes)
    {
        CString key = AppProfile::GetAppKeyPath() + u"\\SETTINGS";
        // A failing ASSERT leaves only this helper, not the test that called it; the test runs on
        // and its own checks fail afterwards. ASSERT macros also require the function to return
        // void.
        ASSERT_EQ(RegSetKeyValue(HKEY_CURRENT_USER, key, u"StreamingServer", REG_BINARY, bytes.b.data(),
                                 static_cast<DWORD>(bytes.b.size())),
                  ERROR_SUCCESS);
    }
    // Hands back the first error code instead of asserting, so the caller decides. A missing key
    // or value counts as an error too, so something must have been stored before the call.
    static LONG RegDeleteKeyValueForTest()
    {
        HKEY key = nullptr;
        LONG rc = RegOpenKeyEx(HKEY_CURRENT_USER, AppProfile::GetAppKeyPath() + u"\\SETTINGS", 0, KEY_ALL_ACCESS, &key);
        if (rc) return rc;
        rc = RegDeleteValue(key, u"StreamingServer");
        RegCloseKey(key);
        return rc;
    }
    // A missing value and a stored value of zero bytes both come back as an empty vector.
    static std::vector<BYTE> Stored()
    {
        LPBYTE data = nullptr;
        UINT size = 0;
        if (!AfxGetProfileBinary(u"SETTINGS", u"StreamingServer", &data, &size)) return {};
        std::vector<BYTE> out(data, data + size);
        // AfxGetProfileBinary allocates the buffer with new[] and leaves it to the caller, hence
        // the copy into the vector and the delete[] here.
        delete[] data;
        return out;
    }
    TestRegistry m_registry;
};

// The first `items` items of an archive; 7, 8 and 9 as given.
Bytes Archive(int items, uint32_t noLimit, uint32_t maxSize, uint32_t serverOption = 5)
{
    Bytes b;
    if (items >= 1) b.u16(7000);
    if (items >= 2) b.str(u"/rec/video");
    // Channel, title, date and time, in stored order. Each is the opposite of its default (0, 1,
    // 0, 0), so a flag that was not read cannot pass for one that was.
    const uint32_t flags[] = {1, 0, 1, 1};
    // Both bounds matter: an archive of 3 items gets just the channel flag, while one of 12 must
    // still stop after item 6.
    for (int i = 3; i <= 6 && i <= items; ++i) b.u32(flags[i - 3]);
    if (items >= 7) b.u32(noLimit);
    if (items >= 8) b.u32(maxSize);
    if (items >= 9) b.u32(serverOption);
    if (items >= 10) b.str(u"/rec/audio");
    if (items >= 11) b.u32(0);
    if (items >= 12) b.u32(0);
    return b;
}

}  // namespace

// Pins the stored format from both sides: the defaults are saved and compared byte for byte with a
// hand-built archive, then loaded over an object filled with other values. A reordered or resized
// item fails the first half even if saving and loading still agree with each other.
TEST_F(StreamSettingsTest, DefaultsAndTheirStoredBytes)
{
    CStreamSettings s;
    EXPECT_TRUE(s.IsKindOf(RUNTIME_CLASS(CObject)));
    // CArchive writes the class name and schema number ahead of an object stored through a CObject
    // pointer, so changing either one breaks the reading of such archives.
    EXPECT_STREQ(s.GetRuntimeClass()->m_lpszClassName, "CStreamSettings");
    EXPECT_EQ(s.GetRuntimeClass()->m_wSchema, 0u);
    EXPECT_EQ(s.m_strVideoDirectory, CCoreTools::GetVideoLocationDir());
    EXPECT_EQ(s.m_strAudioDirectory, CCoreTools::GetAudioLocationDir());

    ASSERT_EQ(s.SaveStreamingServerSettings(u"SETTINGS\\StreamingServer"), 1);
    Bytes expected;
    // The maximum size of -1 is stored as its 32-bit pattern FFFFFFFF.
    expected.u16(6000).str(U16(s.m_strVideoDirectory)).u32(0).u32(1).u32(0).u32(0).u32(1).u32(0xFFFFFFFFu).u32(1);
    expected.str(U16(s.m_strAudioDirectory)).u32(1).u32(1);
    EXPECT_EQ(Stored(), expected.b);

    // and back, over values that differ from every default
    CStreamSettings t;
    t.m_wServerValue = 1;
    t.m_strVideoDirectory = u"x";
    t.m_strAudioDirectory = u"y";
    t.m_bFileNameWithChannel = t.m_bFileNameWithDate = t.m_bFileNameWithTime = 1;
    t.m_bFileNameWithTitle = t.m_bNoFileSizeLimit = t.m_bPassPIDInfo = 0;
    t.m_nMaxFileSize = 12;
    t.m_nServerOption = 3;
    t.SetUseDirectoryOnPeriodical(0);
    ASSERT_EQ(t.LoadStreamingServerSettings(u"SETTINGS\\StreamingServer"), 1);
    EXPECT_EQ(t.m_wServerValue, 6000);
    EXPECT_EQ(t.m_strVideoDirectory, s.m_strVideoDirectory);
    EXPECT_EQ(t.m_strAudioDirectory, s.m_strAudioDirectory);
    EXPECT_EQ(t.m_bFileNameWithChannel, 0);
    EXPECT_EQ(t.m_bFileNameWithTitle, 1);
    EXPECT_EQ(t.m_bFileNameWithDate, 0);
    EXPECT_EQ(t.m_bFileNameWithTime, 0);
    EXPECT_EQ(t.m_bNoFileSizeLimit, 1);
    EXPECT_EQ(t.m_nMaxFileSize, -1);
    EXPECT_EQ(t.m_nServerOption, 1);
    EXPECT_EQ(t.IsUseSubDirectoryOnPeriodicals(), 1);
    EXPECT_EQ(t.m_bPassPIDInfo, 1);
}

TEST_F(StreamSettingsTest, SaveWritesWhatLoadReads)
{
    CStreamSettings s;
    // The largest 16-bit value; it would come back as -1 if it passed through a signed short on
    // the way.
    s.m_wServerValue = 65535;
    s.m_strVideoDirectory = CString(u'v', 300);  // the long length form
    s.m_strAudioDirectory = u"Hörspiele";
    s.m_bFileNameWithChannel = 1;
    s.m_bNoFileSizeLimit = 0;
    s.m_nMaxFileSize = 700;
    s.m_nServerOption = 4;
    s.m_bPassPIDInfo = 0;
    ASSERT_EQ(s.SaveStreamingServerSettings(u"SETTINGS\\StreamingServer"), 1);
    CStreamSettings t;
    ASSERT_EQ(t.LoadStreamingServerSettings(u"SETTINGS\\StreamingServer"), 1);
    EXPECT_EQ(t.m_wServerValue, 65535);
    EXPECT_EQ(t.m_strVideoDirectory, s.m_strVideoDirectory);
    EXPECT_EQ(t.m_strAudioDirectory, s.m_strAudioDirectory);
    EXPECT_EQ(t.m_bFileNameWithChannel, 1);
    EXPECT_EQ(t.m_bNoFileSizeLimit, 0);
    EXPECT_EQ(t.m_nMaxFileSize, 700);
    EXPECT_EQ(t.m_nServerOption, 4);
    EXPECT_EQ(t.m_bPassPIDInfo, 0);

    // An empty or null path is refused with 0 and does not crash.
    EXPECT_EQ(s.SaveStreamingServerSettings(u""), 0);
    EXPECT_EQ(s.SaveStreamingServerSettings(nullptr), 0);
}

// Loading into settings whose fields hold markers, so that kept and replaced values show.
TEST_F(StreamSettingsTest, LoadingFullAndShortArchives)
{
    // What must hold after the load. The server value, video folder and four name flags are the
    // same in nearly every row and are checked directly in the loop.
    struct Expect {
        int result;
        int noLimit, maxSize, serverOption, useSub, pass;
        const char16_t* audio;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        Expect e;
    };
    // Seven whole items and then two of the four bytes of item 8, so the data ends in the middle
    // of a number.
    Bytes halfItem8 = Archive(7, 0, 0);
    halfItem8.u16(700);
    Bytes eightBit;
    // The same twelve items with 8-bit strings. The byte E4 must arrive as the character ä, so the
    // loader has to convert the text and not just read its length.
    eightBit.u16(7000).str8("C:\\Aufnahmen \xe4").u32(1).u32(0).u32(1).u32(1).u32(0).u32(700).u32(5).str8("a").u32(0).u32(0);
    // Once the six items up to the time flag are read, a load succeeds even if the data ends
    // early. The numeric items after them then all return to defaults, including those that were
    // present: "items 1 to 9" holds 0, 700 and 5 but yields 1, -1 and 1. The audio folder differs:
    // it keeps its old value until item 10 is there. In a full archive, a set no-limit flag turns
    // the size 700 into -1.
    const Case cases[] = {
        {"all items, size limit", Archive(12, 0, 700), {1, 0, 700, 5, 0, 0, u"/rec/audio"}},
        {"all items, no size limit", Archive(12, 1, 700), {1, 1, -1, 5, 0, 0, u"/rec/audio"}},
        {"all ones as the size", Archive(12, 0, 0xFFFFFFFFu), {1, 0, -1, 5, 0, 0, u"/rec/audio"}},
        {"items 1 to 6", Archive(6, 0, 0), {1, 1, -1, 1, 1, 1, u"/before"}},
        {"items 1 to 9", Archive(9, 0, 700), {1, 1, -1, 1, 1, 1, u"/before"}},
        {"items 1 to 10", Archive(10, 0, 700), {1, 1, -1, 1, 1, 1, u"/rec/audio"}},
        {"ends inside item 8", halfItem8, {1, 1, -1, 1, 1, 1, u"/before"}},
        {"8-bit strings", eightBit, {1, 0, 700, 5, 0, 0, u"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.bytes);
        CStreamSettings s;
        // These markers differ from both the defaults and the archive's values wherever the field
        // allows it. A 9 or 55 left over after the load shows a field that was neither read nor
        // reset.
        s.m_strAudioDirectory = u"/before";
        s.m_nServerOption = 9;
        s.m_bUseSubDirectoryOnPeriodicals = 0;
        s.m_bPassPIDInfo = 0;
        s.m_bNoFileSizeLimit = 0;
        s.m_nMaxFileSize = 55;
        EXPECT_EQ(s.LoadStreamingServerSettings(u"SETTINGS\\StreamingServer"), c.e.result);
        EXPECT_EQ(s.m_wServerValue, 7000);
        // Byte 2 is the first byte after the 16-bit server value. The wide form has the mark's FF
        // there, while the 8-bit row has its length, 14, so this tells which folder to expect.
        EXPECT_EQ(s.m_strVideoDirectory, CString(c.bytes.b[2] == 0xFF ? u"/rec/video" : u"C:\\Aufnahmen ä"));
        EXPECT_EQ(s.m_bFileNameWithChannel, 1);
        EXPECT_EQ(s.m_bFileNameWithTitle, 0);
        EXPECT_EQ(s.m_bFileNameWithDate, 1);
        EXPECT_EQ(s.m_bFileNameWithTime, 1);
        EXPECT_EQ(s.m_bNoFileSizeLimit, c.e.noLimit);
        EXPECT_EQ(s.m_nMaxFileSize, c.e.maxSize);
        EXPECT_EQ(s.m_nServerOption, c.e.serverOption);
        EXPECT_EQ(s.m_bUseSubDirectoryOnPeriodicals, c.e.useSub);
        EXPECT_EQ(s.m_bPassPIDInfo, c.e.pass);
        EXPECT_EQ(s.m_strAudioDirectory, CString(c.e.audio));
    }
}

// One object goes through three failing loads in turn, so each step also checks what the previous
// one left. Fields are assigned as they are read and are not rolled back when a later item is
// missing.
TEST_F(StreamSettingsTest, FailedLoadsKeepWhatWasNotRead)
{
    CStreamSettings s;
    s.m_bFileNameWithTitle = 7;
    s.m_bFileNameWithDate = 7;
    s.m_nMaxFileSize = 55;
    s.m_strVideoDirectory = u"/before";
    EXPECT_EQ(s.LoadStreamingServerSettings(u"SETTINGS\\StreamingServer"), 0);  // no value yet
    EXPECT_EQ(s.m_strVideoDirectory, CString(u"/before"));
    // Still the constructor's default, since there was nothing to read.
    EXPECT_EQ(s.m_wServerValue, 6000);

    Store(Archive(3, 0, 0));  // ends after the channel flag
    EXPECT_EQ(s.LoadStreamingServerSettings(u"SETTINGS\\StreamingServer"), 0);
    EXPECT_EQ(s.m_wServerValue, 7000);
    EXPECT_EQ(s.m_strVideoDirectory, CString(u"/rec/video"));
    EXPECT_EQ(s.m_bFileNameWithChannel, 1);
    EXPECT_EQ(s.m_bFileNameWithTitle, 7);
    EXPECT_EQ(s.m_bFileNameWithDate, 7);
    EXPECT_EQ(s.m_nMaxFileSize, 55);

    Bytes cut;
    // The length byte promises 20 units but only one follows. The folder must stay as the previous
    // load left it, not become "a". The chained call relies on the C++17 rule that u16(1).b is
    // evaluated before the arguments, so end() is taken after both bytes were added.
    cut.u16(1).b.insert(cut.b.end(), {0xFF, 0xFE, 0xFF, 20, 'a', 0});  // a string cut short
    Store(cut);
    EXPECT_EQ(s.LoadStreamingServerSettings(u"SETTINGS\\StreamingServer"), 0);
    EXPECT_EQ(s.m_strVideoDirectory, CString(u"/rec/video"));
}

// Settings that could not be loaded may still be the user's: saving the object (defaults, or
// half-read fields) must not replace them, until a load succeeds again.
TEST_F(StreamSettingsTest, FailedLoadIsNotFollowedByASaveOverTheStoredBytes)
{
    const LPCTSTR path = u"SETTINGS\\StreamingServer";
    Bytes cut;
    cut.u16(1).b.insert(cut.b.end(), {0xFF, 0xFE, 0xFF, 20, 'a', 0});
    Store(cut);
    CStreamSettings s;
    EXPECT_EQ(s.LoadStreamingServerSettings(path), 0);
    EXPECT_EQ(s.SaveStreamingServerSettings(path), 0);
    // Save's result of 0 is not enough: the damaged bytes themselves must be unchanged.
    EXPECT_EQ(Stored(), cut.b);

    // Nothing stored is no failure: the first save goes through.
    ASSERT_EQ(RegDeleteKeyValueForTest(), ERROR_SUCCESS);
    EXPECT_EQ(s.LoadStreamingServerSettings(path), 0);
    EXPECT_EQ(s.SaveStreamingServerSettings(path), 1);
    CStreamSettings t;
    // A fresh object loads what was just saved, and after that success a further save is accepted.
    EXPECT_EQ(t.LoadStreamingServerSettings(path), 1);
    EXPECT_EQ(t.SaveStreamingServerSettings(path), 1);
}

TEST(StreamSettings, ArchiveAsAFrameworkObject)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        CStreamSettings s;
        s.m_nMaxFileSize = 3;
        s.m_bNoFileSizeLimit = 0;
        // The cast selects the operator that writes the class record along with the object. The
        // loading side needs that record to know what to create.
        ar << static_cast<CObject*>(&s);
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    CStreamSettings* back = nullptr;
    // The archive creates the object on the heap and hands it over, so the test must delete it.
    ar >> back;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_nMaxFileSize, 3);
    delete back;
}

TEST(StreamSettings, WindowsVersionTests)
{
    struct Case {
        DWORD major, minor;
        int xpOrLower, vista, seven, sevenOrHigher;
    };
    // IsOSVista means 6.0 or later, whatever its name suggests: it is 1 for 6.1, 6.2 and 10.0 too.
    // IsOSWindows7 matches 6.1 alone.
    const Case cases[] = {
        {5, 1, 1, 0, 0, 0}, {6, 0, 0, 1, 0, 0}, {6, 1, 0, 1, 1, 1}, {6, 2, 0, 1, 0, 1}, {10, 0, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        SetWindowsVersionForTesting(c.major, c.minor);
        EXPECT_EQ(IsOSWindowsXPOrLower(), c.xpOrLower);
        EXPECT_EQ(IsOSVista(), c.vista);
        EXPECT_EQ(IsOSWindows7(), c.seven);
        EXPECT_EQ(IsOSWindows7OrHigher(), c.sevenOrHigher);
    }
    // The loop leaves 10.0 set. Passing 0, 0 removes that override, and the version reported from
    // here on is 6.2.
    SetWindowsVersionForTesting(0, 0);
    OSVERSIONINFOW info{};
    EXPECT_FALSE(GetVersionExW(&info));  // no size given
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwMinorVersion, 2u);
    EXPECT_EQ(IsOSWindows7OrHigher(), 1);
    EXPECT_EQ(IsOSWindows7(), 0);
}

TEST(PESGrab, GetRealFileName)
{
    // Cleaning replaces character by character, so the length stays the same and neighbouring bad
    // characters give several spaces. A text that is exactly "." or ".." is the exception and
    // becomes a single space, while "..." and "a..b" are left alone. The characters <, > and | are
    // kept. In ":a:b" the first colon stays and the second turns into a space.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"News", u"News"},
        {u"a/b?c*d+e", u"a b c d e"},
        {u"\"quoted\" 'single'", u" quoted   single "},
        {u"line\nfeed\rreturn", u"line feed return"},
        {u"C:\\Videos\\A: B", u"C: Videos A  B"},  // the drive colon stays, later ones go
        {u":a:b", u":a b"},
        {u"a<b>c|d\\e", u"a<b>c|d e"},
        {u"tab\there\x01\x7f", u"tab here  "},
        {u"..", u" "},
        {u".", u" "},
        {u"...", u"..."},
        {u"a..b", u"a..b"},
        {u"", u""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CPESGrab::GetRealFileName(in), CString(out)) << ToUtf8(CString(in));
    EXPECT_EQ(CPESGrab::GetRealFileName(nullptr), CString());
}

namespace {
// The order matters, because the tables fill this by position: {1, 1, 0, 0} means channel and
// title.
struct NameFlags {
    int channel, title, date, time;
};

// Sets all four flags, so the constructor's defaults play no part in the name tests. The result is
// returned by value and also assigned later on, so CStreamSettings must remain copyable.
CStreamSettings With(NameFlags f)
{
    CStreamSettings s;
    s.m_bFileNameWithChannel = f.channel;
    s.m_bFileNameWithTitle = f.title;
    s.m_bFileNameWithDate = f.date;
    s.m_bFileNameWithTime = f.time;
    return s;
}

// No separator, control character or bare dot component can reach the folder the name goes into.
void ExpectOneFileName(const CString& name)
{
    EXPECT_FALSE(name.IsEmpty());
    EXPECT_NE(name, CString(u"."));
    EXPECT_NE(name, CString(u".."));
    for (int i = 0; i < name.GetLength(); ++i) {
        const TCHAR c = name[i];
        EXPECT_TRUE(c != u'/' && c != u'\\' && c >= 0x20 && c != 0x7F) << ToUtf8(name) << " at " << i;
    }
}

// Takes the array by reference, so it compiles only for fields of exactly 260 units. Longer text
// is cut to 259 units to leave room for the terminator.
void Copy(WCHAR (&to)[260], const char16_t* text)
{
    size_t i = 0;
    for (; text[i] && i < 259; ++i) to[i] = text[i];
    to[i] = 0;
}
}  // namespace

TEST(StreamSettings, BuildFileNameFromARequest)
{
    struct Case {
        const char* what;
        NameFlags flags;
        const char16_t* channel;
        const char16_t* title;
        const char16_t* expected;
    };
    const NameFlags all{1, 1, 0, 0}, titleOnly{0, 1, 0, 0}, channelOnly{1, 0, 0, 0};
    // Parts are joined with "_" and then cleaned. A part that is just "." or ".." counts as empty.
    // An empty channel takes its separator with it, so ".." and "News" give "News", but an empty
    // title leaves the separator: "Channel One_". If nothing remains, the name is "unknown title".
    const Case cases[] = {
        {"all parts off", {0, 0, 0, 0}, u"Channel One", u"News", u"unknown title"},
        {"title only", titleOnly, u"Channel One", u"News", u"News"},
        {"channel and title", all, u"Channel One", u"News", u"Channel One_News"},
        {"empty title", all, u"Channel One", u"", u"Channel One_"},
        {"channel only", channelOnly, u"Channel One", u"News", u"Channel One"},
        {"empty texts", all, u"", u"", u"unknown title"},
        {"slashes", all, u"../../etc/passwd", u"a/b", u".. .. etc passwd_a b"},
        {"backslashes", all, u"..\\..\\x", u"C:\\Windows", u".. .. x_C: Windows"},
        {"dot dot channel", all, u"..", u"News", u"News"},
        {"dot dot title", titleOnly, u"Channel One", u"..", u"unknown title"},
        {"dot title after channel", all, u"Channel One", u".", u"Channel One_"},
        {"dots inside stay", all, u"Ch. 1", u"Part 1..3", u"Ch. 1_Part 1..3"},
        {"colons", all, u"A:B", u"Sport: Live", u"A:B_Sport  Live"},
        {"control characters", all, u"Tab\there", u"Line\nbreak\x01\x7F", u"Tab here_Line break  "},
        {"quotes and stars", titleOnly, u"", u"\"Best\" *of* 'Stars'?", u" Best   of   Stars  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CStreamSettings s = With(c.flags);
        tagPIDINFO info{};
        Copy(info.szChannelName, c.channel);
        Copy(info.szTitle, c.title);
        // Old content shows that the name is replaced, not appended to.
        CString name = u"old";
        EXPECT_EQ(CStreamSettings::BuildFileName(&s, nullptr, name, &info), 1);  // the channel is not needed
        EXPECT_EQ(name, CString(c.expected));
        ExpectOneFileName(name);
    }

    // texts that fill their arrays without a terminator are read to the array's end
    CStreamSettings s = With(all);
    tagPIDINFO info{};
    // All 260 units are filled, leaving no terminator. The reader has to stop at the array's size,
    // and the name comes out at 260 + 1 + 260 = 521 units.
    for (WCHAR& c : info.szTitle) c = u'T';
    for (WCHAR& c : info.szChannelName) c = u'C';
    CString name;
    CStreamSettings::BuildFileName(&s, nullptr, name, &info);
    EXPECT_EQ(name, CString(u'C', 260) + u"_" + CString(u'T', 260));

    // no request, no settings: still a name
    CStreamSettings::BuildFileName(&s, nullptr, name, nullptr);
    EXPECT_EQ(name, CString(u"unknown title"));
    CStreamSettings::BuildFileName(nullptr, nullptr, name, &info);
    EXPECT_EQ(name, CString(u"unknown title"));
}

TEST(StreamSettings, BuildFileNameDateAndTime)
{
    struct Case {
        NameFlags flags;
        const char16_t* title;
        const char16_t* start;
        bool date, time;
    };
    // The start column holds everything before the date or time, including the separator. With
    // title and channel off, "unknown title" stands in for them and the date still follows.
    const Case cases[] = {
        {{0, 0, 1, 0}, u"News", u"unknown title_", true, false},
        {{0, 1, 0, 1}, u"News", u"News_", false, true},
        {{1, 1, 1, 1}, u"News", u"Channel One_News_", true, true},
    };
    for (const Case& c : cases) {
        CStreamSettings s = With(c.flags);
        tagPIDINFO info{};
        Copy(info.szChannelName, u"Channel One");
        Copy(info.szTitle, c.title);
        // Rebuilds the name for a given moment with the same formatting helpers, so the test
        // doesn't depend on their exact format.
        auto expected = [&](DATE at) {
            CString e(c.start);
            if (c.date) e += CCoreTools::GetFormatedDateString(at);
            if (c.date && c.time) e += u"_";
            if (c.time) e += CCoreTools::GetFormatedTimeString(at, 2);
            return e;
        };
        // BuildFileName reads the clock itself. Taking the time on both sides allows for a tick
        // during the call: the name must match one of the two readings.
        const DATE before = COleDateTime::GetCurrentTime();
        CString name;
        CStreamSettings::BuildFileName(&s, nullptr, name, &info);
        const DATE after = COleDateTime::GetCurrentTime();
        EXPECT_TRUE(name == expected(before) || name == expected(after)) << ToUtf8(name);
        // This also holds the date and time texts to the rule: a date written with slashes would
        // fail here.
        ExpectOneFileName(name);
    }
}

TEST(StreamSettings, BuildFileNameFromAChannel)
{
    enum Event { None, Running, Ended };
    struct Case {
        const char* what;
        NameFlags flags;
        const char16_t* channel;
        Event event;
        const char16_t* title;
        const char16_t* expected;
    };
    const NameFlags all{1, 1, 0, 0}, titleOnly{0, 1, 0, 0}, channelOnly{1, 0, 0, 0};
    // Here the title comes from the channel's running event. Without one, the separator is dropped
    // as well, so "event over" gives "Channel One", whereas an empty title in a request gives
    // "Channel One_".
    const Case cases[] = {
        {"all parts off", {0, 0, 0, 0}, u"Channel One", Running, u"News", u"unknown title"},
        {"title only, nothing running", titleOnly, u"Channel One", None, nullptr, u"unknown title"},
        {"title only, event running", titleOnly, u"Channel One", Running, u"News", u"News"},
        {"title only, event over", titleOnly, u"Channel One", Ended, u"News", u"unknown title"},
        {"channel and title", all, u"Channel One", Running, u"News", u"Channel One_News"},
        {"channel and title, event over", all, u"Channel One", Ended, u"News", u"Channel One"},
        {"channel only", channelOnly, u"Channel One", Running, u"News", u"Channel One"},
        {"slashes", all, u"../x/y", Running, u"a/b", u".. x y_a b"},
        {"backslashes", all, u"..\\x", Running, u"\\\\server\\share", u".. x_  server share"},
        {"dot dot channel", channelOnly, u"..", None, nullptr, u"unknown title"},
        {"dot dot title", all, u"..", Running, u"..", u"unknown title"},
        {"colons", all, u"A:B:C", Running, u"Sport: Live", u"A:B C_Sport  Live"},
        {"control characters inside", all, u"Tab\there", Running, u"Line\nbreak", u"Tab here_Line break"},
    };
    const double now = COleDateTime::GetCurrentTime();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CChannel channel;
        channel.SetID(u"1:0:1:A:B:C:0:0:0:0:");
        channel.SetName(c.channel);
        // Times are in days, so 1.0 / 24 is one hour. This event began an hour ago and lasts two,
        // leaving an hour's margin on both sides of now. The ended one below began two hours ago
        // and lasted one.
        if (c.event == Running) channel.GetEPGArray()->Add(new CEPG(u"1", now - 1.0 / 24, 2.0 / 24, c.title, u""));
        if (c.event == Ended) channel.GetEPGArray()->Add(new CEPG(u"1", now - 2.0 / 24, 1.0 / 24, c.title, u""));
        CStreamSettings s = With(c.flags);
        CString name = u"old";
        EXPECT_EQ(CStreamSettings::BuildFileName(&s, &channel, name), 1);
        EXPECT_EQ(name, CString(c.expected));
        ExpectOneFileName(name);
    }

    CStreamSettings s = With(all);
    CString name;
    // Without a channel or without settings the call still returns 1 and supplies the fallback
    // name, so callers get a usable name either way.
    EXPECT_EQ(CStreamSettings::BuildFileName(&s, nullptr, name), 1);
    EXPECT_EQ(name, CString(u"unknown title"));
    CChannel channel;
    channel.SetName(u"Channel One");
    EXPECT_EQ(CStreamSettings::BuildFileName(nullptr, &channel, name), 1);
    EXPECT_EQ(name, CString(u"unknown title"));

    // date and time as in the request form
    s = With({1, 0, 1, 1});
    const DATE before = COleDateTime::GetCurrentTime();
    CStreamSettings::BuildFileName(&s, &channel, name);
    const DATE after = COleDateTime::GetCurrentTime();
    auto expected = [](DATE at) {
        return u"Channel One_" + CCoreTools::GetFormatedDateString(at) + u"_" + CCoreTools::GetFormatedTimeString(at, 2);
    };
    EXPECT_TRUE(name == expected(before) || name == expected(after)) << ToUtf8(name);
}
