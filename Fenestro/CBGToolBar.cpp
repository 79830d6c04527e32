/*
 * Builds toolbars from a module's binary toolbar table and image strips, and adapts the kit's
 * status bar and colour button. LoadToolBarWithInstance packs its ids into a parameter block for
 * LoadToolBarExWithInstance, which checks the table, sets the sizes, has LoadBitmapExWithInstance
 * fill the image lists and then creates the buttons. That order matters: the image loader reads
 * the sizes set before it and yields the offset from which commands are tied to images. Locked
 * toolbars use image lists of their own and leave the command-to-image table alone.
 */
#include "CBGToolBar.h"

#include <vector>

#include "Archive.h"
#include "Resources.h"

IMPLEMENT_SERIAL(CBGToolBar, CBCGPToolBar, 0)
IMPLEMENT_DYNAMIC(CBGStatusBar, CBCGPStatusBar)
IMPLEMENT_SERIAL(CBGColorMenuButton, CBCGPColorMenuButton, 0)

namespace {
// Reads a 16-bit value with the low byte first, byte by byte, so the table needs no alignment:
// bytes 10 00 (hex) give 16.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
}  // namespace

// ---- CBGToolBar -------------------------------------------------------------------------------

CBGToolBar::CBGToolBar() = default;

void CBGToolBar::Serialize(CArchive& ar) { CBCGPToolBar::Serialize(ar); }

BOOL CBGToolBar::LoadToolBarWithInstance(HINSTANCE hInstance, UINT uiResID, UINT uiColdResID, UINT uiMenuResID, BOOL bLocked,
                                         UINT uiDisabledResID, UINT uiMenuDisabledResID, UINT uiHotResID)
{
    CBCGPToolBarParams params;
    params.m_uiColdResID = uiColdResID;
    params.m_uiHotResID = uiHotResID;
    params.m_uiDisabledResID = uiDisabledResID;
    params.m_uiMenuResID = uiMenuResID;
    params.m_uiMenuDisabledResID = uiMenuDisabledResID;
    return LoadToolBarExWithInstance(hInstance, uiResID, params, bLocked);
}

BOOL CBGToolBar::LoadToolBarExWithInstance(HINSTANCE hInstance, UINT uiResID, CBCGPToolBarParams& params, BOOL bLocked)
{
    const BYTE* data = nullptr;
    size_t size = 0;
    // The fixed head takes 8 bytes: width at offset 2, height at 4 and the item count at 6 are
    // read from it, so a shorter table is refused before any of them is touched.
    if (!Resources::FindToolBar(hInstance, uiResID, data, size) || size < 8) return FALSE;
    const CSize sizeImage(Word(data + 2), Word(data + 4));
    const int count = Word(data + 6);
    // Each item is a 2-byte command id after the head, so 3 items need 8 + 2 * 3 = 14 bytes.
    // Without this test the id loop below could read past the end of the table.
    if (size < 8 + 2 * static_cast<size_t>(count) || sizeImage.cx <= 0 || sizeImage.cy <= 0) return FALSE;

    // A button is its image plus 6 pixels each way: 16 x 15 gives 22 x 21. At scale 1.5 that
    // becomes 33 x 32, as adding 0.5 before the cast rounds 31.5 up. Only the button is scaled
    // here; sizeImage stays as the table has it.
    CSize sizeButton(sizeImage.cx + 6, sizeImage.cy + 6);
    const BOOL bDontScale = bLocked ? m_bDontScaleLocked : m_bDontScaleImages;
    const double scale = globalData.GetRibbonImageScale();
    if (!bDontScale && scale != 1.0) {
        sizeButton.cx = static_cast<int>(sizeButton.cx * scale + 0.5);
        sizeButton.cy = static_cast<int>(sizeButton.cy * scale + 0.5);
    }
    m_bLocked = bLocked;
    if (bLocked) SetLockedSizes(sizeButton, sizeImage, TRUE);
    else if (m_Images.GetScale() == 1.0) SetSizes(sizeButton, sizeImage);

    // The image loader always loads the hot strip, so without an id of its own it gets the strip
    // that has the toolbar's number. The caller's parameter block is changed by this.
    if (params.m_uiHotResID == 0) params.m_uiHotResID = uiResID;
    // Has to come before the loop below, which needs the m_iImagesOffset set in there. On failure
    // no button is created, but lists loaded up to then keep their images.
    if (!LoadBitmapExWithInstance(hInstance, params, bLocked)) return FALSE;

    std::vector<UINT> ids(static_cast<size_t>(count));
    int image = 0;
    for (int i = 0; i < count; ++i) {
        ids[static_cast<size_t>(i)] = Word(data + 8 + 2 * i);
        // Id 0 marks an item without a command; it uses up no image. With offset 40 the ids 100,
        // 0, 101 give image 40 to 100 and image 41 to 101.
        if (!bLocked && ids[static_cast<size_t>(i)] != 0) SetCommandImage(ids[static_cast<size_t>(i)], m_iImagesOffset + image++);
    }
    return SetButtons(ids.data(), count, TRUE);
}

