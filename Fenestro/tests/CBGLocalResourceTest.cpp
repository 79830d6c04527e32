/*
 * Checks that a CBGLocalResource guard makes a module current for string and image lookups while
 * it lives, and puts the earlier handle back when it ends. The current handle is shared by the
 * tests, and the first one asserts that it starts as null, so a test that sets it by hand must
 * clear it again.
 */
#include <gtest/gtest.h>

#include "CBGCoreTools.h"
#include "CBGLocalResource.h"
#include "CString.h"
#include "GdiBitmap.h"
#include "Resources.h"

HINSTANCE FenestroTestModuleHandle();

namespace {
// Fixes the UI language for one scope; the destructor resets it even when a failed ASSERT leaves
// the test early.
struct English {
    English() { SetUILanguageForTesting(1033); }
    ~English() { SetUILanguageForTesting(0); }
};

CString Load(UINT id)
{
    // Stays empty when the id is not found, which the tests use as the sign of a failed lookup.
    CString s;
    s.LoadString(id);
    return s;
}
}  // namespace

TEST(CBGLocalResource, NestedGuardsSwitchAndRestore)
{
    English english;
    const HINSTANCE fenestro = Resources::FindModule("Fenestro");
    const HINSTANCE module = FenestroTestModuleHandle();
    ASSERT_NE(fenestro, nullptr);
    ASSERT_NE(module, nullptr);
    // This test program carries no resources: no module is current to begin with.
    ASSERT_EQ(AfxGetResourceHandle(), nullptr);
    EXPECT_FALSE(Load(8001).GetLength());
    {
        CBGLocalResource outer(fenestro);
        EXPECT_EQ(AfxGetResourceHandle(), fenestro);
        EXPECT_EQ(Load(8001), u"Yes");
        EXPECT_EQ(Load(8000), u"Don't show this message again.");
        {
            CBGLocalResource inner(module);
            EXPECT_EQ(Load(8001), u"Test yes");  // the same id, the module's own text
            {
                CBGLocalResource none(nullptr);  // changes nothing...
                EXPECT_EQ(AfxGetResourceHandle(), module);
                // Changes the handle behind the guard's back, so the check after the block shows
                // that it restores the value seen at construction.
                AfxSetResourceHandle(fenestro);
            }  // ...but restores what it found
            EXPECT_EQ(AfxGetResourceHandle(), module);
        }
        EXPECT_EQ(AfxGetResourceHandle(), fenestro);
        SetUILanguageForTesting(1031);
        EXPECT_EQ(Load(8002), u"Nein");
        SetUILanguageForTesting(1033);
    }
    // The previous state comes back even though it was "none".
    EXPECT_EQ(AfxGetResourceHandle(), nullptr);
    EXPECT_FALSE(Load(8001).GetLength());
}

TEST(CBGLocalResource, DefaultGuardRestoresNothing)
{
    const HINSTANCE module = FenestroTestModuleHandle();
    {
        CBGLocalResource guard;
        AfxSetResourceHandle(module);
    }
    EXPECT_EQ(AfxGetResourceHandle(), module);
    // The default guard left the module current, so the test has to clear it for those that
    // follow.
    AfxSetResourceHandle(nullptr);
}

TEST(CBGLocalResource, ImagesOfTheGuardedModule)
{
    HBITMAP outside = LoadPngBitmapResource(nullptr, 2001);
    EXPECT_EQ(outside, nullptr);
    HBITMAP unknown = nullptr, comment = nullptr;
    {
        CBGLocalResource guard(FenestroTestModuleHandle());
        // Both images are loaded inside the guard but checked and freed after it: ending the guard
        // does not invalidate them, it only stops new lookups.
        unknown = LoadPngBitmapResource(nullptr, 2001);
        comment = LoadPngBitmapResource(nullptr, 2002);
    }
    EXPECT_NE(unknown, nullptr);
    EXPECT_NE(comment, nullptr);
    EXPECT_EQ(LoadPngBitmapResource(nullptr, 2002), nullptr);
    DeleteObject(unknown);
    DeleteObject(comment);
}

TEST(CBGLocalResource, RunTimeClassesAreRegisteredWithTheLibrary)
{
    CBGLocalResource guard;
    EXPECT_TRUE(guard.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_STREQ(guard.GetRuntimeClass()->m_lpszClassName, "CBGLocalResource");
    EXPECT_EQ(CRuntimeClass::FromName("CBGCoreTools"), RUNTIME_CLASS(CBGCoreTools));
    EXPECT_EQ(RUNTIME_CLASS(CBGCoreTools)->m_pBaseClass, RUNTIME_CLASS(CObject));
}
