/*
 * Checks how the newest installer package is picked from a server's listing page. A reader
 * callback hands the page text to CUpdateViewer, which takes the names that fit its product,
 * language and extension, compares them with its own installer name and fills a list in page
 * order. The list is not sorted by the look-up, so a caller sorts it with CompareInstallerNames
 * and takes the last entry as the newest. The name rules are tested alone first, then through the
 * viewer with canned pages, and at the end against a real nginx read by CWebAccess.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Convert.h"
#include "InstallerNames.h"
#include "InstallerTestServers.h"
#include "SortableStringArray.h"
#include "UpdateViewer.h"
#include "WebAccess.h"

namespace {
// W turns UTF-8 test text into a CString and N turns it back, so lists and trace lines can be
// compared as plain std::string.
CString W(const std::string& s) { return CString(TextConv::FromUtf8(s).c_str()); }
std::string N(const CString& s) { return TextConv::ToUtf8(s.str()); }

std::vector<std::string> Names(const CStringArray& list)
{
    std::vector<std::string> out;
    for (INT_PTR i = 0; i < list.GetSize(); ++i) out.push_back(N(list[i]));
    return out;
}

// The listing the tests serve: links and link texts of one folder, as a server's index page has
// them, with every kind of name the look-up meets.
const char kListing[] =
    "<html><body><h1>download/</h1>\n"
    "<a href=\"QanvisNG%20HDx86_2.9_de-de.msi\">QanvisNG HDx86_2.9_de-de.msi</a><br>\n"
    "<a href=\"QanvisNG%20HDx86_2.10_de-de.msi\">QanvisNG HDx86_2.10_de-de.msi</a><br>\n"
    "<a href=\"QanvisNG%20HDx86_2.10_de-de.msi\">QanvisNG HDx86_2.10_de-de.msi</a><br>\n"  // twice
    "<a href=\"x\">QanvisNG HDx86_3.0_en-us.msi</a><br>\n"                                 // other language
    "<a href=\"x\">QanvisNG HDx64_3.0_de-de.msi</a><br>\n"                                 // other platform
    "<a href=\"x\">QanvisNG HDx86_0.9_de-de.msi</a><br>\n"                                 // older
    "<a href=\"x\">QanvisNG HDx86_1.0.0_de-de.msi</a><br>\n"                               // the running one
    "<a href=\"x\">QanvisNG HDx86_9.9\" onclick=\"x_de-de.msi</a><br>\n"                   // a quote
    "<a href=\"x\">QanvisNG HDx86_9.9 &amp;&amp; rm_de-de.msi</a><br>\n"                   // a blank and more
    "<a href=\"x\">QanvisNG HDx86_9.9/../../evil_de-de.msi</a><br>\n"                      // a path
    "</body></html>\n";

// The running program here is 1.0.0Final in de-de, so its own name becomes "QanvisNG
// HDx86_1.0.0Final_de-de.msi" and that name is the mark a listed package has to beat. Only page,
// reader and trace differ between the tests that use this helper.
CUpdateViewer Viewer(const std::string& page, CUpdateViewer::PageReader reader,
                     CUpdateViewer::TraceSink trace = nullptr)
{
    CUpdateViewer viewer(W(page), u"QanvisNG HDx86", u"1.0.0Final", u"de-de", u"", u"x86", std::move(reader),
                         std::move(trace));
    // The fixtures name the packages ".msi".
    viewer.SetExtension(u".msi");
    return viewer;
}
}  // namespace

// Each word is taken out in one pass and the result is not searched again. "2.0 build 7_xmas
// release" loses its words, the blanks and the "_", which joins "2.0" and "7" to "2.07".
TEST(UpdateNames, NormalizeRemovesTheWordsInOrder)
{
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"1.0.0final", u"1.0.0"},
        {u"2.0 build 7_xmas release", u"2.07"},
        {u"Final_Build", u"FinalBuild"},  // case-sensitive: callers lower-case first
        {u"bufinalild", u"build"},        // "build" goes before "final", so the one "final" leaves stays
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeInstallerName(c.in).str(), c.out) << TextConv::ToUtf8(c.in);
}

// Both names are normalised without regard to case, then compared piece by piece. "3.10" beats
// "3.9" because 10 is greater than 9, where a plain text comparison would put "1" before "9".
// "2.10" beats "2.9.9" at the second number, so the extra part is not reached.
TEST(UpdateNames, CompareTakesDigitRunsAsNumbers)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int expected;
    } cases[] = {
        {u"QanvisNG HDx86_3.10_de-de.msi", u"QanvisNG HDx86_3.9_de-de.msi", 1},
        {u"QanvisNG HDx86_2.10_de-de.msi", u"QanvisNG HDx86_2.9.9_de-de.msi", 1},
        {u"QanvisNG HDx86_1.0.0Final_de-de.msi", u"QanvisNG HDx86_1.0.0_de-de.msi", 0},
        {u"QanvisNG HDx86_1.0.0Final_de-de.msi", u"QanvisNG HDx86_1.0.1_de-de.msi", -1},
        {u"QanvisNG HDx86_1.0.0Final_de-de.msi", u"QANVISNG HDX86_0.9_DE-DE.MSI", 1},
        {u"QanvisNG HDx86_2.0 Build 5_de-de.msi", u"QanvisNG HDx86_2.05_de-de.msi", 0},  // "2.05" both ways
        {u"QanvisNG HDx86_2.01_de-de.msi", u"QanvisNG HDx86_2.1_de-de.msi", -1},         // same value: text decides
        {u"2.0", u"2.0a", -1},                                                           // ends first
        {u"2.0b", u"2.0a", 1},
        {u"99999999999999999999999", u"100000000000000000000000", -1},  // beyond any integer type
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareInstallerNames(CString(c.a), CString(c.b)), c.expected) << TextConv::ToUtf8(c.a);
        // The swapped call must give the opposite sign, and 0 must stay 0, because a sort relies
        // on the order being the same from both sides.
        EXPECT_EQ(CompareInstallerNames(CString(c.b), CString(c.a)), -c.expected) << TextConv::ToUtf8(c.a);
    }
}

TEST(UpdateNames, SortingPutsTheNewestLast)
{
    CSortableStringArray names;
    for (const char16_t* n :
         {u"QanvisNG HDx86_2.10_de-de.msi", u"QanvisNG HDx86_2.9_de-de.msi", u"QanvisNG HDx86_10.0_de-de.msi",
          u"QanvisNG HDx86_2.10 Release_de-de.msi", u"QanvisNG HDx86_3.0 Build_de-de.msi"})
        names.Add(CString(n));
    // CompareInstallerNames also has an overload that takes the strings themselves; the cast picks
    // the one over element pointers.
    names.Sort(static_cast<int (*)(const CString*, const CString*)>(CompareInstallerNames));
    EXPECT_EQ(N(names[0]), "QanvisNG HDx86_2.9_de-de.msi");
    // "2.10" and "2.10 Release" normalise to the same name, so their order at 1 and 2 is open and
    // only the places 0, 3 and 4 are checked.
    EXPECT_EQ(N(names[3]), "QanvisNG HDx86_3.0 Build_de-de.msi");
    EXPECT_EQ(N(names[4]), "QanvisNG HDx86_10.0_de-de.msi");

    CSortableStringArray words;
    words.Add(CString(u"QanvisNG HD_2.1.0.4_de-de_x86.msi"));
    words.Add(CString(u"QanvisNG HD_2.1.0.5 Release_de-de_x86.msi"));
    words.Add(CString(u"QanvisNG HD_2.0.9.1 Build_de-de_x86.msi"));
    words.Sort(static_cast<int (*)(const CString*, const CString*)>(CompareInstallerNames));
    EXPECT_EQ(N(words[0]), "QanvisNG HD_2.0.9.1 Build_de-de_x86.msi");
    EXPECT_EQ(N(words[2]), "QanvisNG HD_2.1.0.5 Release_de-de_x86.msi");  // newest last
    // Reversed over element pointers.
    words.Sort([](const CString* a, const CString* b) { return -CompareInstallerNames(*a, *b); });
    // The negated result turns the order round, so the newest now stands first.
    EXPECT_EQ(N(words[0]), "QanvisNG HD_2.1.0.5 Release_de-de_x86.msi");
}

// A name is product, "_", version, "_", language and extension, with nothing before or after. The
// version part must not be empty, begin or end with a blank or "_", or hold quotes, slashes, "<"
// or a line break; a blank inside it is fine. A quote matters because the name is later put
// between quotes on the Installer's command line.
TEST(UpdateNames, OnlyWellFormedNamesAreTaken)
{
    struct Case {
        const char16_t* candidate;
        BOOL ok;
    } cases[] = {
        {u"QanvisNG HDx86_2.10_de-de.msi", TRUE},   {u"QanvisNG HDx86_2.1.0Final_de-de.msi", TRUE},
        {u"QanvisNG HDx86_2.10_en-us.msi", FALSE},  {u"QanvisNG HDx86__de-de.msi", FALSE},
        {u"QanvisNG HDx86_2.1\"_de-de.msi", FALSE}, {u"QanvisNG HDx86_2.1'_de-de.msi", FALSE},
        {u"QanvisNG HDx86_2.1 x_de-de.msi", TRUE},  {u"QanvisNG HDx86_9.9 final_de-de.msi", TRUE},
        {u"QanvisNG HDx86_ 2.1_de-de.msi", FALSE},  {u"QanvisNG HDx86_2.1 _de-de.msi", FALSE},
        {u"QanvisNG HDx86_ _de-de.msi", FALSE},     {u"QanvisNG HDx86_2/1_de-de.msi", FALSE},
        {u"QanvisNG HDx86_2\\1_de-de.msi", FALSE},  {u"QanvisNG HDx86_2<1_de-de.msi", FALSE},
        {u"QanvisNG HDx86_2.1\n_de-de.msi", FALSE}, {u"QanvisNG HDx86_2.1_de-de.msi.msi", FALSE},
        {u"QanvisNG HDx862.1_de-de.msi", FALSE},
        // "_" inside the version is removed by the normalisation: such names are packages too.
        {u"QanvisNG HDx86_9.9_build 2_de-de.msi", TRUE}, {u"QanvisNG HDx86_9.9__de-de.msi", FALSE},
        {u"QanvisNG HDx86__9.9_de-de.msi", FALSE},        {u"QanvisNG HDx86_9.9_en-us_de-de.msi", FALSE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWellFormedInstallerName(c.candidate, u"QanvisNG HDx86", u"de-de", u".msi"), c.ok)
            << TextConv::ToUtf8(c.candidate);
    }
    // The program passes its tag with a leading "_".
    EXPECT_TRUE(IsWellFormedInstallerName(u"QanvisNG HDx86_2.10_de-de.msi", u"QanvisNG HDx86", u"_de-de", u".msi"));
}

TEST(UpdateViewer, TakesNewerNamesOfTheLanguageAndPlatformInPageOrder)
{
    std::vector<std::string> traced;
    CUpdateViewer viewer = Viewer(
        "http://server/",
        [](const CString& address, CString& text) {
            EXPECT_EQ(address.str(), u"http://server/");
            text = W(kListing);
            return 1;
        },
        [&](const CString& line) { traced.push_back(N(line)); });
    EXPECT_EQ(N(viewer.GetOwnInstallerName()), "QanvisNG HDx86_1.0.0Final_de-de.msi");
    CSortableStringArray list;
    // An entry from before must be gone afterwards: the look-up replaces the list and does not add
    // to it.
    list.Add(u"left over");
    ASSERT_TRUE(viewer.LookForUpdates(list));
    // The package linked twice is in the list twice; duplicates are neither dropped nor moved.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"QanvisNG HDx86_2.9_de-de.msi", "QanvisNG HDx86_2.10_de-de.msi",
                                                     "QanvisNG HDx86_2.10_de-de.msi"}));
    list.Sort(static_cast<int (*)(const CString*, const CString*)>(CompareInstallerNames));
    EXPECT_EQ(N(list[list.GetSize() - 1]), "QanvisNG HDx86_2.10_de-de.msi");
    EXPECT_EQ(std::count(traced.begin(), traced.end(),
                         "CUpdateViewer::LookForUpdates: Adding Filename='QanvisNG HDx86_2.10_de-de.msi' to list"),
              2);
    // A name that is too old is still traced when it is compared, with the own name beside it, so
    // the trace shows why it was not added.
    EXPECT_EQ(
        std::count(traced.begin(), traced.end(),
                   "CUpdateViewer::LookForUpdates: Compare Filename='QanvisNG HDx86_0.9_de-de.msi' with CurrentVersion "
                   "='QanvisNG HDx86_1.0.0Final_de-de.msi'"),
        1);
}

// The 404 case hands over the full listing together with the failed result: the result decides,
// and the newer names in the text are ignored. With an empty own version nothing is offered
// either, although the page holds newer packages.
TEST(UpdateViewer, NothingNewerOrNoPageGivesFalseAndAnEmptyList)
{
    struct Case {
        const char* what;
        const char* page;
        int result;
        const char16_t* version;
    } cases[] = {
        {"only older", "QanvisNG HDx86_0.9_de-de.msi QanvisNG HDx86_1.0.0_de-de.msi", 1, u"1.0.0Final"},
        {"page not read", kListing, 404, u"1.0.0Final"},
        {"name without extension", "QanvisNG HDx86_2.0_de-de.ms", 1, u"1.0.0Final"},
        {"no version", kListing, 1, u""},
    };
    for (const auto& c : cases) {
        // Built directly and not through Viewer, because the version changes from case to case.
        CUpdateViewer viewer(u"http://server/", u"QanvisNG HDx86", c.version, u"de-de", u"", u"x86",
                             [&](const CString&, CString& text) {
                                 text = W(c.page);
                                 return c.result;
                             });
        viewer.SetExtension(u".msi");
        CStringArray list;
        list.Add(u"left over");
        EXPECT_FALSE(viewer.LookForUpdates(list)) << c.what;
        // FALSE also empties the list, so a caller cannot mistake an old entry for an update.
        EXPECT_EQ(list.GetSize(), 0) << c.what;
    }
}

TEST(UpdateViewer, TheExtensionIsTheBuildsAndTheProgramsLineIsExact)
{
    // No page is looked up in this test, so a null reader is enough. SetExtension is not called,
    // which leaves the extension the build sets.
    CUpdateViewer viewer(u"http://server/", u"QanvisNG HDx86", u"1.0.0Final", u"en-us", u"", u"x86", nullptr);
    EXPECT_EQ(viewer.GetExtension().str(), PackageExtension().str());
    EXPECT_EQ(N(viewer.GetOwnInstallerName()),
              std::string("QanvisNG HDx86_1.0.0Final_en-us") + QANVIS_PACKAGE_EXTENSION);
    // The comparison covers the blanks too: one in front, two before /increment and one at the
    // end. The name appears twice, for the download and for the counter, quoted both times because
    // it holds a blank.
    EXPECT_EQ(N(InstallerUpdateCommandLine(u"QanvisNG HDx86_2.10_de-de.deb")),
              " /download \"QanvisNG HDx86_2.10_de-de.deb\" /createrestorepoint /uninstall  /increment "
              "\"QanvisNG HDx86_2.10_de-de.deb\" /commitrestorepoint /install ");
}

TEST(UpdateViewer, ReadsTheListingFromTheServer)
{
    NginxServer nginx;
    ASSERT_TRUE(nginx.Running());
    WriteFile(nginx.Root() + "/index.html", kListing);
    // The reader passes on what CWebAccess::Get returns: 1 for a page that was read, anything else
    // for a failure, which is just what LookForUpdates expects of it.
    CUpdateViewer viewer = Viewer(nginx.Base(), [](const CString& address, CString& text) {
        CWebAccess web;
        return web.Get(address, text);
    });
    CSortableStringArray list;
    ASSERT_TRUE(viewer.LookForUpdates(list));
    // 2.9 once and 2.10 twice, as with the canned page.
    EXPECT_EQ(list.GetSize(), 3);
    // The listing was read with POST.
    EXPECT_NE(nginx.AccessLogWith("POST / HTTP/1.1 200").find("POST / HTTP/1.1 200"), std::string::npos);

    // A server that is gone: FALSE.
    CUpdateViewer gone =
        Viewer("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/", [](const CString& a, CString& t) {
            CWebAccess web;
            return web.Get(a, t);
        });
    // The failed connection comes back from the reader as a result other than 1, so the viewer
    // reports no update and no separate error.
    EXPECT_FALSE(gone.LookForUpdates(list));
}
