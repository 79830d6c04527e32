#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Com.h"
#include "CoreComVariant.h"
#include "CoreTools.h"

namespace {
std::vector<BYTE> Pattern(size_t n)
{
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + 1);
    return v;
}

TEST(ParamArray, BuffersRoundTripBehindTheLastElement)
{
    SAFEARRAY* sa = nullptr;
    ASSERT_TRUE(CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(reinterpret_cast<HWND>(uintptr_t(77)))));
    auto a = Pattern(14288);
    ASSERT_TRUE(CCoreTools::AddBufferParamToSafeArray(&sa, a.data(), static_cast<DWORD>(a.size())));
    ASSERT_TRUE(CCoreTools::AddBufferParamToSafeArray(&sa, nullptr, 0));
    EXPECT_EQ(CCoreTools::GetSafeArrayParamCount(sa), 3);
    LONG lower = -1;
    SafeArrayGetLBound(sa, 1, &lower);
    EXPECT_EQ(lower, 0);

    std::vector<BYTE> back(14288);
    ASSERT_TRUE(CCoreTools::GetBufferParamFromSafeArray(&sa, 1, back.data(), 14288, TRUE, TRUE));
    EXPECT_EQ(back, a);
    DWORD size = 1;
    ASSERT_TRUE(CCoreTools::GetBufferParamSizeFromSafeArray(&sa, 2, size));
    EXPECT_EQ(size, 0u);

    VARIANT v;
    ASSERT_TRUE(CCoreTools::GetVariantParamFromSafeArray(&sa, 0, v));
    CCoreComVariant hwnd;
    hwnd.Attach(v);
    HWND h = nullptr;
    ASSERT_TRUE(hwnd.GetHWND(h));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h), 77u);
    CCoreTools::DestroySafeArray(&sa);
    EXPECT_EQ(sa, nullptr);
    CCoreTools::DestroySafeArray(&sa);  // twice is harmless
}

// The buffer rules: with exactSize the element must hold exactly the size asked for, otherwise at
// least that many bytes; a failed read destroys the array only when asked to, and never reads
// past the element.
TEST(ParamArray, BufferReadRules)
{
    struct Case {
        DWORD stored;
        DWORD wanted;
        BOOL exact;
        bool ok;
    } cases[] = {
        {14288, 14288, TRUE, true},  {14287, 14288, TRUE, false}, {14289, 14288, TRUE, false},
        {0, 14288, TRUE, false},     {24, 24, FALSE, true},       {30, 24, FALSE, true},
        {23, 24, FALSE, false},      {0, 0, TRUE, true},
    };
    for (const Case& c : cases) {
        for (BOOL destroy : {FALSE, TRUE}) {
            SCOPED_TRACE(testing::Message() << c.stored << " bytes, " << c.wanted << " wanted, exact " << c.exact
                                            << ", destroy " << destroy);
            SAFEARRAY* sa = nullptr;
            auto data = Pattern(c.stored);
            ASSERT_TRUE(CCoreTools::AddBufferParamToSafeArray(&sa, data.data(), c.stored));
            // A guard region behind the target shows a read that copies more than asked for.
            std::vector<BYTE> target(c.wanted + 16, 0xEE);
            BOOL ok = CCoreTools::GetBufferParamFromSafeArray(&sa, 0, target.data(), c.wanted, c.exact, destroy);
            EXPECT_EQ(ok != FALSE, c.ok);
            for (size_t i = c.wanted; i < target.size(); ++i) ASSERT_EQ(target[i], 0xEE);
            if (c.ok) {
                EXPECT_EQ(std::memcmp(target.data(), data.data(), c.wanted), 0);
                EXPECT_NE(sa, nullptr);
            } else {
                EXPECT_EQ(sa == nullptr, destroy != FALSE);
            }
            CCoreTools::DestroySafeArray(&sa);
        }
    }
}

