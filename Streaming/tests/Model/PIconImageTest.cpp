// Channel logos: the look-up in a logo folder, the remembered misses, the built-in logos and
// their drawing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QtGui/QImage>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CBGLocalResource.h"
#include "CoreTools.h"
#include "PIconImageCache.h"
#include "Resources.h"
#include "StreamingModule.h"

namespace {
namespace fs = std::filesystem;

// Opens protected members of the cache to the tests. The entry count includes the placeholders
// kept for names that were not found, so it is more than the number of loaded pictures.
class CacheAccess : public CPIconImageCache {
public:
    using CPIconImageCache::CPIconImageCache;
    const CString& Path() const { return m_strCachePath; }
    const CString& Extension() const { return m_strExtension; }
    INT_PTR Entries() const { return m_arrImages.GetSize(); }
};

// A fresh folder below the temporary folder, removed with the object.
class LogoFolder {
public:
    LogoFolder()
    {
        // Process id and counter keep folders apart between parallel test processes and between
        // objects in one process. A folder left by an earlier process with the same id is removed
        // first. The logos go one level below the root, so that a test can put files next to the
        // logo folder and still have them cleaned up.
        m_root = fs::temp_directory_path() / ("picon-test-" + std::to_string(getpid()) + "-" + std::to_string(++s_count));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "PIcon");
    }
    ~LogoFolder() { fs::remove_all(m_root); }
    fs::path Dir() const { return m_root / "PIcon"; }
    fs::path Root() const { return m_root; }
    CString Wide() const { return CString(Dir().string().c_str()); }
    // A PNG whose width tells it apart from the other files of a test.
    void Add(const std::string& name, int width, const fs::path& where = {}) const
    {
        QImage image(width, 2, QImage::Format_ARGB32);
        image.fill(qRgb(10, 20, 30));
        // Without a given folder the file goes into the logo folder. The ASSERT needs a function
        // returning void, and a failure leaves just this function, not the calling test.
        ASSERT_TRUE(image.save(QString::fromStdString(((where.empty() ? Dir() : where) / name).string()), "PNG"));
    }
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // look-up reads it.
    void AddJunk(const std::string& name) const { std::ofstream(Dir() / name) << "no picture"; }

private:
    fs::path m_root;
    static inline int s_count = 0;
};

// Gives -1 for a null image, so that a failed look-up shows as a wrong width instead of a crash.
int Width(const CPIconImage* image) { return image ? image->GetImageSize().cx : -1; }
}  // namespace

// A backslash is added where the folder has no closing separator; a backslash or slash already
// there is kept. An empty path stays empty. A folder that does not exist still gets its backslash,
// but the cache is disabled.
TEST(PIconImageCache, FolderAndExtension)
{
    LogoFolder folder;
    const CString dir = folder.Wide();
    struct Case {
        CString given;
        CString expected;
        BOOL enabled;
    };
    const Case cases[] = {
        {dir, dir + u"\\", TRUE},
        {dir + u"\\", dir + u"\\", TRUE},
        {dir + u"/", dir + u"/", TRUE},  // a slash ends a folder here as well
        {u"", u"", FALSE},
        {dir + u"-missing", dir + u"-missing\\", FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.given));
        CacheAccess cache(c.given, u".png");
        EXPECT_EQ(cache.Path(), c.expected);
        EXPECT_EQ(cache.IsCachePathEnabled(), c.enabled);
        EXPECT_EQ(cache.Extension(), CString(u".png"));
    }
    CacheAccess byDefault;
    EXPECT_EQ(byDefault.Path(), CCoreTools::GetAppPath() + u"PIcon\\");
    EXPECT_EQ(byDefault.Extension(), CString(u".png"));
    CacheAccess noExtension(dir, nullptr);
    EXPECT_TRUE(noExtension.Extension().IsEmpty());

    // a cache without its folder answers nothing, whatever appears there later
    CacheAccess missing(dir + u"-later", u".png");
    // Created after the cache, which decided on its folder when it was built. The answer is
    // therefore null and not the unknown logo, although Alpha.png is there by now.
    fs::create_directories(folder.Dir().string() + "-later");
    folder.Add("Alpha.png", 3, folder.Dir().string() + "-later");
    EXPECT_EQ(missing.GetPIconImage(u"Alpha", nullptr), nullptr);
    fs::remove_all(folder.Dir().string() + "-later");
}

