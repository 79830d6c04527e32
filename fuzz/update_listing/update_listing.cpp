// The update server's listing page: every name the look-up takes is well formed and newer than
// the running version, and the name order stays antisymmetric over what the page holds.
#include <string>

#include "FuzzSupport.h"
#include "InstallerNames.h"
#include "UpdateViewer.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The page arrives byte by byte as Latin-1 characters.
    std::u16string page;
    for (size_t i = 0; i < size; ++i) page += static_cast<char16_t>(data[i]);
    const CString text(page.c_str());
    CUpdateViewer viewer(u"http://server/", u"QanvisNG HDx86", u"1.0.0Final", u"de-de", u"", u"x86",
                         [&](const CString&, CString& out) {
                             out = text;
                             return 1;
                         });
    // The corpus names the packages with the extension of the first builds.
    viewer.SetExtension(u".msi");
    CStringArray list;
    const BOOL found = viewer.LookForUpdates(list);
    Check((found != FALSE) == (list.GetSize() > 0), "result and list disagree");
    const CString own = viewer.GetOwnInstallerName();
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        Check(IsWellFormedInstallerName(list[i], u"QanvisNG HDx86", u"de-de", u".msi") != FALSE,
              "a malformed name was taken");
        Check(CompareInstallerNames(list[i], own) > 0, "a name not newer was taken");
    }
    // Two halves of the input as names: the order is antisymmetric.
    const CString a(page.substr(0, page.size() / 2).c_str()), b(page.substr(page.size() / 2).c_str());
    Check(CompareInstallerNames(a, b) == -CompareInstallerNames(b, a), "the order is not antisymmetric");
    Check(CompareInstallerNames(a, a) == 0, "a name differs from itself");
    return 0;
}
