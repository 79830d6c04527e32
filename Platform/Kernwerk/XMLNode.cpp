/*
 * Implements the node, element, attribute and list handles over one shared pugixml tree. A handle
 * pairs the shared tree with a raw pugixml pointer, so the pointer is usable as long as the handle
 * holds the tree. Look-ups run through Select or NextInSubtree and wrap what they find into new
 * handles on the same tree. Elements not yet attached wait under a hidden holder at the top level,
 * which the root look-up and Select pass over, until AppendChild moves them. A call that returns
 * FALSE leaves its output argument as it was.
 */
#include "XMLNode.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "XMLData.h"
#include "XMLDocument.h"
#include "XMLRead.h"

// ---------------------------------------------------------------------------------------------
// Shared tree and helpers

pugi::xml_node CXMLDocumentData::Pending()
{
    // Made on first use. The holder is recognised by its handle, not its name, so a document's own
    // "_" element is not mistaken for it.
    if (!pending) pending = doc.append_child("_");
    return pending;
}

bool CXMLDocumentData::IsPending(pugi::xml_node n) const
{
    if (!pending) return false;
    // Climbs from the node itself to the top, so the holder counts as pending too.
    for (; n; n = n.parent())
        if (n == pending) return true;
    return false;
}

pugi::xml_node CXMLDocumentData::Root() const
{
    pugi::xml_node root;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        // The holder is an element beside the root and would otherwise count as a second one.
        if (n.type() != pugi::node_element || IsPendingHolder(n)) continue;
        if (root) return pugi::xml_node();
        root = n;
    }
    return root;
}

namespace XmlImpl {

// Null and empty text give the same result, so callers that must refuse null test for it first.
std::string Utf8(LPCTSTR s) { return s ? TextConv::ToUtf8(s) : std::string(); }

CString Text(const char* utf8)
{
    if (!utf8 || !*utf8) return CString();
    return CString(TextConv::FromUtf8(utf8));
}

// Serves UTF-8 bytes in IsPlainName and UTF-16 units in IsValidName. Everything from 0x80 up
// passes, which lets non-ASCII letters through in both.
static bool IsNameStart(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80; }
static bool IsNameChar(unsigned c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Chooses between direct name comparison and XPath. "a-1" and "a:b" are plain, the latter compared
// with its prefix as written; "a/b", "@id" and "a[1]" are not.
bool IsPlainName(const std::string& name)
{
    if (name == "*") return true;
    if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!IsNameChar(c)) return false;
    return true;
}

bool IsValidName(LPCTSTR name)
{
    if (!name || !*name || !IsNameStart(name[0])) return false;
    // The two noncharacters are excluded by hand because IsNameChar accepts all units from 0x80
    // up.
    for (; *name; ++name)
        if (!IsNameChar(*name) || *name == 0xFFFE || *name == 0xFFFF) return false;
    return true;
}

// Start with cur equal to top, then pass in each result. For a top with children a and c, where a
// holds b, the order is a, b, c and then a null node.
pugi::xml_node NextInSubtree(pugi::xml_node top, pugi::xml_node cur)
{
    if (pugi::xml_node child = cur.first_child()) return child;
    // Top is tested before its sibling is asked for; otherwise the walk would run on into the rest
    // of the document.
    while (cur && cur != top) {
        if (pugi::xml_node next = cur.next_sibling()) return next;
        cur = cur.parent();
    }
    return pugi::xml_node();
}

static bool NameMatches(pugi::xml_node n, const std::string& name)
{
    return n.type() == pugi::node_element && (name == "*" || name == n.name());
}

// True means the path could be evaluated, even if nothing matched, so callers test `out` as well.
// A plain name looks at direct children only, unlike CXMLDocument::FindNode, which searches the
// whole document for it.
bool Select(const CXMLDocumentData& data, pugi::xml_node context, const std::string& path, bool first,
            std::vector<pugi::xml_node_struct*>& out)
{
    if (!context || path.empty()) return false;
    if (IsPlainName(path)) {
        for (pugi::xml_node n = context.first_child(); n; n = n.next_sibling()) {
            if (!NameMatches(n, path) || data.IsPendingHolder(n)) continue;
            out.push_back(n.internal_object());
            if (first) break;
        }
        return true;
    }
    try {
        pugi::xpath_query query(path.c_str());
        pugi::xpath_node_set set = query.evaluate_node_set(context);
        // XPath does not promise document order. Without the sort, `first` could take a later
        // match.
        set.sort();
        // A path that leaves the context's part of the tree must not reach elements that are
        // still waiting to be appended, nor their hidden holder.
        const bool contextPending = data.IsPending(context);
        for (const pugi::xpath_node& x : set) {
            pugi::xml_node n = x.node();
            // Attribute results carry no node of their own and are skipped: "@id" evaluates to
            // true with nothing added.
            if (!n || x.attribute() || data.IsPendingHolder(n)) continue;
            // A context that is itself waiting may reach waiting nodes, so a new element can be
            // searched before it is appended.
            if (!contextPending && data.IsPending(n)) continue;
            out.push_back(n.internal_object());
            if (first) break;
        }
        return true;
    } catch (...) {
        // Bad XPath, a non-node result or no memory.
        return false;
    }
}

}  // namespace XmlImpl