// Which file a look-up takes: expected is the width of the file's picture, 0 for the unknown
// logo, -1 for no answer at all.
TEST(PIconImageCache, LookUpTable)
{
    struct Case {
        const char* what;
        // File names with the width of their picture; 0 writes a file that is no picture.
        std::vector<std::pair<std::string, int>> files;
        const char16_t* channel;
        const char16_t* logo;
        int expected;
        // The name asked for, not the file's: "alpha.PNG" is kept as "Alpha". It is the logo name
        // or the channel name, whichever found the file.
        const char16_t* cachedAs;
    };
    // The logo name is tried first, then the channel. A file matches when its name ends in the
    // wanted one, ignoring case, so "TV Alpha.png" serves "Alpha" and "Alphabet.png" does not. An
    // empty name must match nothing, though by that rule it would end every name. In the last row
    // Alpha.png cannot be decoded, and the search goes on to the file of width 9.
    const Case cases[] = {
        {"logo name preferred", {{"Alpha.png", 3}, {"1_0_1_A_B.png", 4}}, u"Alpha", u"1_0_1_A_B", 4, u"1_0_1_A_B"},
        {"channel name when the logo is missing", {{"Alpha.png", 3}}, u"Alpha", u"1_0_1_A_B", 3, u"Alpha"},
        {"no logo name", {{"Alpha.png", 3}}, u"Alpha", nullptr, 3, u"Alpha"},
        {"case ignored", {{"alpha.PNG", 5}}, u"Alpha", nullptr, 5, u"Alpha"},
        {"case ignored, logo name", {{"1_0_1_a_b.Png", 6}}, u"Alpha", u"1_0_1_A_B", 6, u"1_0_1_A_B"},
        {"name ends in the channel", {{"TV Alpha.png", 7}}, u"Alpha", nullptr, 7, u"Alpha"},
        {"other extension", {{"Alpha.jpg", 3}}, u"Alpha", nullptr, 0, nullptr},
        {"channel only inside the name", {{"Alphabet.png", 3}}, u"Alpha", nullptr, 0, nullptr},
        {"missing", {{"Beta.png", 3}}, u"Alpha", u"1_0_1_A_B", 0, nullptr},
        {"dot", {{"Alpha.png", 3}}, u".", nullptr, -1, nullptr},
        {"dot dot", {{"Alpha.png", 3}}, u"..", nullptr, -1, nullptr},
        {"null channel", {{"Alpha.png", 3}}, nullptr, u"Alpha", -1, nullptr},
        // names are text, never patterns or paths
        {"wildcard star", {{"Alpha.png", 3}}, u"*", nullptr, 0, nullptr},
        {"wildcard question mark", {{"Alpha.png", 3}}, u"Alph?", nullptr, 0, nullptr},
        {"empty channel", {{"Alpha.png", 3}}, u"", nullptr, 0, nullptr},
        {"empty logo name", {{"Alpha.png", 3}}, u"Beta", u"", 0, nullptr},
        {"star in a real file name", {{"A*.png", 8}}, u"A*", nullptr, 8, u"A*"},
        {"unreadable file skipped", {{"Alpha.png", 0}, {"TV Alpha.png", 9}}, u"Alpha", nullptr, 9, u"Alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Folder and cache are new for each row, because a remembered hit or miss would otherwise
        // answer for the next one.
        LogoFolder folder;
        for (const auto& [name, width] : c.files) {
            if (width) folder.Add(name, width);
            else folder.AddJunk(name);
        }
        CacheAccess cache(folder.Wide(), u".png");
        ASSERT_TRUE(cache.IsCachePathEnabled());
        CPIconImage* image = cache.GetPIconImage(c.channel, c.logo);
        // Names that get no answer also leave no placeholder, unlike names that were searched for
        // and not found.
        if (c.expected < 0) {
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(cache.Entries(), 0);
            continue;
        }
        ASSERT_NE(image, nullptr);
        if (c.expected == 0) {
            // The unknown logo is one shared object, so comparing the pointer is enough, whether
            // or not its picture has been loaded.
            EXPECT_EQ(image, CPIconImageCache::GetUnknownImage());
            continue;
        }
        EXPECT_EQ(Width(image), c.expected);
        EXPECT_TRUE(image->IsLoaded());
        EXPECT_EQ(CString(image->GetName()), CString(c.cachedAs));
    }
}

// The files named do exist, one beside the logo folder and one in a folder below it. A look-up
// that treated the name as a path would therefore return a picture of width 3 or 4 and not the
// unknown logo. Both separators are tried because the cache accepts both at the end of its folder.
TEST(PIconImageCache, PathsInNamesStayInsideTheFolder)
{
    LogoFolder folder;
    folder.Add("outside.png", 3, folder.Root());
    fs::create_directories(folder.Dir() / "sub");
    folder.Add("Alpha.png", 4, folder.Dir() / "sub");
    CacheAccess cache(folder.Wide(), u".png");
    for (const char16_t* name : {u"../outside", u"..\\outside", u"sub/Alpha", u"sub\\Alpha", u"*/Alpha", u"/outside"}) {
        SCOPED_TRACE(ToUtf8(CString(name)));
        EXPECT_EQ(cache.GetPIconImage(name, nullptr), CPIconImageCache::GetUnknownImage());
        // No file fits the channel "x", so the result depends on the logo name alone.
        EXPECT_EQ(cache.GetPIconImage(u"x", name), CPIconImageCache::GetUnknownImage());
    }
}

TEST(PIconImageCache, FoundLogosAndMissesAreRememberedUntilReset)
{
    LogoFolder folder;
    folder.Add("Alpha.png", 3);
    CacheAccess cache(folder.Wide(), u".png");

    CPIconImage* alpha = cache.GetPIconImage(u"Alpha", nullptr);
    ASSERT_EQ(Width(alpha), 3);
    // With the file gone, a repeated look-up can succeed only from memory, and it must give the
    // same object.
    fs::remove(folder.Dir() / "Alpha.png");
    EXPECT_EQ(cache.GetPIconImage(u"Alpha", nullptr), alpha);  // no new search
    // The remembered names are compared without case. The unknown logo name "other" neither gets
    // in the way of the channel nor adds a placeholder, so the count stays at 1.
    EXPECT_EQ(cache.GetPIconImage(u"ALPHA", u"other"), alpha);
    EXPECT_EQ(cache.Entries(), 1);

    CPIconImage* unknown = CPIconImageCache::GetUnknownImage();
    EXPECT_EQ(cache.GetPIconImage(u"Beta", nullptr), unknown);
    EXPECT_EQ(cache.Entries(), 2);  // the placeholder of Beta
    folder.Add("Beta.png", 5);
    EXPECT_EQ(cache.GetPIconImage(u"Beta", nullptr), unknown);  // the miss is remembered
    EXPECT_EQ(cache.Entries(), 2);

    // Drops hits and misses alike, so both names are searched again: Beta now has a file and Alpha
    // has none. The pointer to the old Alpha image is not used past this line, whereas the unknown
    // logo does not belong to the list and stays valid.
    cache.Reset();
    EXPECT_EQ(cache.Entries(), 0);
    EXPECT_EQ(Width(cache.GetPIconImage(u"Beta", nullptr)), 5);
    EXPECT_EQ(cache.GetPIconImage(u"Alpha", nullptr), unknown);  // its file is gone now
}

TEST(PIconImage, LoadFromFileAndResource)
{
    LogoFolder folder;
    folder.Add("Alpha.png", 3);
    folder.AddJunk("junk.png");
    const CString path = folder.Wide() + u"\\Alpha.png";

    CPIconImage image;
    EXPECT_TRUE(image.IsKindOf(RUNTIME_CLASS(CBitmap)));
    EXPECT_STREQ(image.GetRuntimeClass()->m_lpszClassName, "CPIconImage");
    // The failing calls come before the good one, so the checks after them show that a refused
    // path, name or picture leaves the image unloaded and without a handle.
    EXPECT_FALSE(image.LoadFromFile(nullptr, u"x"));
    EXPECT_FALSE(image.LoadFromFile(path, nullptr));
    EXPECT_FALSE(image.LoadFromFile(folder.Wide() + u"\\junk.png", u"x"));
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_EQ(image.GetSafeHandle(), nullptr);
    ASSERT_TRUE(image.LoadFromFile(path, u"Alpha"));
    EXPECT_TRUE(image.IsLoaded());
    EXPECT_EQ(image.GetImageSize(), CSize(3, 2));
    EXPECT_EQ(CString(image.GetName()), CString(u"Alpha"));
    // A null name is ignored and the old one stays.
    image.SetName(nullptr);
    EXPECT_EQ(CString(image.GetName()), CString(u"Alpha"));

    // resources come from the current resource module
    CPIconImage fromResource;
    {
        // The guard makes the module the current source of resources for this block. Load needs a
        // name as well as an existing picture: 2002 without a name fails, and so does 2999. The
        // loaded image remains usable after the block.
        CBGLocalResource guard(Resources::FindModule("Streaming"));
        EXPECT_FALSE(fromResource.Load(2002, nullptr));
        EXPECT_FALSE(fromResource.Load(2999, u"none"));
        ASSERT_TRUE(fromResource.Load(2002, u"clip"));
    }
    EXPECT_EQ(fromResource.GetImageSize(), CSize(70, 53));
}

TEST(StreamingModule, ResourceStringAndLogos)
{
    HINSTANCE streaming = Resources::FindModule("Streaming");
    ASSERT_NE(streaming, nullptr);
    const HINSTANCE before = AfxGetResourceHandle();
    for (auto [lang, text] : {std::pair<LANGID, const char16_t*>{1031, u"unbekannt"}, {1033, u"unknown"}}) {
        // Set before the load, because the same string number gives the text of the current UI
        // language.
        SetUILanguageForTesting(lang);
        CString s;
        {
            CBGLocalResource guard(streaming);
            ASSERT_TRUE(s.LoadString(6014));
        }
        EXPECT_EQ(s, CString(text));
        // The guard must have put the former resource module back at the end of its block.
        EXPECT_EQ(AfxGetResourceHandle(), before);
    }
    SetUILanguageForTesting(0);

    // the built-in pictures: 8-bit RGBA, 70 x 53; the unknown logo all opaque white
    for (UINT id : {2001u, 2002u}) {
        const BYTE* data = nullptr;
        size_t size = 0;
        ASSERT_TRUE(Resources::FindImage(streaming, id, data, size));
        QImage image;
        ASSERT_TRUE(image.loadFromData(data, static_cast<int>(size), "PNG"));
        EXPECT_EQ(image.size(), QSize(70, 53));
        EXPECT_TRUE(image.hasAlphaChannel());
        if (id == 2001) {
            // In this format a pixel reads as alpha, red, green, blue, so 0xFFFFFFFF is white at
            // full opacity. Being one colour, this logo leaves nothing to draw once the corner
            // colour is left out, which the drawing test relies on.
            const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < 53; ++y)
                for (int x = 0; x < 70; ++x) ASSERT_EQ(argb.pixel(x, y), 0xFFFFFFFFu) << x << "," << y;
        }
    }
}

