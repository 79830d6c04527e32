// Small helpers the zapit list classes share for walking and building their element trees.
#pragma once

#include "CString.h"
#include "XMLDocument.h"

namespace ZapitXml {

// Stores the text trimmed of surrounding white space; a null text leaves the field as it is.
inline void SetTrimmed(CString& field, LPCTSTR text)
{
    if (!text) return;
    field = text;
    field.Trim();
}

// Creates an element of the node's document and appends it as the node's last child.
inline BOOL AppendElement(CXMLNode& parent, LPCTSTR name, CXMLNode& child)
{
    CXMLDocument document;
    CXMLElement element;
    return parent.GetOwnerDocument(document) && document.IsValid() && document.CreateDocumentElement(name, element) &&
           parent.AppendChild(element, child);
}

// Appends an element the array is to own; the element is deleted when the array cannot take it.
template <class Array, class Element> void AddOwned(Array& array, Element* pElement)
{
    try {
        array.Add(pElement);
    } catch (...) {
        delete pElement;
        throw;
    }
}

// Index of the first element whose key text equals the text exactly; -1 when none or no text.
template <class Array, class Key> INT_PTR FindFirst(const Array& array, LPCTSTR text, Key key)
{
    if (!text) return -1;
    for (INT_PTR i = 0; i < array.GetSize(); ++i) {
        const auto* pElement = array.GetAt(i);
        if (pElement && key(*pElement) == text) return i;
    }
    return -1;
}

// Swaps the first match with its neighbour before it (direction 1) or after it (any other).
// Only the first match is tried, so a match already at that end gives 0.
template <class Array, class Key> int MoveElement(Array& array, LPCTSTR text, int nDirection, Key key)
{
    const INT_PTR index = FindFirst(array, text, key);
    if (index < 0) return 0;
    const INT_PTR other = nDirection == 1 ? index - 1 : index + 1;
    if (other < 0 || other >= array.GetSize()) return 0;
    auto* pElement = array.GetAt(index);
    array.SetAt(index, array.GetAt(other));
    array.SetAt(other, pElement);
    return 1;
}

}  // namespace ZapitXml
