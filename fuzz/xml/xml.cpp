// The XML wrapper: a reply text parsed and walked, the same bytes read as a file in the encoding
// they declare, and a parsed document saved and read back (a saved document must always load).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "XMLDocument.h"

namespace {

std::string g_folder;

void Walk(const CXMLDocument& document)
{
    CXMLNode root;
    if (!document.GetRootNode(root)) return;
    CXMLElement rootElement;
    if (!root.GetElement(rootElement)) return;
    CXMLNodeList list;
    if (!rootElement.GetElementsByTagName(u"*", list)) return;
    LONG length = 0;
    list.GetLength(length);
    for (LONG i = 0; i < length && i < 4096; ++i) {
        CXMLNode node;
        if (!list.GetItem(i, node)) continue;
        CString text;
        node.GetText(text);
        CXMLElement element;
        if (node.GetElement(element)) {
            element.GetAttribute(u"name", text);
            element.HasAttribute(u"ref");
        }
    }
    CXMLNode found;
    document.FindNode(u"e2service", found);
    document.FindNode(u"//e2servicereference", found);
}

void SaveAndReload(const CXMLDocument& document)
{
    if (g_folder.empty()) return;
    const CString path((g_folder + "/saved.xml").c_str());
    if (!document.Save(path)) return;
    CXMLDocument again;
    if (!again.Load(path)) {
        std::fprintf(stderr, "a saved document does not load again\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/qanvis-fuzz-xml.XXXXXX";
    if (mkdtemp(folder)) g_folder = folder;
    std::atexit([] {
        if (g_folder.empty()) return;
        unlink((g_folder + "/saved.xml").c_str());
        rmdir(g_folder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        CXMLDocument document;
        if (document.LoadXML(fuzz::Text(data, size))) {
            Walk(document);
            SaveAndReload(document);
        }
    }
    // The file reader decides the encoding from the bytes themselves.
    const int fd = memfd_create("qanvis-fuzz-xml", 0);
    if (fd < 0) return 0;
    if (write(fd, data, size) == static_cast<ssize_t>(size)) {
        CXMLDocument document;
        const CString path(("/proc/self/fd/" + std::to_string(fd)).c_str());
        if (document.Load(path)) Walk(document);
    }
    close(fd);
    return 0;
}
