/*
 * Loads small PNG resources of the test module as bitmaps and checks how CBGCoreTools measures,
 * draws and loads them. Drawing goes through a CDC opened on a QImage, so the result can be
 * compared pixel by pixel with a known background; the CDC is closed, by scope or DeleteDC, before
 * the pixels are read. Loading takes place under a CBGLocalResource guard, because the loader gets
 * a null module and then depends on the current one. The tests own the bitmaps they load and free
 * them with DeleteObject.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <optional>

#include "CBGCoreTools.h"
#include "CBGLocalResource.h"
#include "GdiBitmap.h"
#include "Resources.h"

HINSTANCE FenestroTestModuleHandle();

namespace {
constexpr COLORREF kWhite = RGB(255, 255, 255);
// Differs from the image colours and from black, so a pixel that was left out cannot be mistaken
// for one that was drawn.
constexpr QRgb kBack = 0xFF404040u;
const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255), kWhiteRgb = qRgb(255, 255, 255);

// Loads test image `id` the way the library's users load their own: under a guard for the module.
HBITMAP LoadTestImage(UINT id)
{
    // The guard ends with this function, but the bitmap stays valid and belongs to the caller.
    CBGLocalResource guard(FenestroTestModuleHandle());
    return LoadPngBitmapResource(nullptr, id);
}

QImage Background(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(kBack);
    return img;
}

bool Untouched(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != kBack) return false;
    return true;
}
}  // namespace

TEST(CBGCoreTools, GetBitmapSize)
{
    HBITMAP white = LoadTestImage(2001);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(CBGCoreTools::GetBitmapSize(white), CSize(70, 53));
    HBITMAP quad = LoadTestImage(2003);
    EXPECT_EQ(CBGCoreTools::GetBitmapSize(quad), CSize(3, 2));
    EXPECT_EQ(CBGCoreTools::GetBitmapSize(nullptr), CSize(0, 0));
    DeleteObject(white);
    EXPECT_EQ(CBGCoreTools::GetBitmapSize(white), CSize(0, 0));  // no longer readable
    DeleteObject(quad);
}

// quad.png is red green white / blue white red; it is stretched to twice its size at (1, 1) of an
// 8 x 6 background, so each source pixel becomes a 2 x 2 block.
TEST(CBGCoreTools, DrawBitmapStretchedWithAndWithoutTransparency)
{
    HBITMAP quad = LoadTestImage(2003);
    ASSERT_NE(quad, nullptr);
    const QRgb source[2][3] = {{kRed, kGreen, kWhiteRgb}, {kBlue, kWhiteRgb, kRed}};
    struct Case {
        const char* name;
        BOOL transparent;
        // When set together with transparent, the key is the bitmap's top left pixel and colour is
        // ignored.
        BOOL topLeftKey;
        COLORREF colour;
        // The source colour expected to be missing, where the background must show through; empty
        // when the whole image is drawn.
        std::optional<QRgb> leftOut;
    };
    // The corner pixel source[0][0] is red, so the corner case must drop the red blocks and still
    // draw the white ones, although white is the colour passed.
    const Case cases[] = {
        {"opaque", FALSE, FALSE, kWhite, std::nullopt},
        {"opaque, flags for the key ignored", FALSE, TRUE, kWhite, std::nullopt},
        {"transparent white", TRUE, FALSE, kWhite, kWhiteRgb},
        {"transparent green", TRUE, FALSE, RGB(0, 255, 0), kGreen},
        {"corner colour wins over white", TRUE, TRUE, kWhite, kRed},
        {"transparent colour absent", TRUE, FALSE, RGB(1, 2, 3), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage target = Background(8, 6);
        {
            // The inner block destroys the CDC before the target is read below.
            CDC dc(&target);
            CBGCoreTools::DrawBitmap(&dc, quad, CSize(3, 2), CRect(1, 1, 7, 5), c.transparent, c.topLeftKey, c.colour);
        }
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                QRgb expected = kBack;
                if (x >= 1 && x < 7 && y >= 1 && y < 5) {
                    // Undoes the offset of 1 and the doubling: target pixel (4, 3) gives row (3 -
                    // 1) / 2 = 1 and column (4 - 1) / 2 = 1, the white in the middle of the second
                    // row.
                    const QRgb s = source[(y - 1) / 2][(x - 1) / 2];
                    // An empty optional compares unequal to any colour, so the cases without a key
                    // expect the full image.
                    if (s != c.leftOut) expected = s;
                }
                EXPECT_EQ(target.pixel(x, y), expected);
            }
    }
    DeleteObject(quad);
}

TEST(CBGCoreTools, DrawBitmapHonoursTheSourceSize)
{
    HBITMAP quad = LoadTestImage(2003);
    QImage target = Background(4, 4);
    {
        CDC dc(&target);
        // The bitmap is 3 x 2, but a source size of 1 x 1 limits the copy to its red corner, which
        // fills the 2 x 2 target. Using the whole bitmap would bring in the other colours.
        CBGCoreTools::DrawBitmap(&dc, quad, CSize(1, 1), CRect(0, 0, 2, 2), FALSE, FALSE, kWhite);
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(target.pixel(x, y), x < 2 && y < 2 ? kRed : kBack) << x << "," << y;
    DeleteObject(quad);
}

// A logo on a transparent background: its transparent pixels read as black, whatever colour the
// file stored in them, so the corner key leaves them all out.
TEST(CBGCoreTools, TransparentCornerOfAnAlphaImage)
{
    HBITMAP logo = LoadTestImage(2002);
    ASSERT_NE(logo, nullptr);
    QImage target = Background(3, 1);
    {
        CDC dc(&target);
        // The corner key turns out black here, so the white passed as colour must not matter and
        // only the green pixel arrives.
        CBGCoreTools::DrawBitmap(&dc, logo, CBGCoreTools::GetBitmapSize(logo), CRect(0, 0, 3, 1), TRUE, TRUE, kWhite);
    }
    EXPECT_EQ(target.pixel(0, 0), kBack);
    EXPECT_EQ(target.pixel(1, 0), kBack);
    EXPECT_EQ(target.pixel(2, 0), kGreen);
    {
        CDC dc(&target);
        // Draws over the result of the first pass: pixel 0 was still background and has to turn
        // black now.
        CBGCoreTools::DrawBitmap(&dc, logo, CSize(3, 1), CRect(0, 0, 3, 1), FALSE, FALSE, kWhite);
    }
    EXPECT_EQ(target.pixel(0, 0), qRgb(0, 0, 0));  // copied without transparency: black, as on screen
    EXPECT_EQ(target.pixel(2, 0), kGreen);
    DeleteObject(logo);
}

TEST(CBGCoreTools, DrawBitmapDrawsNothing)
{
    HBITMAP white = LoadTestImage(2001);
    ASSERT_NE(white, nullptr);
    // One check at the end covers the calls below, since each of them must leave this background
    // as it is.
    QImage target = Background(70, 53);
    CDC dc(&target);
    // The "unknown" logo: all white, so with its corner as key it draws as nothing.
    CBGCoreTools::DrawBitmap(&dc, white, CSize(70, 53), CRect(0, 0, 70, 53), TRUE, TRUE, kWhite);
    CBGCoreTools::DrawBitmap(nullptr, white, CSize(70, 53), CRect(0, 0, 70, 53), FALSE, FALSE, kWhite);
    CBGCoreTools::DrawBitmap(&dc, nullptr, CSize(70, 53), CRect(0, 0, 70, 53), FALSE, FALSE, kWhite);
    // Left and right are both 5, so the target is 0 wide though 4 high.
    CBGCoreTools::DrawBitmap(&dc, white, CSize(70, 53), CRect(5, 5, 5, 9), TRUE, TRUE, kWhite);  // empty target
    // The key matches no pixel of the white image, so it is the empty source size that has to stop
    // the drawing.
    CBGCoreTools::DrawBitmap(&dc, white, CSize(0, 0), CRect(0, 0, 70, 53), TRUE, FALSE, RGB(1, 2, 3));
    HBITMAP stale = LoadTestImage(2003);
    DeleteObject(stale);
    // A deleted handle is tried with and without a key, and neither way may draw.
    CBGCoreTools::DrawBitmap(&dc, stale, CSize(3, 2), CRect(0, 0, 6, 4), TRUE, FALSE, kWhite);
    CBGCoreTools::DrawBitmap(&dc, stale, CSize(3, 2), CRect(0, 0, 6, 4), FALSE, FALSE, kWhite);
    // Releases the target before it is read, and before the bitmap is deleted.
    dc.DeleteDC();
    EXPECT_TRUE(Untouched(target));
    EXPECT_TRUE(DeleteObject(white));  // the drawing left it selected nowhere
}

TEST(CBGCoreTools, LoadBitmapByIdOrByName)
{
    const struct {
        const char* what;
        // May hold an id packed into the pointer by MAKEINTRESOURCE instead of text, so it must
        // not be printed; `what` labels the case.
        LPCTSTR name;
        CSize size;  // (0, 0): nothing loaded
    } cases[] = {
        {"id", MAKEINTRESOURCE(2003), CSize(3, 2)},
        {"name", u"QUAD", CSize(3, 2)},
        {"name in another case", u"Quad", CSize(3, 2)},
        {"#id", u"#2001", CSize(70, 53)},
        {"unknown name", u"QUADS", CSize(0, 0)},
        {"empty name", u"", CSize(0, 0)},
        {"# alone", u"#", CSize(0, 0)},
        {"#id with a letter", u"#2003x", CSize(0, 0)},
        {"id 0", MAKEINTRESOURCE(0), CSize(0, 0)},
    };
    CBGLocalResource guard(FenestroTestModuleHandle());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HBITMAP h = CBGCoreTools::LoadBitmapW(c.name);
        // A null bitmap measures (0, 0), so one comparison serves both the loaded and the refused
        // names.
        EXPECT_EQ(CBGCoreTools::GetBitmapSize(h), c.size);
        if (h) DeleteObject(h);
    }
}
