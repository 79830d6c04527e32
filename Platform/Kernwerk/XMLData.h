// Inside of the XML classes: the shared tree and the helpers both source files use.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "CString.h"

struct CXMLDocumentData {
    pugi::xml_document doc;
    // Elements made by CreateDocumentElement wait below this hidden element until they are
    // appended, so they belong to the tree (handles stay valid when they move) without being
    // seen by the root look-up, the searches or Save.
    pugi::xml_node pending;
    bool declaration = true;

    pugi::xml_node Pending();
    bool IsPendingHolder(pugi::xml_node n) const { return pending && n == pending; }
    // Whether the node sits below the hidden holder.
    bool IsPending(pugi::xml_node n) const;
    // The one root element (none when the document has no or several).
    pugi::xml_node Root() const;
};

namespace XmlRead {
struct Attributes;
}

namespace XmlImpl {
std::string Utf8(LPCTSTR s);
CString Text(const char* utf8);
// A plain element name (or "*") that needs no XPath.
bool IsPlainName(const std::string& name);
// Whether the text is a usable element or attribute name.
bool IsValidName(LPCTSTR name);

// Parses into `doc` with the options of every load; false unless the document parses and has
// exactly one root element and no attribute twice on one element.
bool LoadChecked(pugi::xml_document& doc, const void* data, size_t bytes, pugi::xml_encoding encoding);
// The same over UTF-8 text that the tree then keeps using: it must outlive the document. An
// element's first text, when it comes before any child, is kept as the element's value instead
// of a node of its own (half the nodes of a reply of short fields); XmlRead's texts read it so.
// `visit`, when given, is called for every node below the document, in document order, with the
// node's attributes, from the same walk that checks them; the walk ends at the first node that
// holds one twice (not shown).
typedef void (*Visit)(void* context, pugi::xml_node node, const XmlRead::Attributes& attributes);
bool LoadCheckedInPlace(pugi::xml_document& doc, char* utf8, size_t bytes, Visit visit = nullptr,
                        void* context = nullptr);

// Pre-order walk of the descendants of `top` (not `top` itself).
pugi::xml_node NextInSubtree(pugi::xml_node top, pugi::xml_node cur);

// Evaluates a path from `context`: plain names select children, anything else goes to XPath.
// Adds the matching nodes (document order) to `out`; stops after the first when `first`.
bool Select(const CXMLDocumentData& data, pugi::xml_node context, const std::string& path, bool first,
            std::vector<pugi::xml_node_struct*>& out);
}  // namespace XmlImpl