// In a process of its own, so that the built-in logos are still unloaded at the first call.
TEST(StreamingModuleDeathTest, InitializeStreamingLoadsTheLogosOnce)
{
    // The threadsafe style starts the test program anew for the child. A plain fork would inherit
    // logos that an earlier test in this process had loaded, and the first checks would fail.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Test macros in the child would not report to the parent, so the outcomes are gathered in one
    // flag and passed on as the exit code. Once the flag is false, the && chain skips the later
    // calls.
    EXPECT_EXIT(
        {
            CPIconImage* unknown = CPIconImageCache::GetUnknownImage();
            CPIconImage* comment = CPIconImageCache::GetCommentImage();
            bool ok = !unknown->IsLoaded() && !comment->IsLoaded() && !unknown->GetSafeHandle() &&
                      unknown->GetImageSize() == CSize(0, 0) && CString(unknown->GetName()).IsEmpty();
            ok = ok && InitializeStreaming() == TRUE;
            const HBITMAP first = unknown->GetSafeHandle();
            ok = ok && unknown->IsLoaded() && comment->IsLoaded() && first;
            ok = ok && unknown->GetImageSize() == CSize(70, 53) && comment->GetImageSize() == CSize(70, 53);
            ok = ok && CString(unknown->GetName()) == u"UNKNOWN_IMAGE" && CString(comment->GetName()) == u"COMMENT_IMAGE";
            ok = ok && InitializeStreaming() == TRUE && unknown->GetSafeHandle() == first;  // not loaded again
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Works whether or not an earlier test has loaded the logos: what counts is that the second call
// keeps the handles of the first. Loading the local images directly once more reports success too.
TEST(StreamingModule, InitializeStreamingTwice)
{
    EXPECT_EQ(InitializeStreaming(), TRUE);
    const HBITMAP unknown = CPIconImageCache::GetUnknownImage()->GetSafeHandle();
    const HBITMAP comment = CPIconImageCache::GetCommentImage()->GetSafeHandle();
    EXPECT_EQ(InitializeStreaming(), TRUE);
    EXPECT_EQ(CPIconImageCache::GetUnknownImage()->GetSafeHandle(), unknown);
    EXPECT_EQ(CPIconImageCache::GetCommentImage()->GetSafeHandle(), comment);
    EXPECT_EQ(CPIconImageCache::LoadLocalImages(), 1);
    TerminateStreaming();
}

// The logos drawn on an offscreen picture: the colour of the top-left pixel is left out.
TEST(PIconImage, DrawImageLeavesTheCornerColourOut)
{
    // The logos have to be loaded first, since an image without a picture draws nothing.
    ASSERT_TRUE(InitializeStreaming());
    const QRgb back = qRgb(200, 30, 40);
    const QRgb clip = qRgb(70, 80, 100);

    // the paper clip stretched to twice its size at (10, 5)
    QImage target(160, 120, QImage::Format_ARGB32);
    target.fill(back);
    {
        // The device context lives in a block of its own, so that drawing on the picture has ended
        // before its pixels are read.
        CDC dc(&target);
        // From 10 to 150 and from 5 to 111 makes 140 x 106, twice the 70 x 53 of the logo.
        CPIconImageCache::GetCommentImage()->DrawImage(&dc, CRect(10, 5, 150, 111), 0);
    }
    int clipPixels = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const QRgb p = target.pixel(x, y);
            // Nothing but these two colours may appear, so stretching must not blend the edges of
            // the clip with the background.
            ASSERT_TRUE(p == back || p == clip) << x << "," << y;
            if (p == clip) {
                ++clipPixels;
                // The right and bottom edges of the rectangle are exclusive: x = 149 may be
                // painted, x = 150 may not.
                ASSERT_TRUE(x >= 10 && x < 150 && y >= 5 && y < 111) << x << "," << y;
            }
        }
    // A lower bound, so that a drawing with hardly any pixels does not pass the loop above.
    EXPECT_GT(clipPixels, 400);
    // Positions are given in logo pixels, doubled and shifted by the corner of the rectangle: (35,
    // 14) lands on (80, 33), and (35, 26) below on (80, 57).
    EXPECT_EQ(target.pixel(10 + 2 * 35, 5 + 2 * 14), clip);  // the outer loop's top
    EXPECT_EQ(target.pixel(10 + 2 * 35, 5 + 2 * 26), back);  // inside the inner loop
    EXPECT_EQ(target.pixel(10, 5), back);                    // the corner

    // the unknown logo is all white, the corner colour: nothing is drawn
    QImage blank(70, 53, QImage::Format_ARGB32);
    blank.fill(back);
    {
        CDC dc(&blank);
        CPIconImageCache::GetUnknownImage()->DrawImage(&dc, CRect(0, 0, 70, 53), 0);
        CPIconImage empty;
        empty.DrawImage(&dc, CRect(0, 0, 70, 53), 0);  // no picture: nothing, no failure
    }
    // Covers both calls: the white logo and the empty image must leave the background untouched at
    // every pixel.
    for (int y = 0; y < 53; ++y)
        for (int x = 0; x < 70; ++x) ASSERT_EQ(blank.pixel(x, y), back) << x << "," << y;
}