using namespace XmlImpl;

// ---------------------------------------------------------------------------------------------
// CXMLNode

BOOL CXMLNode::IsValid() const { return m_data && m_node ? TRUE : FALSE; }

BOOL CXMLNode::GetElement(CXMLElement& element) const
{
    // Text, comments and the document node are refused, so an element handle got here really
    // stands on an element.
    if (!IsValid() || pugi::xml_node(m_node).type() != pugi::node_element) return FALSE;
    element.m_data = m_data;
    element.m_node = m_node;
    return TRUE;
}

BOOL CXMLNode::GetText(CString& text) const
{
    if (!IsValid()) return FALSE;
    text = XmlRead::Text(pugi::xml_node(m_node));
    return TRUE;
}

BOOL CXMLNode::GetOwnText(CString& text) const
{
    if (!IsValid()) return FALSE;
    text = XmlRead::OwnText(pugi::xml_node(m_node));
    return TRUE;
}

// The child can be of any type, including text or a comment. Selecting "*" gives the first element
// child instead.
BOOL CXMLNode::GetFirstChild(CXMLNode& child) const
{
    if (!IsValid()) return FALSE;
    pugi::xml_node n = pugi::xml_node(m_node).first_child();
    if (!n) return FALSE;
    child = CXMLNode(m_data, n.internal_object());
    return TRUE;
}

BOOL CXMLNode::SelectSingleNode(LPCTSTR path, CXMLNode& node) const
{
    if (!IsValid() || !path) return FALSE;
    std::vector<pugi::xml_node_struct*> found;
    // The second test is needed because Select also returns true when it found nothing.
    if (!Select(*m_data, pugi::xml_node(m_node), Utf8(path), true, found) || found.empty()) return FALSE;
    node = CXMLNode(m_data, found.front());
    return TRUE;
}

// No match is a success with an empty list; FALSE means an invalid handle, a null path or one that
// cannot be evaluated.
BOOL CXMLNode::SelectNodes(LPCTSTR path, CXMLNodeList& list) const
{
    if (!IsValid() || !path) return FALSE;
    std::vector<pugi::xml_node_struct*> found;
    if (!Select(*m_data, pugi::xml_node(m_node), Utf8(path), false, found)) return FALSE;
    list.m_data = m_data;
    list.m_nodes = std::move(found);
    // Tells a filled but empty list from one that was never filled.
    list.m_valid = true;
    return TRUE;
}

// Within one tree the child is moved and its old handles follow it. From another tree a deep copy
// is added: `child` still refers to the original, and only `newChild` to the copy.
BOOL CXMLNode::AppendChild(const CXMLNode& child, CXMLNode& newChild)
{
    if (!IsValid() || !child.IsValid()) return FALSE;
    pugi::xml_node parent(m_node);
    pugi::xml_node node(child.m_node);
    if (parent.type() != pugi::node_element || m_data->IsPendingHolder(parent)) return FALSE;
    pugi::xml_node added;
    if (child.m_data == m_data) {
        // The root element stays the root; moving a node into its own subtree is refused by
        // append_move.
        if (node.parent() == m_data->doc) return FALSE;
        added = parent.append_move(node);
    } else {
        // A whole document cannot become a child; its root element has to be passed instead.
        if (node.type() == pugi::node_document) return FALSE;
        added = parent.append_copy(node);
    }
    if (!added) return FALSE;
    newChild = CXMLNode(m_data, added.internal_object());
    return TRUE;
}

