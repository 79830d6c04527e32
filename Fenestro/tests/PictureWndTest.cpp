/*
 * Drives CBGPictureWnd once inside a host window and once as a bare object without a window. The
 * first test stretches a bitmap over the window, draws a version text and scans the grabbed image
 * for dark pixels to find where the text landed. The second checks how the version string is
 * stored and what replacing a bitmap, or failing to load one, does to the handle and the size.
 * Both put a CBGLocalResource on the test module first, because the bitmaps are then loaded
 * without naming a module.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "CBGLocalResource.h"
#include "CBGPictureWnd.h"
#include "GdiBitmap.h"
#include "GuiTestEnv.h"
#include "Resources.h"
#include "UiThread.h"

HINSTANCE FenestroTestModuleHandle();

namespace {

TEST(PictureWndTest, VersionTextSitsInTheLowerRightCorner)
{
    CBGLocalResource res(FenestroTestModuleHandle());
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 240, 120), nullptr, 0));
    CBGPictureWnd pic;
    ASSERT_TRUE(pic.Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 120), &host, 1));
    ASSERT_TRUE(pic.LoadBitmapW(2001u));  // 70x53 white, stretched over the window
    EXPECT_EQ(pic.GetBitmapSize(), CSize(70, 53));
    pic.SetVersion(u"_Version 1.2.3");
    EXPECT_EQ(pic.GetVersion(), CString(u"Version 1.2.3"));
    pic.SetTextColor(RGB(0, 0, 0));
    AfxPumpMessages(20);
    const QImage img = pic.GetWidget()->grab().toImage();
    // The limits below are absolute pixels, so a grab at another scale would make them
    // meaningless.
    ASSERT_EQ(img.size(), QSize(240, 120));
    // Dark pixels only in the band left of x = 230 and above y = 115, none in the margins.
    int left = 240, top = 120, right = -1, bottom = -1;
    // The box starts inverted, so the first dark pixel sets all four edges; right stays -1 when
    // none is found.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "the text is drawn";
    EXPECT_LT(right, 230);
    EXPECT_GT(right, 215);
    EXPECT_LT(bottom, 115);
    EXPECT_GT(bottom, 100);
    EXPECT_GT(left, 120) << "right-aligned, not stretched";
    EXPECT_GT(top, 90);
    EXPECT_EQ(img.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu) << "the bitmap covers the window";
    SaveScreenshot(pic.GetWidget(), "picture");
    host.DestroyWindow();
}

TEST(PictureWndTest, UnderscoresAndBitmapReplacement)
{
    CBGLocalResource res(FenestroTestModuleHandle());
    CBGPictureWnd pic;
    // Only the first underscore is dropped, and a null text afterwards leaves the stored one as it
    // is.
    pic.SetVersion(u"__x");
    EXPECT_EQ(pic.GetVersion(), CString(u"_x"));
    pic.SetVersion(nullptr);
    EXPECT_EQ(pic.GetVersion(), CString(u"_x"));
    ASSERT_TRUE(pic.LoadBitmapW(2003u));
    const HBITMAP first = pic.GetBitmap();
    ASSERT_NE(GdiBitmap::FromHandle(first), nullptr);
    ASSERT_TRUE(pic.LoadBitmapW(2001u));
    // Handles are addresses: the new bitmap may take the freed one's, which only a release allows.
    EXPECT_TRUE(pic.GetBitmap() == first || GdiBitmap::FromHandle(first) == nullptr) << "the first bitmap is released";
    EXPECT_FALSE(pic.LoadBitmapW(0u));
    EXPECT_EQ(pic.GetBitmap(), nullptr);
    EXPECT_EQ(pic.GetBitmapSize(), CSize(70, 53)) << "a failed load keeps the old size";
    // By resource name as well as by id.
    ASSERT_TRUE(pic.LoadBitmapW(u"QUAD", FALSE));
    EXPECT_EQ(pic.GetBitmapSize(), CSize(3, 2));
}

}  // namespace
