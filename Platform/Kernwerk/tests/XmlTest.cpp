#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Kernwerk.h"
#include "XMLRead.h"

namespace {

std::string U8(const CString& s) { return ToUtf8(s); }

// A temporary folder that goes away with the test.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/xmltest-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    CString File(const char* name) const { return CString((path / name).string().c_str()); }
};

// Runs xmllint and returns its exit status; its standard output goes to `out`.
int XmlLint(const std::string& args, std::string* out = nullptr)
{
    FILE* p = ::popen(("xmllint " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int status = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string XmlLintString(const CString& file, const std::string& xpath)
{
    std::string out;
    EXPECT_EQ(0, XmlLint("--xpath '" + xpath + "' '" + U8(file) + "'", &out)) << xpath;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string ReadBytes(const CString& file)
{
    std::ifstream in(U8(file), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const CString& file, const std::string& bytes)
{
    std::ofstream out(U8(file), std::ios::binary);
    out << bytes;
}

CString Attr(const CXMLElement& e, LPCTSTR name)
{
    CString v(u"<missing>");
    e.GetAttribute(name, v);
    return v;
}

// The same document claims ISO-8859-9, but it reaches LoadXML as UTF-16 text already.
const char16_t kReply[] =
    u"<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n"
    u"<frql>\n"
    u"  <results>\n"
    u"    <sat idx=\"1\" name=\"Türksat 42.0E\">\n"
    u"      <tp>\n"
    u"        <svc idx=\"10\" fav=\"\" vpid=\"512\" apid=\"650\"><service>  TRT 1 &amp; Haber </service></svc>\n"
    u"        <svc idx=\"11\" fav=\"8\" apid=\"651\"><service>Kanal Ğüşı &#252;</service></svc>\n"
    u"      </tp>\n"
    u"    </sat>\n"
    u"    <group><sat idx=\"2\"/></group>\n"
    u"  </results>\n"
    u"</frql>\n";

}  // namespace

TEST(Xml, ParsesNestedElementsAttributesAndText)
{
    CXMLDocument doc;
    ASSERT_TRUE(doc.LoadXML(kReply));
    ASSERT_TRUE(doc.IsValid());

    CXMLNode root, results, node;
    CXMLElement svc;
    ASSERT_TRUE(doc.GetRootNode(root));
    ASSERT_TRUE(root.SelectSingleNode(u"results", results));
    ASSERT_TRUE(results.SelectSingleNode(u"sat/tp/svc", node));
    ASSERT_TRUE(node.GetElement(svc));

    // Three outcomes of an attribute read; a missing one keeps what the caller held.
    CString value(u"default");
    EXPECT_TRUE(svc.GetAttribute(u"idx", value));
    EXPECT_EQ("10", U8(value));
    EXPECT_TRUE(svc.GetAttribute(u"fav", value));
    EXPECT_EQ("", U8(value));
    value = u"default";
    EXPECT_FALSE(svc.GetAttribute(u"nope", value));
    EXPECT_EQ("default", U8(value));
    EXPECT_TRUE(svc.HasAttribute(u"fav"));
    EXPECT_FALSE(svc.HasAttribute(u"nope"));

    CXMLAttribute attr;
    ASSERT_TRUE(svc.GetAttributeNode(u"vpid", attr));
    CString name;
    EXPECT_TRUE(attr.GetName(name) && attr.GetValue(value));
    EXPECT_EQ("vpid=512", U8(name) + "=" + U8(value));
    EXPECT_FALSE(svc.GetAttributeNode(u"nope", attr));

    // Text: entities resolved, surrounding white space dropped, descendants joined.
    CString text;
    ASSERT_TRUE(node.SelectSingleNode(u"service", node));  // the out argument may be the node itself
    EXPECT_TRUE(node.GetText(text));
    EXPECT_EQ("TRT 1 & Haber", U8(text));
    CXMLNode second;
    ASSERT_TRUE(results.SelectSingleNode(u"sat/tp/svc[2]", second));
    EXPECT_TRUE(second.GetText(text));
    EXPECT_EQ("Kanal Ğüşı ü", U8(text));
    CXMLElement e;
    ASSERT_TRUE(second.GetElement(e));
    EXPECT_EQ("<missing>", U8(Attr(e, u"vpid")));
    CXMLNode tp;
    ASSERT_TRUE(results.SelectSingleNode(u"sat/tp", tp));
    EXPECT_TRUE(tp.GetText(text));
    EXPECT_EQ("TRT 1 & Haber Kanal Ğüşı ü", U8(text));  // inner white space stays

    // First child: the element, white space between elements is not a node; a text node's text.
    CXMLNode child;
    ASSERT_TRUE(root.GetFirstChild(child));
    ASSERT_TRUE(child.GetElement(e));
    ASSERT_TRUE(node.GetFirstChild(child));
    EXPECT_FALSE(child.GetElement(e));
    EXPECT_TRUE(child.GetText(text));
    EXPECT_EQ("TRT 1 & Haber", U8(text));
    EXPECT_FALSE(child.GetFirstChild(child));

    CXMLElement satElem;
    ASSERT_TRUE(doc.FindNode(u"sat", node) && node.GetElement(satElem));
    EXPECT_EQ("Türksat 42.0E", U8(Attr(satElem, u"name")));
}

TEST(Xml, SelectsAndSearchesByPath)
{
    CXMLDocument doc;
    ASSERT_TRUE(doc.LoadXML(kReply));
    CXMLNode root, results, node;
    CXMLElement resultsElem;
    ASSERT_TRUE(doc.GetRootNode(root));
    ASSERT_TRUE(root.SelectSingleNode(u"results", results));
    ASSERT_TRUE(results.GetElement(resultsElem));

    auto idxs = [](const CXMLNodeList& list) {
        std::string s;
        LONG n = -1;
        EXPECT_TRUE(list.GetLength(n));
        for (LONG i = 0; i < n; ++i) {
            CXMLNode item;
            CXMLElement e;
            EXPECT_TRUE(list.GetItem(i, item) && item.GetElement(e));
            s += (s.empty() ? "" : ",") + U8(Attr(e, u"idx"));
        }
        return s;
    };

    struct Row {
        const char16_t* path;
        const char* idx;  // idx attributes of the selection, in order
    } const rows[] = {
        {u"sat", "1"},             // children only: the "sat" below "group" is not one
        {u"*", "1,<missing>"},     // every child element
        {u"sat/tp/svc", "10,11"},  // a path of children
        {u".//sat", "1,2"},        // descendants
        {u"//svc", "10,11"},       // the whole document
        {u"/frql/results/group/sat", "2"},
        {u"missing", ""},  // no match is an empty list, not a failure
    };
    for (const Row& r : rows) {
        CXMLNodeList list;
        ASSERT_TRUE(results.SelectNodes(r.path, list)) << U8(CString(r.path));
        EXPECT_EQ(r.idx, idxs(list)) << U8(CString(r.path));
    }

    CXMLNodeList list;
    ASSERT_TRUE(resultsElem.GetElementsByTagName(u"sat", list));
    EXPECT_EQ("1,2", idxs(list));
    ASSERT_TRUE(resultsElem.GetElementsByTagName(u"svc", list));
    EXPECT_EQ("10,11", idxs(list));
    ASSERT_TRUE(resultsElem.GetElementsByTagName(u"results", list));  // the element itself is not counted
    EXPECT_EQ("", idxs(list));
    ASSERT_TRUE(resultsElem.GetElementsByTagName(u"*", list));
    LONG n = 0;
    EXPECT_TRUE(list.GetLength(n));
    EXPECT_EQ(8, n);  // sat, tp, svc, service, svc, service, group, sat
    EXPECT_FALSE(list.GetItem(n, node));
    EXPECT_FALSE(list.GetItem(-1, node));

    EXPECT_FALSE(results.SelectSingleNode(u"missing", node));
    EXPECT_FALSE(results.SelectSingleNode(u"sat[", node));   // bad path
    EXPECT_FALSE(results.SelectNodes(u"count(sat)", list));  // not a node set
    EXPECT_FALSE(results.SelectNodes(nullptr, list));

    // FindNode: a plain name anywhere (root first), else an XPath from the document.
    EXPECT_TRUE(doc.FindNode(u"frql", node));
    EXPECT_TRUE(doc.FindNode(u"tp", node));
    EXPECT_TRUE(doc.FindNode(u"/frql/results", node));
    EXPECT_FALSE(doc.FindNode(u"nowhere", node));
    EXPECT_FALSE(doc.FindNode(u"/results", node));

    CXMLNodeList empty;
    EXPECT_FALSE(empty.GetLength(n));
    EXPECT_FALSE(empty.IsValid());
}

TEST(Xml, BuildsSavesAndReloadsAWellFormedFile)
{
    TempDir dir;
    const CString file = dir.File("Film..Info.xml");

    CXMLDocument doc;
    ASSERT_TRUE(doc.Create(u"zapit", 1));
    CXMLNode root, added;
    ASSERT_TRUE(doc.FindNode(u"zapit", root));

    // The writers reach the document through the node they are given.
    CXMLDocument owner;
    ASSERT_TRUE(root.GetOwnerDocument(owner));
    ASSERT_TRUE(owner.IsValid());
    CXMLElement sat, tp, unused;
    ASSERT_TRUE(owner.CreateDocumentElement(u"sat", sat));
    ASSERT_TRUE(owner.CreateDocumentElement(u"unused", unused));  // never appended: never saved
    ASSERT_TRUE(root.AppendChild(sat, added));
    ASSERT_TRUE(sat.SetAttribute(u"name", u"Astra 19.2E"));  // the handle stays valid after the move
    ASSERT_TRUE(owner.CreateDocumentElement(u"transponder", tp));
    ASSERT_TRUE(tp.SetAttribute(u"frequency", u"11494000"));  // filled before it is attached
    ASSERT_TRUE(added.AppendChild(tp, added));

    const CString tricky(u"Tom & Jerry <\"Müller\"> 'ß'\x01 ok");
    CXMLElement chan;
    ASSERT_TRUE(doc.CreateDocumentElement(u"channel", chan));
    ASSERT_TRUE(added.AppendChild(chan, added));
    ASSERT_TRUE(chan.SetAttribute(u"name", tricky));
    ASSERT_TRUE(chan.SetAttribute(u"lines", u"a\tb\nc"));
    ASSERT_TRUE(chan.SetAttribute(u"empty", u""));
    ASSERT_TRUE(chan.SetAttribute(u"Duration", 90.0));
    ASSERT_TRUE(chan.SetAttribute(u"ratio", 2.5));
    ASSERT_TRUE(chan.SetAttribute(u"zero", -0.0));
    ASSERT_TRUE(chan.SetAttribute(u"name", tricky + u"!"));  // replaces, keeps its place
    EXPECT_FALSE(chan.SetAttribute(u"bad name", u"x"));
    EXPECT_FALSE(chan.SetAttribute(u"", u"x"));
    EXPECT_FALSE(chan.SetAttribute(u"x", static_cast<LPCTSTR>(nullptr)));

    CXMLNode found;
    EXPECT_FALSE(doc.FindNode(u"unused", found));
    EXPECT_FALSE(doc.FindNode(u"//unused", found));
    EXPECT_FALSE(root.SelectSingleNode(u"//unused", found));

    ASSERT_TRUE(doc.Save(file));
    const std::string saved = ReadBytes(file);
    EXPECT_EQ(0u, saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0)) << saved;
    EXPECT_EQ(std::string::npos, saved.find("unused")) << saved;
    EXPECT_EQ(0, XmlLint("--noout '" + U8(file) + "'")) << saved;

    // A second parser reads back what was set.
    EXPECT_EQ("Tom & Jerry <\"Müller\"> 'ß' ok!", XmlLintString(file, "string(/zapit/sat/transponder/channel/@name)"));
    EXPECT_EQ("a\tb\nc", XmlLintString(file, "string(//channel/@lines)"));
    EXPECT_EQ(
        "90|2.5|0|Astra 19.2E",
        XmlLintString(
            file, "concat(//channel/@Duration,\"|\",//channel/@ratio,\"|\",//channel/@zero,\"|\",/zapit/sat/@name)"));
    EXPECT_EQ(
        "name,lines,empty,Duration,ratio,zero",
        XmlLintString(file,
                      "concat(name(//channel/@*[1]),\",\",name(//channel/@*[2]),\",\",name(//channel/@*[3]),\",\","
                      "name(//channel/@*[4]),\",\",name(//channel/@*[5]),\",\",name(//channel/@*[6]))"));

    CXMLDocument again;
    ASSERT_TRUE(again.Load(file));
    CXMLNode node;
    CXMLElement e;
    ASSERT_TRUE(again.FindNode(u"channel", node) && node.GetElement(e));
    EXPECT_EQ("Tom & Jerry <\"Müller\"> 'ß' ok!", U8(Attr(e, u"name")));  // the control character was dropped
    EXPECT_EQ("a\tb\nc", U8(Attr(e, u"lines")));
    EXPECT_EQ("", U8(Attr(e, u"empty")));

    // Saved again, the reloaded tree gives the same bytes; saving over a file replaces it.
    const CString second = dir.File("second.xml");
    WriteBytes(second, "old content that is longer than nothing");
    ASSERT_TRUE(again.Save(second));
    EXPECT_EQ(saved, ReadBytes(second));
    EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()));

    // Without the declaration flag the file starts with the root.
    CXMLDocument bare;
    ASSERT_TRUE(bare.Create(u"RecordingInfo", 0));
    ASSERT_TRUE(bare.Save(second));
    EXPECT_EQ("<RecordingInfo />\n", ReadBytes(second));
}

TEST(Xml, RejectsMalformedInputWithoutHarm)
{
    TempDir dir;
    const char16_t* const bad[] = {
        u"",
        u"   ",
        u"plain text, no XML",
        u"HTTP/1.0 200 OK\r\n\r\n",
        u"<a>",
        u"<a><b></a>",
        u"<a x=1/>",
        u"<a x=\"1\" x=\"2\"/>",
        // an attribute twice deep in the tree, among a few and among many
        u"<a><b><c x=\"1\" y=\"2\" x=\"3\"/></b></a>",
        u"<a><b k0=\"\" k1=\"\" k2=\"\" k3=\"\" k4=\"\" k5=\"\" k6=\"\" k7=\"\" k8=\"\" k0=\"\"/></a>",
        u"<a/><b/>",
        u"<?xml version=\"1.0\"?>",
        u"<a><!-- open </a>",
        u"<a><![CDATA[ open </a>",
        u"</a>",
    };
    for (const char16_t* text : bad) {
        CXMLDocument doc;
        ASSERT_TRUE(doc.Create(u"before", 1));
        EXPECT_FALSE(doc.LoadXML(text)) << U8(CString(text));
        EXPECT_FALSE(doc.IsValid());
        CXMLNode node;
        EXPECT_FALSE(doc.GetRootNode(node));
        EXPECT_FALSE(doc.FindNode(u"a", node));
        EXPECT_FALSE(doc.Save(dir.File("never-written.xml")));
    }
    CXMLDocument doc;
    EXPECT_TRUE(
        doc.LoadXML(u"<a><b k0=\"\" k1=\"\" k2=\"\" k3=\"\" k4=\"\" k5=\"\" k6=\"\" k7=\"\" k8=\"\" k9=\"\"/></a>"));
    EXPECT_FALSE(doc.LoadXML(nullptr));
    EXPECT_FALSE(doc.Load(u"/nonexistent/file.xml"));
    EXPECT_FALSE(doc.Create(u"bad name"));
    EXPECT_FALSE(doc.Create(nullptr));

    // Operations on empty handles fail cleanly.
    CXMLNode node;
    CXMLElement e;
    CXMLNodeList list;
    CXMLAttribute attr;
    CString s(u"kept");
    EXPECT_FALSE(node.IsValid());
    EXPECT_FALSE(node.GetText(s));
    EXPECT_FALSE(node.SelectNodes(u"a", list));
    EXPECT_FALSE(node.GetElement(e));
    EXPECT_FALSE(e.GetAttribute(u"a", s));
    EXPECT_FALSE(e.SetAttribute(u"a", u"b"));
    EXPECT_FALSE(e.GetElementsByTagName(u"a", list));
    EXPECT_FALSE(attr.GetValue(s));
    EXPECT_EQ("kept", U8(s));
    CXMLDocument owner;
    EXPECT_FALSE(node.GetOwnerDocument(owner));
    EXPECT_FALSE(owner.CreateDocumentElement(u"x", e));

    // Saving into a missing folder fails and leaves nothing behind.
    ASSERT_TRUE(doc.Create(u"root"));
    EXPECT_FALSE(doc.Save(dir.File("missing/x.xml")));
    EXPECT_FALSE(doc.Save(CString(dir.path.string().c_str())));  // a folder
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(Xml, AppendChildKeepsTheTreeSound)
{
    CXMLDocument doc;
    ASSERT_TRUE(doc.LoadXML(u"<r><a><b/></a><c/></r>"));
    CXMLNode r, a, b, c, added;
    ASSERT_TRUE(doc.GetRootNode(r));
    ASSERT_TRUE(r.SelectSingleNode(u"a", a) && a.SelectSingleNode(u"b", b) && r.SelectSingleNode(u"c", c));

    EXPECT_FALSE(b.AppendChild(a, added));  // into its own subtree
    EXPECT_FALSE(a.AppendChild(a, added));
    EXPECT_FALSE(c.AppendChild(r, added));  // the root stays the root
    ASSERT_TRUE(c.AppendChild(b, added));   // a node of the tree moves
    CXMLNodeList list;
    LONG n = -1;
    ASSERT_TRUE(r.SelectNodes(u"//b", list) && list.GetLength(n));
    EXPECT_EQ(1, n);
    EXPECT_TRUE(c.SelectSingleNode(u"b", added));
    EXPECT_FALSE(a.SelectSingleNode(u"b", added));

    // A node of another document is copied.
    CXMLDocument other;
    ASSERT_TRUE(other.LoadXML(u"<x><y k=\"v\"/></x>"));
    CXMLNode y;
    CXMLElement ye;
    ASSERT_TRUE(other.FindNode(u"y", y));
    ASSERT_TRUE(a.AppendChild(y, added));
    ASSERT_TRUE(added.GetElement(ye));
    EXPECT_EQ("v", U8(Attr(ye, u"k")));
    EXPECT_TRUE(other.FindNode(u"y", y));

    // A text node cannot take children.
    CXMLDocument t;
    ASSERT_TRUE(t.LoadXML(u"<r>text</r>"));
    CXMLNode root, text;
    ASSERT_TRUE(t.GetRootNode(root) && root.GetFirstChild(text));
    EXPECT_FALSE(text.AppendChild(a, added));
}

TEST(Xml, HandlesOutliveTheirDocumentObject)
{
    CXMLNode node;
    {
        CXMLDocument doc;
        ASSERT_TRUE(doc.LoadXML(u"<r><v>first</v></r>"));
        ASSERT_TRUE(doc.FindNode(u"v", node));
        // A new load gives the object a new tree; the old handle keeps the old one.
        ASSERT_TRUE(doc.LoadXML(u"<r><v>second</v></r>"));
    }
    CString text;
    EXPECT_TRUE(node.GetText(text));
    EXPECT_EQ("first", U8(text));
    CXMLDocument owner;
    CXMLNode root;
    ASSERT_TRUE(node.GetOwnerDocument(owner));
    ASSERT_TRUE(owner.GetRootNode(root));
}

TEST(Xml, LoadsFilesInTheirDeclaredEncoding)
{
    TempDir dir;
    struct Row {
        const char* name;
        std::string bytes;
        const char* service;  // expected text of //service, UTF-8; xmllint must read the same
    };
    const std::u16string utf16 = u"\uFEFF<r><service>\u00FC\u011F</service></r>";
    const Row rows[] = {
        // ISO-8859-9 as the Fortis receiver sends it: Ğ Ş İ ğ ş ı take the Icelandic letters' places.
        {"fortis.xml",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<frql><results><svc idx=\"1\"><service>"
         "\xD0\xDE\xDD \xF0\xFE\xFD \xFC\xE7</service></svc></results></frql>\n",
         "ĞŞİ ğşı üç"},
        {"latin1.xml", "<?xml version='1.0' encoding='iso-8859-1' ?><r><service>M\xFCller \xD0\xDE</service></r>",
         "Müller ÐÞ"},
        {"utf8.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><service>Müller ğ</service></r>", "Müller ğ"},
        {"nodecl.xml", "<r><service>Müller</service></r>", "Müller"},
        {"bom.xml", "\xEF\xBB\xBF<r><service>Müller</service></r>", "Müller"},
        {"utf16.xml", std::string(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2), "üğ"},
    };
    for (const Row& r : rows) {
        const CString file = dir.File(r.name);
        WriteBytes(file, r.bytes);
        CXMLDocument doc;
        ASSERT_TRUE(doc.Load(file)) << r.name;
        CXMLNode node;
        CString text;
        ASSERT_TRUE(doc.FindNode(u"service", node) && node.GetText(text)) << r.name;
        EXPECT_EQ(r.service, U8(text)) << r.name;
        EXPECT_EQ(r.service, XmlLintString(file, "string(//service)")) << r.name;

        // Whatever it came in, it is saved as UTF-8 and reads back the same.
        const CString copy = dir.File((std::string("copy-") + r.name).c_str());
        ASSERT_TRUE(doc.Save(copy));
        EXPECT_EQ(r.service, XmlLintString(copy, "string(//service)")) << r.name;
    }

    // An encoding we cannot decode is refused, not misread.
    const CString odd = dir.File("odd.xml");
    WriteBytes(odd, "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><r/>");
    CXMLDocument doc;
    EXPECT_FALSE(doc.Load(odd));
    // A malformed file is refused too.
    WriteBytes(odd, "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><r><s></r>");
    EXPECT_FALSE(doc.Load(odd));
}

// The fast reader of large replies must read every text as the node handles do, whatever mix of
// text, CDATA, comments and child elements an element holds, and refuse the same documents.
TEST(Xml, FastReaderReadsTextsAsTheHandlesDo)
{
    const char16_t* const documents[] = {
        u"<r><a>plain</a></r>",
        u"<r><a>  padded \r\n</a></r>",
        u"<r><a> x <b>y</b> z </a></r>",
        u"<r><a><b>only child</b></a></r>",
        u"<r><a>one<!-- c -->two<![CDATA[ three ]]></a></r>",
        u"<r><a><![CDATA[cdata first]]>then text</a></r>",
        u"<r><fav sat_idx=\"1\" idx=\"2\">Name <fav sat_idx=\"1\" idx=\"3\">Inner</fav> tail</fav></r>",
        u"<r><a></a><a/></r>",
        u"<r><a>&lt;esc&gt; &amp; \u00e4\u20ac\U0001F600</a></r>",
    };
    for (const char16_t* text : documents) {
        CXMLDocument doc;
        ASSERT_TRUE(doc.LoadXML(text));
        XmlRead::Document fast;
        ASSERT_TRUE(fast.Load(text));
        CXMLNode root;
        ASSERT_TRUE(doc.GetRootNode(root));
        // Every element, in document order, in both trees.
        CXMLElement rootElement;
        ASSERT_TRUE(root.GetElement(rootElement));
        CXMLNodeList all;
        ASSERT_TRUE(rootElement.GetElementsByTagName(u"*", all));
        LONG count = 0;
        ASSERT_TRUE(all.GetLength(count));
        pugi::xml_node node = fast.Root();
        for (LONG i = -1; i < count; ++i) {
            CXMLNode handle = root;
            if (i >= 0) {
                ASSERT_TRUE(all.GetItem(i, handle));
                do node = XmlRead::NextInSubtree(fast.Root(), node);
                while (node && node.type() != pugi::node_element);
            }
            ASSERT_TRUE(node);
            CString expected, own;
            ASSERT_TRUE(handle.GetText(expected));
            ASSERT_TRUE(handle.GetOwnText(own));
            EXPECT_EQ(XmlRead::Text(node), expected) << TextConv::ToUtf8(text) << " element " << i;
            EXPECT_EQ(XmlRead::OwnText(node), own) << TextConv::ToUtf8(text) << " element " << i;
        }
    }
    // A document without "=" beyond its declaration has no attribute to check; one with them is
    // checked, whatever its declaration holds.
    for (const char16_t* good :
         {u"<?xml version=\"1.0\"?><r>a=b</r>", u"<?xml version=\"1.0\"?><r a=\"1\" b=\"1\"/>"}) {
        XmlRead::Document fast;
        EXPECT_TRUE(fast.Load(good)) << TextConv::ToUtf8(good);
    }
    for (const char16_t* bad :
         {u"<r><a></r>", u"<r/><s/>", u"<r a=\"1\" a=\"2\"/>", u"", u"text",
          u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><a x=\"1\" x=\"2\"/></r>",
          u"<?xml version=\"1.0\"?><r><a x=\"1\" y=\"2\" x=\"3\">?&gt;</a></r>",
          u"<?xml version=\"1.0\"?><r>?><a x=\"1\" x=\"2\"/></r>", u"<?xml version=\"1.0\"<r a=\"1\" a=\"2\"/>"}) {
        CXMLDocument doc;
        XmlRead::Document fast;
        EXPECT_FALSE(doc.LoadXML(bad));
        EXPECT_FALSE(fast.Load(bad)) << TextConv::ToUtf8(bad);
        EXPECT_FALSE(fast.Root());
    }
}

namespace {
// Notes each node the load shows, with its attributes as "name=value".
struct NoteNodes : XmlRead::NodeVisitor {
    std::string seen;
    void Visit(pugi::xml_node node, const XmlRead::Attributes& attributes) override
    {
        seen += node.type() == pugi::node_element ? node.name() : "#";
        for (size_t i = 0; i < attributes.count; ++i)
            seen += std::string(" ") + attributes.names[i] + "=" + attributes.values[i];
        seen += ";";
    }
};
}  // namespace

// Every document with an element that holds an attribute twice is refused, wherever that element
// stands and however many attributes it has, by every load; a reader shown the nodes as the
// document is checked sees each node with all its attributes, in document order.
TEST(Xml, AnAttributeTwiceIsRefusedWhereverItStands)
{
    const std::string many =
        "k0=\"0\" k1=\"1\" k2=\"2\" k3=\"3\" k4=\"4\" k5=\"5\" k6=\"6\" k7=\"7\" k8=\"8\" k9=\"9\"";
    const std::string prefix = "a_name_with_a_long_common_prefix_before_it_differs_";
    const std::string bad[] = {
        "<r a=\"1\" a=\"1\"/>",
        "<r><a/><b/><c><d/><e x=\"1\" x=\"2\"/></c></r>",  // on the last element, deep down
        "<r><a><b><c><d><e><f y=\"1\" x=\"2\" z=\"3\" x=\"4\"/></e></d></c></b></a></r>",
        "<r><a " + many + " k9=\"x\"/></r>",                   // among many, both beyond the first eight
        "<r><a " + many + "/><b " + many + " k3=\"x\"/></r>",  // after an element with many
        "<r><a " + many + "/><b x=\"1\" y=\"2\" x=\"3\"/></r>",
        "<r><a " + prefix + "1=\"\" " + prefix + "2=\"\" " + prefix + "1=\"\"/></r>",
        "<r><!-- c --><?pi x?><a x=\"1\"/>text<b x=\"1\" y=\"1\"/><c x=\"\" x=\"\">t</c></r>",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        CXMLDocument doc;
        EXPECT_FALSE(doc.LoadXML(CString(TextConv::FromUtf8(text))));
        XmlRead::Document fast, shown;
        EXPECT_FALSE(fast.Load(text));
        NoteNodes notes;
        EXPECT_FALSE(shown.Load(text, notes));
        EXPECT_FALSE(shown.Root());
    }

    // Names that differ only after a long common prefix, or only in their length, are two.
    const std::string good = "<r><!-- c --><a " + prefix + "1=\"p\" " + prefix + "2=\"q\" " + prefix +
                             "=\"\"/>text<b x=\"1\" xx=\"2\"/><?pi x?><c " + many + "/><d z=\"\"/></r>";
    CXMLDocument doc;
    EXPECT_TRUE(doc.LoadXML(CString(TextConv::FromUtf8(good))));
    XmlRead::Document fast, shown;
    EXPECT_TRUE(fast.Load(good));
    NoteNodes notes;
    ASSERT_TRUE(shown.Load(good, notes));
    EXPECT_EQ(notes.seen, "r;#;a " + prefix + "1=p " + prefix + "2=q " + prefix + "=;#;b x=1 xx=2;#;c " +
                              "k0=0 k1=1 k2=2 k3=3 k4=4 k5=5 k6=6 k7=7 k8=8 k9=9;d z=;");
}
