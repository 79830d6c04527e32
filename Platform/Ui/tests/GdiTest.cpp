/*
 * Checks GDI-style bitmaps, device contexts, blits, rectangles and colours that are backed by Qt
 * images. The picture used by the loading and blit tests is two pixels wide and one high, opaque
 * blue on the left and half-transparent on the right. A handle goes from a create or load call
 * through SelectObject into a memory DC, and can be deleted only while no DC holds it. A dead
 * handle shows itself by a zero from GetObject, a null from BitmapImage and a refused
 * DeleteObject.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>

#include "CDC.h"
#include "CRect.h"
#include "ColorRef.h"
#include "GdiBitmap.h"
#include "HandleReuse.h"
#include "Resources.h"

namespace {
// The empty u"" turns the whole joined literal into UTF-16, since the narrow pieces beside it take
// its prefix. QANVIS_SOURCE_DIR must therefore be a string literal.
const char16_t* const kPairPng = u"" QANVIS_SOURCE_DIR "/Platform/Ui/tests/res/pair.png";

CSize SizeOf(HBITMAP h)
{
    BITMAP bm{};
    if (!GetObject(h, sizeof bm, &bm)) return CSize();
    return CSize(bm.bmWidth, bm.bmHeight);
}

// Forces alpha to 255, so that comparing with qRgb, which is opaque, judges the colour alone.
QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }
}  // namespace

TEST(Gdi, BitmapsFromPngResourceFileAndBytes)
{
    HBITMAP res = LoadPngBitmapResource(nullptr, 10);  // the current module: this program
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(SizeOf(res), CSize(2, 1));
    BITMAP bm{};
    EXPECT_EQ(GetObject(res, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(GetObject(res, sizeof(BITMAP) - 1, &bm), 0);
    // GDI's view: the stored colour bytes, premultiplied, alpha ignored.
    const QImage* img = BitmapImage(res);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(GdiPixel(*img, 0, 0), qRgb(0, 0, 255));
    const QRgb half = GdiPixel(*img, 1, 0);
    // 128 is what a full 255 becomes when multiplied by about half alpha; the tolerance of 1
    // covers rounding.
    EXPECT_NEAR(qRed(half), 128, 1);
    EXPECT_NEAR(qGreen(half), 128, 1);
    EXPECT_EQ(qBlue(half), 0);

    EXPECT_EQ(LoadPngBitmapResource(ThisModuleResourceHandle(), 11), nullptr);
    HBITMAP file = LoadPngBitmapFile(kPairPng);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(SizeOf(file), CSize(2, 1));
    EXPECT_EQ(LoadPngBitmapFile(u"/nonexistent/x.png"), nullptr);
    EXPECT_EQ(LoadPngBitmapFile(u"" QANVIS_SOURCE_DIR "/Platform/Ui/tests/res/README"), nullptr);
    const BYTE junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
    EXPECT_EQ(LoadPngBitmap(junk, sizeof junk), nullptr);
    EXPECT_EQ(LoadPngBitmap(nullptr, 0), nullptr);

    EXPECT_TRUE(DeleteObject(res));
    EXPECT_FALSE(DeleteObject(res));  // stale handles are refused, not followed
    EXPECT_EQ(GetObject(res, sizeof bm, &bm), 0);
    EXPECT_EQ(BitmapImage(res), nullptr);
    EXPECT_TRUE(DeleteObject(file));
    int notGdi = 0;
    EXPECT_FALSE(DeleteObject(&notGdi));
}

TEST(Gdi, SelectedBitmapIsNotDeleted)
{
    HBITMAP a = CreateCompatibleBitmap(nullptr, 3, 2);
    HBITMAP b = CreateCompatibleBitmap(nullptr, 1, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 5), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 5, -1), nullptr);
    {
        CDC dc;
        EXPECT_EQ(dc.SelectObject(a), nullptr);  // not a memory DC
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        EXPECT_EQ(dc.GetPixel(0, 0), CLR_INVALID);  // nothing selected
        // Null here means that no bitmap was selected before, while the null above was a refusal.
        // The return value cannot tell the two apart, so the refused DeleteObject on the next line
        // is what proves that the DC holds the bitmap.
        EXPECT_EQ(dc.SelectObject(a), nullptr);
        EXPECT_FALSE(DeleteObject(a));
        EXPECT_EQ(dc.SelectObject(b), a);
        EXPECT_TRUE(DeleteObject(a));
        EXPECT_EQ(dc.GetPixel(0, 0), RGB(0, 0, 0));
        EXPECT_EQ(dc.GetPixel(1, 0), CLR_INVALID);
    }
    EXPECT_TRUE(DeleteObject(b));  // the DC let it go when it was destroyed
}

TEST(Gdi, StretchAndTransparentBlit)
{
    HBITMAP pair = LoadPngBitmapFile(kPairPng);
    ASSERT_NE(pair, nullptr);
    CDC src;
    src.CreateCompatibleDC(nullptr);
    src.SelectObject(pair);

    QImage target(6, 3, QImage::Format_ARGB32);
    target.fill(qRgb(10, 20, 30));
    {
        CDC dc(&target);
        // Doubles the two source pixels both ways and puts them at (1, 1): columns 1 and 2 become
        // blue, 3 and 4 the half tone, and row 0 and columns 0 and 5 keep the fill.
        EXPECT_TRUE(dc.StretchBlt(1, 1, 4, 2, &src, 0, 0, 2, 1, SRCCOPY));
        // These three calls must fail without drawing: the pixel check runs after them and still
        // expects the first call's picture.
        EXPECT_FALSE(dc.StretchBlt(1, 1, 4, 2, &src, 0, 0, 2, 1, 0x00EE0086u /* SRCPAINT */));
        EXPECT_FALSE(dc.StretchBlt(1, 1, 0, 2, &src, 0, 0, 2, 1, SRCCOPY));
        EXPECT_FALSE(dc.StretchBlt(1, 1, 4, 2, nullptr, 0, 0, 2, 1, SRCCOPY));
    }
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (y == 0 || x == 0 || x == 5) EXPECT_EQ(At(target, x, y), qRgb(10, 20, 30));
            else if (x < 3) EXPECT_EQ(At(target, x, y), qRgb(0, 0, 255));
            else EXPECT_NEAR(qRed(At(target, x, y)), 128, 1);  // drawn opaque, as GDI copies it
        }

    target.fill(qRgb(10, 20, 30));
    {
        CDC dc(&target);
        EXPECT_TRUE(dc.TransparentBlt(0, 0, 2, 1, &src, 0, 0, 2, 1, RGB(0, 0, 255)));
        EXPECT_EQ(dc.GetPixel(0, 0), RGB(10, 20, 30));  // the key colour was left out
        EXPECT_EQ(dc.GetPixel(6, 0), CLR_INVALID);
    }
    EXPECT_NEAR(qRed(At(target, 1, 0)), 128, 1);

    // A memory DC drawn on and read back.
    HBITMAP canvas = CreateCompatibleBitmap(nullptr, 2, 2);
    CDC mem;
    mem.CreateCompatibleDC(nullptr);
    mem.SelectObject(canvas);
    EXPECT_TRUE(mem.StretchBlt(0, 0, 2, 2, &src, 0, 0, 1, 1, SRCCOPY));
    EXPECT_EQ(mem.GetPixel(1, 1), RGB(0, 0, 255));
    // Both DCs go first, because a bitmap still selected in one would be refused by DeleteObject.
    mem.DeleteDC();
    src.DeleteDC();
    EXPECT_TRUE(DeleteObject(canvas));
    EXPECT_TRUE(DeleteObject(pair));
}

