// Handles onto the nodes of a CXMLDocument: CXMLNode, CXMLElement, CXMLAttribute, CXMLNodeList.
//
// A handle is a small value (a tree position plus a shared reference to the document's tree), so
// it may be copied freely and stays usable as long as it lives, even past the CXMLDocument object
// it came from. Every operation returns a BOOL; on FALSE its out arguments are left as they were,
// so `node.SelectSingleNode(_T("a"), node)` is safe. Handles of one document are not thread-safe.
#pragma once

#include <memory>
#include <vector>

#include "CString.h"

namespace pugi {
struct xml_node_struct;
struct xml_attribute_struct;
}  // namespace pugi

struct CXMLDocumentData;
class CXMLDocument;
class CXMLElement;
class CXMLNodeList;
class CXMLAttribute;

class AFX_EXT_CLASS CXMLNode {
public:
    CXMLNode() = default;

    // TRUE when the handle refers to a node.
    BOOL IsValid() const;
    // The node as an element; FALSE when it is not one (text, comment).
    BOOL GetElement(CXMLElement& element) const;
    // The text of the node and all its descendants, joined, with the surrounding white space
    // (blank, tab, CR, LF) dropped. An element without text gives TRUE and an empty text.
    BOOL GetText(CString& text) const;
    // Only the node's own text: its text and CDATA children, joined and trimmed as GetText does;
    // what its child elements hold is left out.
    BOOL GetOwnText(CString& text) const;
    // The first child node of any kind; FALSE when there is none.
    BOOL GetFirstChild(CXMLNode& child) const;

    // Paths: a plain element name (or "*") selects children; anything else is an XPath 1.0
    // location path ("a/b", ".//name", "//name", "/root/a") evaluated from this node.
    // SelectSingleNode gives the first match in document order and FALSE when nothing matches;
    // SelectNodes gives TRUE with a possibly empty list, FALSE only for a bad path or node.
    BOOL SelectSingleNode(LPCTSTR path, CXMLNode& node) const;
    BOOL SelectNodes(LPCTSTR path, CXMLNodeList& list) const;

    // Appends `child` as the last child of this element. A node of the same document is moved
    // (a new element from CXMLDocument::CreateDocumentElement is attached), `newChild` then
    // refers to the same node; a node of another document is copied and `newChild` is the copy.
    BOOL AppendChild(const CXMLNode& child, CXMLNode& newChild);
    // The document that holds the node.
    BOOL GetOwnerDocument(CXMLDocument& document) const;

protected:
    CXMLNode(const std::shared_ptr<CXMLDocumentData>& data, pugi::xml_node_struct* node) : m_data(data), m_node(node) {}

    std::shared_ptr<CXMLDocumentData> m_data;
    pugi::xml_node_struct* m_node = nullptr;

    friend class CXMLDocument;
    friend class CXMLNodeList;
    friend class CXMLElement;
};

class AFX_EXT_CLASS CXMLElement : public CXMLNode {
public:
    CXMLElement() = default;

    // Attribute reads have three outcomes: missing (FALSE, `value` untouched, so a default kept
    // in it survives), present but empty (TRUE, empty text) and present (TRUE, the text).
    BOOL GetAttribute(LPCTSTR name, CString& value) const;
    BOOL HasAttribute(LPCTSTR name) const;
    BOOL GetAttributeNode(LPCTSTR name, CXMLAttribute& attribute) const;

    // Sets (or replaces) an attribute. Characters XML cannot carry (C0 controls other than tab,
    // CR, LF; U+FFFE, U+FFFF) are dropped so the saved file stays well-formed. A number is written
    // as a whole number when it is one ("90"), else in its shortest exact form ("2.5").
    BOOL SetAttribute(LPCTSTR name, LPCTSTR value);
    BOOL SetAttribute(LPCTSTR name, double value);

    // All descendant elements of that name ("*": all) in document order, this element excluded.
    BOOL GetElementsByTagName(LPCTSTR name, CXMLNodeList& list) const;

private:
    friend class CXMLNode;
    friend class CXMLDocument;
};

class AFX_EXT_CLASS CXMLAttribute {
public:
    CXMLAttribute() = default;

    BOOL IsValid() const;
    BOOL GetName(CString& name) const;
    BOOL GetValue(CString& value) const;

private:
    std::shared_ptr<CXMLDocumentData> m_data;
    pugi::xml_attribute_struct* m_attr = nullptr;

    friend class CXMLElement;
};

// A fixed list of nodes, taken when it was selected.
class AFX_EXT_CLASS CXMLNodeList {
public:
    CXMLNodeList() = default;

    // TRUE for a list that came from a selection (also an empty one).
    BOOL IsValid() const { return m_valid ? TRUE : FALSE; }
    BOOL GetLength(LONG& length) const;
    BOOL GetItem(LONG index, CXMLNode& node) const;

private:
    std::shared_ptr<CXMLDocumentData> m_data;
    std::vector<pugi::xml_node_struct*> m_nodes;
    bool m_valid = false;

    friend class CXMLNode;
    friend class CXMLElement;
};