TEST(ParamArray, WrongArraysAndElementsAreRefused)
{
    BYTE buf[8];
    // no pointer, no array
    EXPECT_FALSE(CCoreTools::GetBufferParamFromSafeArray(nullptr, 0, buf, 8, TRUE, TRUE));
    SAFEARRAY* none = nullptr;
    EXPECT_FALSE(CCoreTools::GetBufferParamFromSafeArray(&none, 0, buf, 8, TRUE, TRUE));

    // an array of another element type, two dimensions, lower bound 1
    SAFEARRAY* ints = SafeArrayCreateVector(VT_I4, 0, 2);
    SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* square = SafeArrayCreate(VT_VARIANT, 2, two);
    SAFEARRAY* fromOne = SafeArrayCreateVector(VT_VARIANT, 1, 2);
    for (SAFEARRAY* wrong : {ints, square, fromOne}) {
        SAFEARRAY* sa = wrong;
        EXPECT_EQ(CCoreTools::GetSafeArrayParamCount(sa), -1);
        EXPECT_FALSE(CCoreTools::AddBufferParamToSafeArray(&sa, buf, 8));
        EXPECT_EQ(sa, wrong);  // appending leaves a foreign array alone
        EXPECT_FALSE(CCoreTools::GetBufferParamFromSafeArray(&sa, 0, buf, 8, FALSE, TRUE));
        EXPECT_EQ(sa, nullptr);  // and a failed read destroyed it
    }

    // an element that is no byte buffer, and one out of range
    SAFEARRAY* sa = nullptr;
    CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(u"text"));
    CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(8)));
    for (LONG index : {0, 1, 2, -1}) {
        EXPECT_FALSE(CCoreTools::GetBufferParamFromSafeArray(&sa, index, buf, 8, FALSE, FALSE));
        EXPECT_NE(sa, nullptr);
    }
    // a byte buffer whose inner array is not of bytes
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = VT_ARRAY | VT_UI1;
    odd.parray = SafeArrayCreateVector(VT_I4, 0, 8);
    CCoreTools::AddVariantParamToSafeArray(&sa, odd);
    VariantClear(&odd);
    EXPECT_FALSE(CCoreTools::GetBufferParamFromSafeArray(&sa, 2, buf, 4, FALSE, FALSE));
    CCoreTools::DestroySafeArray(&sa);

    EXPECT_FALSE(CCoreTools::AddBufferParamToSafeArray(nullptr, buf, 8));
    EXPECT_FALSE(CCoreTools::AddBufferParamToSafeArray(&sa, nullptr, 8));
    EXPECT_EQ(sa, nullptr);
}

TEST(CoreComVariant, Conversions)
{
    int i = 0;
    EXPECT_TRUE(CCoreComVariant(static_cast<SHORT>(-11)).GetInt(i));
    EXPECT_EQ(i, -11);
    EXPECT_TRUE(CCoreComVariant(2.6).GetInt(i));
    EXPECT_EQ(i, 3);
    EXPECT_FALSE(CCoreComVariant(1e12).GetInt(i));
    EXPECT_FALSE(CCoreComVariant(u"12").GetInt(i));
    CString s;
    EXPECT_TRUE(CCoreComVariant(u"Grüße").GetString(s));
    EXPECT_EQ(s, CString(u"Grüße"));
    EXPECT_FALSE(CCoreComVariant(static_cast<LONG>(1)).GetString(s));
    double d = 0;
    EXPECT_TRUE(CCoreComVariant(static_cast<LONG>(5)).GetDouble(d));
    EXPECT_EQ(d, 5.0);
    HWND h = nullptr;
    EXPECT_FALSE(CCoreComVariant(u"7").GetHWND(h));
    EXPECT_FALSE(CCoreComVariant(7.0).GetHWND(h));
    HMENU m = nullptr;
    EXPECT_TRUE(CCoreComVariant(reinterpret_cast<HMENU>(uintptr_t(0x1234))).GetHMENU(m));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m), 0x1234u);

    CCoreComVariant a(u"copy");
    CCoreComVariant b(a);
    EXPECT_NE(a.bstrVal, b.bstrVal);
    VARIANT raw = b.Detach();
    EXPECT_EQ(b.vt, VT_EMPTY);
    VariantClear(&raw);
}

TEST(CoreTools, BuildBrowserConnectionString)
{
    struct Case {
        _WEB_PROTOCOL protocol;
        const char16_t* user;
        const char16_t* password;
        const char16_t* host;
        WORD port;
        const char16_t* url;
    } cases[] = {
        {WEB_PROTOCOL_HTTP, nullptr, nullptr, u"192.168.1.20", 80, u"http://192.168.1.20:80/"},
        {WEB_PROTOCOL_HTTPS, nullptr, u"", u"box", 443, u"https://box:443/"},
        {WEB_PROTOCOL_HTTP, u"root", u"sat4pass", u"10.0.0.2", 8080, u"http://root:sat4pass@10.0.0.2:8080/"},
        {WEB_PROTOCOL_HTTP, nullptr, u"secret", u"10.0.0.2", 0, u"http://:secret@10.0.0.2/"},
        // a password cannot change where the address leads
        {WEB_PROTOCOL_HTTP, u"a@b", u"p/w:x?#", u"box", 80, u"http://a%40b:p%2Fw%3Ax%3F%23@box:80/"},
        {WEB_PROTOCOL_HTTP, nullptr, nullptr, u"evil.example/x", 80, u""},
        {WEB_PROTOCOL_HTTP, nullptr, nullptr, u"a@b", 80, u""},
        {WEB_PROTOCOL_HTTP, nullptr, nullptr, u"", 80, u""},
        {WEB_PROTOCOL_HTTP, nullptr, nullptr, nullptr, 80, u""},
    };
    for (const Case& c : cases) {
        CString url = CCoreTools::BuildBrowserConnectionString(c.protocol, c.user, c.password, c.host, c.port);
        EXPECT_EQ(url, CString(c.url)) << ToUtf8(c.url);
    }
}
}  // namespace
