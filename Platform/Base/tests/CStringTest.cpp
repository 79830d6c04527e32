/*
 * Checks the wide CString, the narrow CStringA and the text conversion beneath them: printf-style
 * formatting, code pages, editing and searching, and comparison without regard to case. Most tests
 * walk a table whose rows are independent, so a case can be added without touching the others.
 * Expected texts are often UTF-8 literals, and U8 brings a CString into that form for the
 * comparison and for readable failure messages.
 */
#include <gtest/gtest.h>

#include "CString.h"
#include "Convert.h"
#include "Exceptions.h"

static std::string U8(const CString& s) { return ToUtf8(s); }

TEST(CString, FormatTable)
{
    struct Row {
        const char* expected;
        CString got;
    };
    CString wide(u"Wörter");
    CStringA narrow("schmal");
    auto f = [](const char16_t* fmt, auto... a) {
        CString s;
        s.Format(fmt, a...);
        return s;
    };
    // %s means the width of the format string itself and %S the other one; %ls and %hs name the
    // width outright. In "%6.3s" the precision cuts to three characters first and the width then
    // pads to six. A null string prints "(null)", and "%_%", which is no known conversion, is kept
    // as it is.
    const Row rows[] = {
        {"[Wörter]", f(u"[%s]", wide)},
        {"[Wörter]", f(u"[%ls]", (LPCTSTR)wide)},
        {"[schmal]", f(u"[%S]", narrow)},
        {"[schmal]", f(u"[%hs]", "schmal")},
        {"[   Wör]", f(u"[%6.3s]", wide)},
        {"[Wör   ]", f(u"[%-6.3s]", wide)},
        {"[(null)]", f(u"[%s]", (LPCTSTR) nullptr)},
        {"-42 4294967254 2a 2A", f(u"%d %u %x %X", -42, -42, 42, 42)},
        {"9000000000 -9000000000", f(u"%I64d %lld", 9000000000LL, -9000000000LL)},
        {"1410065408", f(u"%d", 10000000000LL)},  // %d reads 32 bits, as on Windows
        {"-1", f(u"%ld", 0xFFFFFFFFu)},          // long is 32-bit
        {"0005|   5|5   |+5", f(u"%04d|%4d|%-4d|%+d", 5, 5, 5, 5)},
        {"3.142 3.14159 1e+10 2.5", f(u"%.3f %g %g %g", 3.14159265, 3.14159, 1e10, 2.5)},
        {"x ä %", f(u"%c %c %%", u'x', u'ä')},
        {"ABC_007.", f(u"%S_%03d.", "ABC", 7)},
        {"%_%", f(u"%_%")},
        {"*  7*", f(u"*%*d*", 3, 7)},
        {"ffffffffffffffff", f(u"%I64x", -1LL)},
    };
    for (const Row& r : rows) EXPECT_EQ(U8(r.got), r.expected);

    CStringA a;
    // In a narrow format the roles swap: %s takes the narrow string and %S the wide one.
    a.Format("%s|%S|%ls|%d", "n", wide, u"w", 3);
    EXPECT_STREQ(a, "n|Wörter|w|3");
    a.AppendFormat("+%c", 'z');
    EXPECT_STREQ(a, "n|Wörter|w|3+z");
    // The short forms cut the argument: 70000 - 65536 = 4464 for 16 bits, 300 - 256 = 44 for 8
    // bits.
    a.Format("%I64u %hd %hhu", 18446744073709551615ULL, 70000, 300);
    EXPECT_STREQ(a, "18446744073709551615 4464 44");
}

TEST(CString, Conversions)
{
    CString s("Grüße ✓");
    EXPECT_EQ(s.GetLength(), 7);
    CStringA back(s);
    EXPECT_STREQ(back, "Grüße ✓");
    // invalid UTF-8 bytes are kept as Windows-1252
    CString bad("a\xE4\x80z");
    // E4 would open a three-byte UTF-8 sequence, but z cannot continue it. The bytes are then
    // taken singly: E4 becomes ä and 80 the euro sign.
    EXPECT_EQ(U8(bad), "aä€z");

    struct Row {
        UINT cp;
        std::string bytes;
        std::u16string text;
    };
    const Row rows[] = {
        {CP_UTF8, "\xC3\xA4\xF0\x9F\x98\x80", u"ä\U0001F600"},
        {CP_ISO_8859_1, "\xE4\xDF", u"äß"},
        {CP_ISO_8859_9, "\xD0\xDD\xFE\xE4", u"Ğİşä"},
        {CP_WINDOWS_1252, "\x80\x9C\xE4", u"€œä"},
        {CP_UTF7, "Hi Mom -+Jjo--!", u"Hi Mom -☺-!"},
        {CP_UTF7, "A+ImIDkQ.", u"A≢Α."},
        {CP_UTF7, "1 +- 1", u"1 + 1"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(TextConv::Decode(r.bytes.data(), r.bytes.size(), r.cp), r.text) << r.bytes;
        // Only the text is compared after the round trip, not the bytes, since UTF-7 allows more
        // than one spelling of the same text.
        std::u16string round = TextConv::Decode(TextConv::Encode(r.text.data(), r.text.size(), r.cp).c_str(),
                                                TextConv::Encode(r.text.data(), r.text.size(), r.cp).size(), r.cp);
        EXPECT_EQ(round, r.text) << r.bytes;
    }
    char16_t buf[16];
    // With -1 as the length the terminator is converted and counted too, so "ab" gives 3. A null
    // buffer of size 0 only asks for the size needed.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, buf, 16), 3);
    EXPECT_EQ(std::u16string(buf), u"ab");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, buf, 16), 0);
    char nb[16];
    // Two UTF-8 bytes for ä and the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ä", -1, nb, 16, nullptr, nullptr), 3);
    EXPECT_STREQ(nb, "ä");
    EXPECT_STREQ(CT2A(u"Zürich", CP_UTF8), "Zürich");
}