BOOL CXMLNode::GetOwnerDocument(CXMLDocument& document) const
{
    if (!IsValid()) return FALSE;
    document.m_data = m_data;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CXMLElement

BOOL CXMLElement::GetAttribute(LPCTSTR name, CString& value) const
{
    if (!IsValid() || !name) return FALSE;
    pugi::xml_attribute a = pugi::xml_node(m_node).attribute(Utf8(name).c_str());
    // An attribute with an empty value is still found: TRUE with an empty text.
    if (!a) return FALSE;
    value = Text(a.value());
    return TRUE;
}

BOOL CXMLElement::HasAttribute(LPCTSTR name) const
{
    if (!IsValid() || !name) return FALSE;
    return pugi::xml_node(m_node).attribute(Utf8(name).c_str()) ? TRUE : FALSE;
}

BOOL CXMLElement::GetAttributeNode(LPCTSTR name, CXMLAttribute& attribute) const
{
    if (!IsValid() || !name) return FALSE;
    pugi::xml_attribute a = pugi::xml_node(m_node).attribute(Utf8(name).c_str());
    if (!a) return FALSE;
    attribute.m_data = m_data;
    attribute.m_attr = a.internal_object();
    return TRUE;
}

static bool IsXmlChar(char16_t c)
{
    // Surrogates pass as single units, so characters beyond 16 bits stay whole.
    return c >= 0x20 ? (c != 0xFFFE && c != 0xFFFF) : (c == u'\t' || c == u'\n' || c == u'\r');
}

// Overwrites an attribute of that name or adds it, so none occurs twice, which the loads would
// refuse. An empty value is allowed, null is not.
BOOL CXMLElement::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (!IsValid() || !value || !IsValidName(name)) return FALSE;
    std::u16string clean;
    // Control characters cannot stand in XML 1.0, not even escaped. They are dropped without an
    // error: "A", code 1, "B" is stored as "AB".
    for (LPCTSTR p = value; *p; ++p)
        if (IsXmlChar(*p)) clean.push_back(*p);
    pugi::xml_node node(m_node);
    const std::string n = Utf8(name);
    pugi::xml_attribute a = node.attribute(n.c_str());
    if (!a) a = node.append_attribute(n.c_str());
    return a && a.set_value(TextConv::ToUtf8(clean).c_str()) ? TRUE : FALSE;
}

// Writes 3.0 as "3", 0.1 as "0.1" and 1e15 as "1e+15".
BOOL CXMLElement::SetAttribute(LPCTSTR name, double value)
{
    char buf[64];
    // NaN and the infinities come first, spelled as XML Schema has them; the number formats below
    // would write them differently.
    if (std::isnan(value)) {
        std::snprintf(buf, sizeof buf, "NaN");
    } else if (std::isinf(value)) {
        std::snprintf(buf, sizeof buf, value > 0 ? "INF" : "-INF");
    } else if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        // Whole numbers below 1e15 are exact in a double, so all printed digits are true.
        std::snprintf(buf, sizeof buf, "%.0f", value + 0.0);  // + 0.0 turns -0 into 0
    } else {
        // Gives the shortest text that reads back as the same value, with a point whatever the
        // locale. It writes no terminator, hence the byte held back for it.
        auto r = std::to_chars(buf, buf + sizeof buf - 1, value);
        *r.ptr = '\0';
    }
    const CString text(buf);
    return SetAttribute(name, text.GetString());
}

// Collects descendants at every depth in document order, without the element itself. The name is
// compared literally or is "*"; a path such as "a/b" matches nothing.
BOOL CXMLElement::GetElementsByTagName(LPCTSTR name, CXMLNodeList& list) const
{
    if (!IsValid() || !name) return FALSE;
    const std::string n = Utf8(name);
    if (n.empty()) return FALSE;
    const pugi::xml_node top(m_node);
    std::vector<pugi::xml_node_struct*> found;
    for (pugi::xml_node cur = NextInSubtree(top, top); cur; cur = NextInSubtree(top, cur))
        if (NameMatches(cur, n)) found.push_back(cur.internal_object());
    list.m_data = m_data;
    list.m_nodes = std::move(found);
    list.m_valid = true;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CXMLAttribute

BOOL CXMLAttribute::IsValid() const { return m_data && m_attr ? TRUE : FALSE; }

BOOL CXMLAttribute::GetName(CString& name) const
{
    if (!IsValid()) return FALSE;
    name = Text(pugi::xml_attribute(m_attr).name());
    return TRUE;
}

BOOL CXMLAttribute::GetValue(CString& value) const
{
    if (!IsValid()) return FALSE;
    value = Text(pugi::xml_attribute(m_attr).value());
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CXMLNodeList

BOOL CXMLNodeList::GetLength(LONG& length) const
{
    // Only a list that was never filled fails here; an empty one gives 0.
    if (!m_valid) return FALSE;
    length = static_cast<LONG>(m_nodes.size());
    return TRUE;
}

BOOL CXMLNodeList::GetItem(LONG index, CXMLNode& node) const
{
    // The index counts from 0, and the length itself is already refused, so a loop may run until
    // the first FALSE.
    if (!m_valid || index < 0 || static_cast<size_t>(index) >= m_nodes.size()) return FALSE;
    node = CXMLNode(m_data, m_nodes[static_cast<size_t>(index)]);
    return TRUE;
}
