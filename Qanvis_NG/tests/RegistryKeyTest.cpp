/*
 * Checks CRegistry, the wrapper through which keys are selected, created and deleted and typed
 * values are written and read back. The object carries state between calls: a root, a current key
 * path and the last error, so most checks depend on the calls before them. The fixture leaves a
 * fresh key under the user's root selected, and the tests then cover key selection, strings, sized
 * binary values, fonts, deletion and the machine-wide roots, which accept reads only. Where a
 * wrapper call cannot produce a case, the value is planted with the plain registry functions.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <string>

#include "Font.h"
#include "RegistryKey.h"
#include "TestRegistry.h"

namespace {
class RegistryKeyTest : public testing::Test {
protected:
    // CreateKey also makes the new key current, so the tests can read and write values without a
    // SetKey first. The class-root value goes in through RegSetKeyValue because CRegistry refuses
    // to write under that root. Its size counts bytes with the terminator: 13 characters plus one,
    // times two, is 28.
    void SetUp() override
    {
        ASSERT_TRUE(m_reg.CreateKey(u"Software\\Test\\Key"));
        ASSERT_EQ(RegSetKeyValue(HKEY_CLASSES_ROOT, u"CLSID\\{2933BF90-7B36-11D2-B20E-00C04F983E60}\\VersionList",
                                 u"6.0", REG_SZ, u"C:\\msxml6.dll", 28),
                  ERROR_SUCCESS);
    }
    // Declared before m_reg, so it is constructed first and destroyed last.
    TestRegistry m_registry;
    CRegistry m_reg;
};
}  // namespace

TEST_F(RegistryKeyTest, KeySelection)
{
    EXPECT_EQ(m_reg.m_strKeyPath, CString(u"Software\\Test\\Key"));
    // a missing key without create: FALSE, error kept, previous path stays
    EXPECT_FALSE(m_reg.SetKey(u"Software\\Missing", FALSE, TRUE));
    // A failed SetKey leaves its reason in m_lLastError; check it before another call can replace
    // it.
    EXPECT_EQ(m_reg.m_lLastError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_reg.m_strKeyPath, CString(u"Software\\Test\\Key"));
    EXPECT_TRUE(m_reg.SetKey(u"Software\\Test\\New", TRUE, FALSE));
    EXPECT_TRUE(m_reg.KeyExists(u"Software\\Test\\New"));
    // an empty path makes the root current: a value of the root itself reads
    ASSERT_EQ(RegSetValueEx(HKEY_CURRENT_USER, u"RootValue", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"at root"), 16),
              ERROR_SUCCESS);
    EXPECT_TRUE(m_reg.SetKey(u"", FALSE, FALSE));
    EXPECT_TRUE(m_reg.m_strKeyPath.IsEmpty());
    EXPECT_EQ(m_reg.ReadString(u"RootValue", u"-"), CString(u"at root"));
    // ResetKey goes back to the user's root, deferred flushing on
    m_reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Root and flag are both moved away from the values expected below, so the checks hold only if
    // ResetKey really sets them.
    m_reg.m_bDeferFlush = FALSE;
    EXPECT_TRUE(m_reg.ResetKey());
    EXPECT_EQ(m_reg.m_hRoot, HKEY_CURRENT_USER);
    EXPECT_TRUE(m_reg.m_bDeferFlush);
}

TEST_F(RegistryKeyTest, Strings)
{
    // The two lengths straddle the write limit. 254 characters plus the terminator are 255 units,
    // or 510 bytes, and are accepted; one character more is refused and no value is created.
    const CString s254(u'x', 254);
    const CString s255(u'x', 255);
    EXPECT_TRUE(m_reg.WriteString(u"Long", s254));
    EXPECT_EQ(m_reg.GetDataSize(u"Long"), 255 * 2);
    EXPECT_EQ(m_reg.GetDataType(u"Long"), static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(m_reg.ReadString(u"Long", u"-"), s254);
    EXPECT_FALSE(m_reg.WriteString(u"TooLong", s255));
    EXPECT_FALSE(m_reg.ValueExists(u"TooLong"));
    EXPECT_TRUE(m_reg.WriteString(u"Text", u"K\u00F6ln \u00FC"));
    EXPECT_EQ(m_reg.ReadString(u"Text", u"-"), CString(u"K\u00F6ln \u00FC"));

    // These values are planted directly because WriteString would not store another type, a
    // missing terminator or an overlong text.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Test\\Key", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const DWORD dword = 7;
    RegSetValueEx(key, u"Dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), 4);
    RegSetValueEx(key, u"Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(u"%HOME%\\x"), 18);
    // 256 characters without a terminator still fit the buffer; 300 do not
    const std::u16string s256(256, u'y'), s300(300, u'z');
    RegSetValueEx(key, u"Fits", 0, REG_SZ, reinterpret_cast<const BYTE*>(s256.data()), 512);
    RegSetValueEx(key, u"Huge", 0, REG_SZ, reinterpret_cast<const BYTE*>(s300.data()), 602);
    RegCloseKey(key);
    // A value that is not a string yields the default, just like a missing one.
    EXPECT_EQ(m_reg.ReadString(u"Dword", u"default"), CString(u"default"));
    // REG_EXPAND_SZ is accepted as a string, but the variable in it comes back unexpanded.
    EXPECT_EQ(m_reg.ReadString(u"Expand", u"default"), CString(u"%HOME%\\x"));
    EXPECT_EQ(m_reg.ReadString(u"Fits", u"default"), CString(s256.c_str()));
    EXPECT_EQ(m_reg.ReadString(u"Huge", u"default"), CString(u"default"));
    EXPECT_EQ(m_reg.ReadString(u"Missing", u"default"), CString(u"default"));
    EXPECT_EQ(m_reg.m_lLastError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_reg.ReadInt32(u"Dword", -1), 7);  // a 4-byte REG_DWORD reads as the 32-bit kind
}

TEST_F(RegistryKeyTest, TypedValuesWithTheirSizes)
{
    EXPECT_TRUE(m_reg.WriteInt32(u"Int", -42));
    // Numbers are stored as plain binary, so the type does not tell an integer from a double or a
    // block; the readers go by the size.
    EXPECT_EQ(m_reg.GetDataType(u"Int"), static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(m_reg.GetDataSize(u"Int"), 4);
    EXPECT_EQ(m_reg.ReadInt32(u"Int", 0), -42);
    EXPECT_EQ(m_reg.ReadInt32(u"Missing", 99), 99);
    EXPECT_TRUE(m_reg.WriteDouble(u"Double", 3.25));
    EXPECT_EQ(m_reg.GetDataSize(u"Double"), 8);
    EXPECT_EQ(m_reg.ReadDouble(u"Double", 0), 3.25);
    EXPECT_EQ(m_reg.ReadDouble(u"Int", 1.5), 1.5);  // 4 bytes are no double

    CRegistry::Block8 b8{{1, 2, 3, 4, 5, 6, 7, 8}}, r8{};
    // ReadBlock12 takes a default and returns the block by value, unlike its 8- and 16-byte
    // siblings, which fill a target and answer TRUE or FALSE. The zeroed default cannot be
    // mistaken for the stored 1 to 12.
    CRegistry::Block12 b12{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, d12{};
    CRegistry::Block16 b16{{16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}}, r16{};
    EXPECT_TRUE(m_reg.WriteBlock8(u"B8", &b8));
    EXPECT_TRUE(m_reg.WriteBlock12(u"B12", b12));
    EXPECT_TRUE(m_reg.WriteBlock16(u"B16", &b16));
    EXPECT_EQ(m_reg.GetDataSize(u"B12"), 12);
    EXPECT_TRUE(m_reg.ReadBlock8(u"B8", &r8));
    EXPECT_EQ(std::memcmp(&r8, &b8, 8), 0);
    const CRegistry::Block12 r12 = m_reg.ReadBlock12(u"B12", d12);
    EXPECT_EQ(std::memcmp(&r12, &b12, 12), 0);
    EXPECT_TRUE(m_reg.ReadBlock16(u"B16", &r16));
    EXPECT_EQ(std::memcmp(&r16, &b16, 16), 0);
    // a missing value answers FALSE and leaves the target as it was
    CRegistry::Block16 untouched{{9, 9, 9}};
    EXPECT_FALSE(m_reg.ReadBlock16(u"Missing", &untouched));
    EXPECT_EQ(untouched.data[0], 9);
    EXPECT_FALSE(m_reg.ReadBlock16(u"B8", &untouched));  // 8 bytes are no 16-byte block
    EXPECT_EQ(untouched.data[0], 9);

    // the value count of the key and the type of a missing value
    EXPECT_EQ(m_reg.GetValueCount(), 5);
    EXPECT_EQ(m_reg.GetSubKeyCount(), 0);
    EXPECT_EQ(m_reg.GetDataType(u"Missing"), 0u);
    EXPECT_EQ(m_reg.m_lLastError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_reg.GetDataSize(u"Missing"), -1);
    EXPECT_TRUE(m_reg.DeleteValue(u"Int"));
    // Deleting an absent value fails, whereas DeleteKey on an absent key succeeds.
    EXPECT_FALSE(m_reg.DeleteValue(u"Int"));
    EXPECT_FALSE(m_reg.ValueExists(u"Int"));
}

TEST_F(RegistryKeyTest, FontKeepsItsLogFont)
{
    int argc = 0;
    // Creates an application object only if none exists yet. Otherwise app stays null, and the
    // delete at the end leaves the existing one alone.
    QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, nullptr);
    CFont font;
    LOGFONTW lf{};
    lf.lfHeight = -17;
    lf.lfWeight = 700;
    // 11 characters plus the terminator, two bytes each.
    std::memcpy(lf.lfFaceName, u"DejaVu Sans", 12 * 2);
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    EXPECT_TRUE(m_reg.WriteFont(u"Font", &font));
    // The whole LOGFONTW is stored: five 4-byte numbers, eight single bytes and a face name of 32
    // two-byte units, 20 + 8 + 64 = 92.
    EXPECT_EQ(m_reg.GetDataSize(u"Font"), 92);
    CFont read;
    ASSERT_TRUE(m_reg.ReadFont(u"Font", &read));
    LOGFONTW back{};
    read.GetLogFont(&back);
    EXPECT_EQ(back.lfHeight, -17);
    EXPECT_EQ(back.lfWeight, 700);
    EXPECT_EQ(std::u16string(back.lfFaceName), u"DejaVu Sans");
    EXPECT_FALSE(m_reg.ReadFont(u"Missing", &read));
    delete app;
}

TEST_F(RegistryKeyTest, DeletingKeys)
{
    // Creates both levels in one call. Paths given to DeleteKey and KeyExists count from the root,
    // not from the current key, and a parent can go only after its child.
    ASSERT_TRUE(m_reg.CreateKey(u"Software\\Test\\Parent\\Child"));
    EXPECT_FALSE(m_reg.DeleteKey(u"Software\\Test\\Parent"));  // it has a subkey
    EXPECT_TRUE(m_reg.KeyExists(u"Software\\Test\\Parent"));
    EXPECT_TRUE(m_reg.DeleteKey(u"Software\\Test\\Parent\\Child"));
    EXPECT_TRUE(m_reg.DeleteKey(u"Software\\Test\\Parent"));
    EXPECT_TRUE(m_reg.DeleteKey(u"Software\\Test\\Parent"));  // absent
    EXPECT_FALSE(m_reg.KeyExists(u"Software\\Test\\Parent"));
}

TEST_F(RegistryKeyTest, MachineRootsAreReadOnly)
{
    // the start-up's look-up of the XML parser's registration
    CRegistry reg;
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    // The last argument asks for read access only; the same kind of call with FALSE is denied
    // further down.
    ASSERT_TRUE(reg.SetKey(u"CLSID\\{2933BF90-7B36-11D2-B20E-00C04F983E60}\\VersionList", FALSE, TRUE));
    EXPECT_EQ(reg.ReadString(u"6.0", u""), CString(u"C:\\msxml6.dll"));
    EXPECT_EQ(reg.GetDataType(u"6.0"), static_cast<DWORD>(REG_SZ));
    EXPECT_FALSE(reg.ValueExists(u"6.0"));  // asks for full access
    // -1 marks a failed query, as distinct from 0 for a key without values; this key does hold
    // one.
    EXPECT_EQ(reg.GetValueCount(), -1);
    EXPECT_FALSE(reg.WriteString(u"6.0", u"changed"));
    EXPECT_FALSE(reg.WriteInt32(u"x", 1));
    EXPECT_FALSE(reg.DeleteValue(u"6.0"));
    // Reading again shows that the refused writes and the refused delete left the value as it was.
    EXPECT_EQ(reg.ReadString(u"6.0", u""), CString(u"C:\\msxml6.dll"));
    EXPECT_FALSE(reg.SetKey(u"CLSID", FALSE, FALSE));
    EXPECT_EQ(reg.m_lLastError, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(reg.SetKey(u"CLSID\\New", TRUE, FALSE));
    EXPECT_FALSE(reg.CreateKey(u"CLSID\\New"));
    EXPECT_FALSE(reg.DeleteKey(u"CLSID\\{2933BF90-7B36-11D2-B20E-00C04F983E60}\\VersionList"));
    EXPECT_TRUE(reg.KeyExists(u"CLSID\\{2933BF90-7B36-11D2-B20E-00C04F983E60}\\VersionList"));
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.CreateKey(u"Software\\QanvisNG"));
    // a missing registration reads as empty
    EXPECT_TRUE(reg.SetKey(u"", FALSE, TRUE));
    EXPECT_EQ(reg.ReadString(u"6.0", u""), CString());
    // KeyExists with another root than the object's
    EXPECT_TRUE(m_reg.KeyExists(u"CLSID", HKEY_CLASSES_ROOT));
}