BOOL CBGToolBar::LoadBitmapExWithInstance(HINSTANCE hInstance, CBCGPToolBarParams& params, BOOL bLocked)
{
    // Each list from the module, added to what it holds; the first failure ends the load.
    const auto load = [hInstance](CBCGPToolBarImages& list, UINT id, CSize sizeImage) {
        // The size is set before the load, so that it is in force when the strip is added.
        list.SetImageSize(sizeImage);
        return list.Load(id, hInstance, TRUE) != FALSE;
    };
    const auto grayCopy = [](CBCGPToolBarImages& from, CBCGPToolBarImages& to) {
        // The graying works on the copy, so the coloured source list keeps its look.
        from.CopyTo(to);
        to.GrayImages(m_nGrayImagePercentage);
    };
    if (bLocked) {
        // Large images are taken as twice the normal size: 16 x 15 makes 32 x 30.
        const CSize img = m_sizeCurImageLocked, large(img.cx * 2, img.cy * 2);
        if (!load(m_ImagesLocked, params.m_uiHotResID, img)) return FALSE;
        if (params.m_uiColdResID) {
            if (!load(m_ColdImagesLocked, params.m_uiColdResID, img)) return FALSE;
        } else if (m_bAutoGrayInactiveImages) {
            grayCopy(m_ImagesLocked, m_ColdImagesLocked);
        }
        if (params.m_uiDisabledResID && !load(m_DisabledImagesLocked, params.m_uiDisabledResID, img)) return FALSE;
        if (params.m_uiLargeHotResID && !load(m_LargeImagesLocked, params.m_uiLargeHotResID, large)) return FALSE;
        if (params.m_uiLargeColdResID && !load(m_LargeColdImagesLocked, params.m_uiLargeColdResID, large)) return FALSE;
        if (params.m_uiLargeDisabledResID && !load(m_LargeDisabledImagesLocked, params.m_uiLargeDisabledResID, large)) return FALSE;
        if (params.m_uiMenuResID && !load(m_MenuImagesLocked, params.m_uiMenuResID, GetMenuImageSize())) return FALSE;
        // No locked list holds disabled menu images: the menu images are loaded once more.
        if (params.m_uiMenuDisabledResID && !load(m_MenuImagesLocked, params.m_uiMenuResID, GetMenuImageSize())) return FALSE;
        return TRUE;
    }
    const CSize img = m_sizeImage, large(img.cx * 2, img.cy * 2);
    if (!load(m_Images, params.m_uiHotResID, img)) return FALSE;
    // Asked for only after the load, when the strip is part of the list. The list is shared, so
    // this toolbar's first image need not be number 0.
    m_iImagesOffset = m_Images.GetResourceOffset(params.m_uiHotResID);
    if (params.m_uiColdResID) {
        if (!load(m_ColdImages, params.m_uiColdResID, img)) return FALSE;
    } else if (m_bAutoGrayInactiveImages) {
        grayCopy(m_Images, m_ColdImages);
    }
    if (params.m_uiMenuResID && !load(m_MenuImages, params.m_uiMenuResID, GetMenuImageSize())) return FALSE;
    if (params.m_uiDisabledResID && !load(m_DisabledImages, params.m_uiDisabledResID, img)) return FALSE;
    if (params.m_uiMenuDisabledResID && !load(m_DisabledMenuImages, params.m_uiMenuDisabledResID, GetMenuImageSize())) return FALSE;
    if (params.m_uiLargeHotResID && !load(m_LargeImages, params.m_uiLargeHotResID, large)) return FALSE;
    if (params.m_uiLargeColdResID && !load(m_LargeColdImages, params.m_uiLargeColdResID, large)) return FALSE;
    if (params.m_uiLargeDisabledResID && !load(m_LargeDisabledImages, params.m_uiLargeDisabledResID, large)) return FALSE;
    return TRUE;
}

// ---- CBGStatusBar -----------------------------------------------------------------------------

CBGStatusBar::CBGStatusBar() : m_bEnableAllPanes(TRUE) {}

void CBGStatusBar::EnableAllPanes(BOOL bEnable)
{
    m_bEnableAllPanes = bEnable;
    // The new state shows at once if there is a window; before that the flag alone is enough.
    if (m_hWnd) Invalidate(TRUE);
}

void CBGStatusBar::OnUpdateCmdUI(CCmdTarget* pTarget, BOOL)
{
    // The caller's flag is ignored. The kit's parameter means the opposite of the member, hence
    // the negation: with m_bEnableAllPanes TRUE the kit is told not to disable panes that have no
    // handler.
    CBCGPStatusBar::OnUpdateCmdUI(pTarget, !m_bEnableAllPanes);
}

// ---- CBGColorMenuButton -------------------------------------------------------------------------

CBGColorMenuButton::CBGColorMenuButton() = default;
CBGColorMenuButton::CBGColorMenuButton(UINT uiCmdID, LPCTSTR lpszText, void* pPalette) : CBCGPColorMenuButton(uiCmdID, lpszText, pPalette) {}
void CBGColorMenuButton::Serialize(CArchive& ar) { CBCGPColorMenuButton::Serialize(ar); }
