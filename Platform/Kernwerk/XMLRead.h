// Reading large documents (receiver replies of megabytes) without the node handles: the pugixml
// tree is walked directly and only the texts that are kept are converted to UTF-16, once. The
// rules are those of CXMLDocument and CXMLNode: the same documents are refused, texts are joined
// and trimmed as GetText does it.
#pragma once

#include <initializer_list>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "CString.h"

namespace XmlRead {

// A node's attributes as the load's check read them: names and values as they stand in the tree
// (valid while the document lives), in document order, no name twice.
struct Attributes {
    const char* const* names;
    const char* const* values;
    size_t count;
};

// Shown the nodes of a document as it is loaded (Document::Load with a visitor).
class NodeVisitor {
public:
    // `attributes`: the node's own, so a reader needs no walk over them of its own.
    virtual void Visit(pugi::xml_node node, const Attributes& attributes) = 0;

protected:
    ~NodeVisitor() = default;
};

class AFX_EXT_CLASS Document {
public:
    // Parses UTF-16 text; an encoding its declaration names is ignored. False for whatever
    // CXMLDocument::LoadXML refuses (malformed, no single root element, an attribute twice).
    bool Load(std::u16string_view text);
    // The same for UTF-8 bytes, which the document keeps and parses where they stand (no copy).
    bool Load(std::string utf8);
    // The same, showing `visitor` every node below the document, in document order, from the walk
    // that checks the loaded document: a reader that looks at every node spares a walk of its own.
    // The walk ends at the first node that holds an attribute twice (not shown); nodes of a
    // document that is then refused may have been shown.
    bool Load(std::string utf8, NodeVisitor& visitor);

    // The root element; empty before a successful load.
    pugi::xml_node Root() const;
    // The first element of that name anywhere in the document, the root first (as
    // CXMLDocument::FindNode finds a plain name).
    pugi::xml_node Find(const char* name) const;

private:
    // The text as UTF-8, which the tree points into.
    std::string m_text;
    pugi::xml_document m_doc;
    bool m_loaded = false;
};

// Pre-order walk of the descendants of `top` (not `top` itself): the one after `cur`.
AFX_EXT_CLASS pugi::xml_node NextInSubtree(pugi::xml_node top, pugi::xml_node cur);

// The text of the node and all its descendants, joined, without the surrounding blanks, tabs,
// CRs and LFs (CXMLNode::GetText).
AFX_EXT_CLASS CString Text(pugi::xml_node node);
// The same in UTF-8, as it stands in the tree where it can (else in `scratch`); valid while both
// live unchanged.
AFX_EXT_CLASS std::string_view TextUtf8(pugi::xml_node node, std::string& scratch);
// Only the node's own text and CDATA children (CXMLNode::GetOwnText).
AFX_EXT_CLASS CString OwnText(pugi::xml_node node);
// The attribute's value as it stands; false when the attribute is missing (out then untouched).
AFX_EXT_CLASS bool Attribute(pugi::xml_node node, const char* name, CString& out);
// UTF-8 as UTF-16 (invalid bytes as TextConv::Decode takes them).
AFX_EXT_CLASS CString FromUtf8(std::string_view text);
// Parts joined into one text, converted once.
AFX_EXT_CLASS CString FromUtf8(std::initializer_list<std::string_view> parts);
// ASCII widened into `out` (room for text.size() units); false, `out` partly written, at the
// first byte that is not ASCII.
AFX_EXT_CLASS bool WidenAscii(std::string_view text, char16_t* out);
// UTF-16 as UTF-8, exactly sized; a lone surrogate becomes U+FFFD.
AFX_EXT_CLASS std::string ToUtf8(std::u16string_view text);

// Whether a node's or attribute's name begins with `prefix`, or is `wanted`: compared inline, as
// a reply compares a few short names per node and the C library's call costs more than that.
inline bool NameStarts(const char* name, const char* prefix)
{
    for (; *prefix; ++name, ++prefix)
        if (*name != *prefix) return false;
    return true;
}
inline bool NameIs(const char* name, const char* wanted)
{
    for (; *wanted; ++name, ++wanted)
        if (*name != *wanted) return false;
    return *name == '\0';
}

}  // namespace XmlRead