TEST(Gdi, GeometryAndColours)
{
    CRect r(CPoint(2, 3), CSize(4, 5));
    EXPECT_EQ(r, CRect(2, 3, 6, 8));
    EXPECT_EQ(r.Width(), 4);
    EXPECT_EQ(r.Height(), 5);
    EXPECT_EQ(r.Size(), CSize(4, 5));
    EXPECT_EQ(r.TopLeft(), CPoint(2, 3));
    EXPECT_TRUE(r.PtInRect(CPoint(2, 3)));
    EXPECT_FALSE(r.PtInRect(CPoint(6, 3)));  // right and bottom lie outside
    CRect n(5, 5, 1, 2);
    EXPECT_TRUE(n.IsRectEmpty());
    n.NormalizeRect();
    EXPECT_EQ(n, CRect(1, 2, 5, 5));
    n.OffsetRect(1, -1);
    EXPECT_EQ(n, CRect(2, 1, 6, 4));
    n.DeflateRect(1, 1);
    EXPECT_EQ(n, CRect(3, 2, 5, 3));
    EXPECT_EQ(CPoint(5, 7) - CPoint(2, 3), CSize(3, 4));

    EXPECT_EQ(QColorFromColorRef(RGB(1, 2, 3)), QColor(1, 2, 3));
    EXPECT_EQ(ColorRefFromQColor(QColor(250, 128, 7)), RGB(250, 128, 7));
    // Three different bytes show up a swapped channel: a COLORREF keeps red in the low byte, here
    // 0x56, while a QRgb keeps blue there.
    EXPECT_EQ(ColorRefFromQRgb(QRgbFromColorRef(0x00123456u)), 0x00123456u);
}

TEST(Gdi, ADeletedObjectsHandleNeverReachesAnObjectMadeLater)
{
    // The helper works on plain numbers, so make and drop convert between handle and id. It
    // returns the id of a deleted bitmap and that of one still alive, and the live one is deleted
    // at the end.
    auto make = [] { return HandleReuse::Id(CreateCompatibleBitmap(nullptr, 2, 1)); };
    auto drop = [](uint32_t id) { DeleteObject(reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(id))); };
    const auto [old, live] = HandleReuse::StaleAndLive(make, drop);
    ASSERT_NE(live, 0u);
    const HBITMAP stale = reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(old));
    const HBITMAP fresh = reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(live));
    ASSERT_NE(fresh, stale);
    BITMAP bm{};
    EXPECT_EQ(GetObject(stale, sizeof bm, &bm), 0);
    EXPECT_EQ(BitmapImage(stale), nullptr);
    EXPECT_FALSE(DeleteObject(stale));
    ASSERT_EQ(GetObject(fresh, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_TRUE(DeleteObject(fresh));
}
