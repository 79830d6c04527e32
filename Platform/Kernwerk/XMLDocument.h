// CXMLDocument: an XML document tree (over pugixml) and the entry to its node handles.
//
// A CXMLDocument is itself a handle: copies and CXMLNode::GetOwnerDocument share one tree, which
// lives as long as any handle onto it. Create and the loads give this object a new tree; other
// handles keep the previous one. Every operation returns a BOOL; a malformed or unreadable
// document gives FALSE and leaves this object without a tree.
#pragma once

#include <memory>

#include "XMLNode.h"

class AFX_EXT_CLASS CXMLDocument {
public:
    CXMLDocument() = default;

    // TRUE when the object holds a tree (after Create or a successful load).
    BOOL IsValid() const { return m_data ? TRUE : FALSE; }

    // A new tree with one root element. With `bDeclaration` the saved file starts with the XML
    // declaration.
    BOOL Create(LPCTSTR rootName, BOOL bDeclaration = TRUE);
    // Parses a UTF-16 text. Any encoding its declaration names is ignored: the text is already
    // decoded (receiver replies are turned into CString before they get here).
    BOOL LoadXML(LPCTSTR text);
    // Reads a file in the encoding it declares: UTF-8 (also without declaration), UTF-16 with a
    // byte-order mark, ISO-8859-1, ISO-8859-9 or Windows-1252. Another declared encoding: FALSE.
    BOOL Load(LPCTSTR path);
    // Writes the tree as UTF-8 with `<?xml version="1.0" encoding="UTF-8"?>`, indented. The file
    // is replaced in one step, so a failed save leaves an existing file as it was.
    BOOL Save(LPCTSTR path) const;

    // The root element.
    BOOL GetRootNode(CXMLNode& node) const;
    // A plain name finds the first element of that name anywhere in the document (the root
    // first); any other text is an XPath location path from the document ("/a/b", "//b").
    BOOL FindNode(LPCTSTR path, CXMLNode& node) const;
    // A new element of this document, not yet in the tree; CXMLNode::AppendChild attaches it.
    BOOL CreateDocumentElement(LPCTSTR name, CXMLElement& element);

private:
    std::shared_ptr<CXMLDocumentData> m_data;

    friend class CXMLNode;
};