TEST(CString, Operations)
{
    CString s(u"  Hello, World  ");
    s.Trim();
    EXPECT_EQ(s, u"Hello, World");
    EXPECT_EQ(s.Left(5), u"Hello");
    EXPECT_EQ(s.Left(-1), u"");
    EXPECT_EQ(s.Left(100), s);
    EXPECT_EQ(s.Mid(7), u"World");
    EXPECT_EQ(s.Mid(7, 2), u"Wo");
    EXPECT_EQ(s.Mid(50, 2), u"");
    // A negative start counts as 0 and leaves the count alone, so two characters come back and not
    // none.
    EXPECT_EQ(s.Mid(-3, 2), u"He");
    EXPECT_EQ(s.Right(5), u"World");
    EXPECT_EQ(s.Find(u'o'), 4);
    EXPECT_EQ(s.Find(u'o', 5), 8);
    EXPECT_EQ(s.Find(u"World"), 7);
    EXPECT_EQ(s.Find(u"x"), -1);
    EXPECT_EQ(s.Find(u"o", 100), -1);
    EXPECT_EQ(s.ReverseFind(u'o'), 8);
    EXPECT_EQ(s.FindOneOf(u",W"), 5);

    CString r(u"a.b.c");
    // The calls build on each other: "a::b::c" holds four colons, which become four dashes, which
    // Remove then takes out. The empty search text must change nothing and return 0.
    EXPECT_EQ(r.Replace(u".", u"::"), 2);
    EXPECT_EQ(r, u"a::b::c");
    EXPECT_EQ(r.Replace(u"", u"x"), 0);
    EXPECT_EQ(r.Replace(u':', u'-'), 4);
    EXPECT_EQ(r.Remove(u'-'), 4);
    EXPECT_EQ(r, u"abc");
    r.Insert(1, u"XY");
    EXPECT_EQ(r, u"aXYbc");
    r.Delete(1, 2);
    EXPECT_EQ(r, u"abc");

    CString u(u"Straße äöü ABC");
    // The case functions change the string in place, so they work on a copy and u stays as it was.
    // ß stays ß because a character maps to exactly one character and the length is kept.
    EXPECT_EQ(CString(u).MakeUpper(), u"STRAßE ÄÖÜ ABC");
    EXPECT_EQ(CString(u).MakeLower(), u"straße äöü abc");
    EXPECT_EQ(CString(u"ÄBC").CompareNoCase(u"äbc"), 0);
    EXPECT_LT(CString(u"abc").Compare(u"abd"), 0);
    EXPECT_GT(CString(u"abc").Compare(u"ab"), 0);
    EXPECT_LT(CString(u"ab").CompareNoCase(u"ABC"), 0);

    CString t(u"xxHixx");
    EXPECT_EQ(CString(t).Trim(u'x'), u"Hi");
    EXPECT_EQ(CString(t).TrimLeft(u"x"), u"Hixx");
    EXPECT_EQ(CString(u" \t\r\nz\n").TrimRight(), u" \t\r\nz");
}

TEST(CString, TokenizeAndBuffer)
{
    CString s(u";;a;bb;;c;");
    int pos = 0;
    std::vector<std::string> toks;
    // pos must be tested before t is used: -1 says that there was no further token. Runs of
    // separators are skipped, so no empty tokens appear.
    for (CString t = s.Tokenize(u";", pos); pos != -1; t = s.Tokenize(u";", pos)) toks.push_back(U8(t));
    EXPECT_EQ(toks, (std::vector<std::string>{"a", "bb", "c"}));
    pos = 0;
    EXPECT_EQ(CString().Tokenize(u";", pos), u"");
    EXPECT_EQ(pos, -1);

    CString b;
    char16_t* p = b.GetBuffer(10);
    p[0] = u'o';
    p[1] = u'k';
    // ReleaseBuffer without a length looks for the terminator to find the new length, so it has to
    // be written first. With a length, as in the second call below, ReleaseBuffer sets the
    // terminator itself.
    p[2] = 0;
    b.ReleaseBuffer();
    EXPECT_EQ(b, u"ok");
    b.GetBuffer(10)[1] = u'x';
    b.ReleaseBuffer(2);
    EXPECT_EQ(b, u"ox");
    const char16_t* c = b;
    EXPECT_EQ(c[2], 0);

    EXPECT_EQ(CString(u"a") + u"b" + CString(u"c") + u'd', u"abcd");
    bool thrown = false;
    try {
        CString(u"ab").SetAt(5, u'x');
    } catch (CInvalidArgException* e) {
        thrown = true;
        e->Delete();
    }
    EXPECT_TRUE(thrown);
}

TEST(TextConv, CodePageOfAReply)
{
    struct Row {
        const char* contentType;
        std::string body;
        UINT expected;
    };
    // The rows show the order of precedence. A known charset in the header wins, even over a
    // contradicting declaration or body; next comes the XML declaration, even after a UTF-8 byte
    // order mark. Otherwise the body decides: valid UTF-8, or an empty body, gives UTF-8, anything
    // else ISO-8859-1.
    const Row rows[] = {
        {"text/xml; charset=ISO-8859-9", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", CP_ISO_8859_9},
        {"text/xml", "\xEF\xBB\xBF<?xml version='1.0' encoding = 'iso-8859-1'?><a/>", CP_ISO_8859_1},
        {"text/plain; charset=\"utf-8\"", "x\xE4", CP_UTF8},
        {"text/plain; charset=klingon", "gr\xC3\xBC\xC3\x9F", CP_UTF8},
        {"", "gr\xFC\xDF", CP_ISO_8859_1},
        {"text/html", "", CP_UTF8},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TextConv::CodePageOfReply(r.contentType, r.body.data(), r.body.size()), r.expected) << r.contentType;
    EXPECT_EQ(TextConv::XmlDeclaredEncoding("<a/>", 4), "");
    EXPECT_EQ(TextConv::CodePageOfCharset("LATIN5"), CP_ISO_8859_9);
    EXPECT_EQ(TextConv::CodePageOfCharset("ebcdic"), 0u);
}

// CompareNoCase and the registry's names share one case folding. The rows are the characters on
// which the two used to differ, and the neighbours that must keep their order.
TEST(CString, CompareNoCaseUsesThePlatformsOneCaseFolding)
{
    struct Row {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    };
    const Row rows[] = {
        {u"\u03AA", u"\u03CA", true},   // Greek capital / small iota with dialytika
        {u"\u03AB", u"\u03CB", true},   // Greek capital / small upsilon with dialytika
        {u"\u0130", u"i", false},       // dotted capital I is only Turkish i
        {u"\u0131", u"I", false},       // dotless small i is only Turkish I
        {u"\u0130", u"I", false},
        {u"\u0178", u"\u00FF", true},   // Y with diaeresis
        {u"\u0141", u"\u0142", true},   // L with stroke (Latin Extended-A, odd pairs)
        {u"\u0401", u"\u0451", true},   // Cyrillic Io
        {u"\u03A3", u"\u03C2", false},  // final sigma stays apart
        {u"\u00DF", u"SS", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CString(r.a).CompareNoCase(r.b) == 0, r.equal) << std::u16string(r.a).size();
        // Compared in both directions, so that folding only one of the two sides would show.
        EXPECT_EQ(CString(r.b).CompareNoCase(r.a) == 0, r.equal);
        // Looks at the first characters only; in the last row that sets ß against a single S.
        EXPECT_EQ(TextConv::FoldCase(r.a[0]) == TextConv::FoldCase(r.b[0]), r.equal);
    }
    // Letters sort after '_' as in the Windows comparison, whatever their case.
    EXPECT_LT(CString(u"_x").CompareNoCase(u"Ax"), 0);
    // '_' (0x5F) lies between 'Z' (0x5A) and 'a' (0x61), so comparing capital forms by code would
    // put letters before it.
    EXPECT_GT(CString(u"ax").CompareNoCase(u"_x"), 0);
    // Upper and lower case of the Greek letters with dialytika are each other's.
    CString g(u"\u03CA\u03CB");
    g.MakeUpper();
    EXPECT_EQ(g, u"\u03AA\u03AB");
    g.MakeLower();
    EXPECT_EQ(g, u"\u03CA\u03CB");
}
