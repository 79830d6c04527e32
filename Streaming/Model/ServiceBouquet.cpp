/*
 * Moves a list of bouquets between XML and memory. The array creates one object for each "Bouquet"
 * element; the bouquet handles its own attributes and passes the same node to its channel array,
 * which deals with the elements below it. Saving follows the same path into a new document. The HD
 * flag is handed down at construction and decides whether the type and id are written, so it
 * belongs before a read. A read stops at the first bad element and keeps the bouquets already
 * added.
 */
#include "ServiceBouquet.h"

#include "Exceptions.h"
#include "Trace.h"
#include "XMLDocument.h"
#include "ZapitXml.h"

IMPLEMENT_DYNAMIC(CServiceBouquet, CObject)
IMPLEMENT_DYNAMIC(CServiceBouquetArray, CObject)

CServiceBouquet::CServiceBouquet() : CServiceBouquet(0) {}

// A bouquet that is filled by hand and not parsed writes these defaults; the name starts empty.
CServiceBouquet::CServiceBouquet(int bHD)
    : m_bHD(bHD), m_strType(_T("0")), m_strID(_T("0000")), m_strHidden(_T("0")), m_strLocked(_T("0")),
      m_ServiceChannels(bHD)
{
}

CServiceBouquet::~CServiceBouquet() = default;

// The setters go through SetTrimmed, while ParseXML fills the same fields directly, so the
// helper's treatment applies to set texts only.
void CServiceBouquet::SetType(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strType, pszText); }
void CServiceBouquet::SetID(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strID, pszText); }
void CServiceBouquet::SetName(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strName, pszText); }
void CServiceBouquet::SetHidden(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strHidden, pszText); }
void CServiceBouquet::SetLocked(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strLocked, pszText); }

// Channels already in the array keep their own flag. The array's flag picks the element tag and
// the channel's flag picks the attribute names, so converting a filled bouquet means changing the
// channels too.
void CServiceBouquet::SetHD(int bHD)
{
    m_bHD = bHD;
    m_ServiceChannels.SetHD(bHD);
}

int CServiceBouquet::ParseXML(CXMLNode node)
{
    try {
        CXMLElement element;
        if (!node.IsValid() || !node.GetElement(element) || !element.IsValid()) return 0;

        // Optional in both forms. Reading them in the SD form too keeps them through a read and a
        // save, since the SD form is the one that writes them.
        try {
            // The return values are ignored and a throw ends in the inner handler; the outer one
            // would fail the whole bouquet over an optional attribute.
            element.GetAttribute(_T("type"), m_strType);
            element.GetAttribute(_T("bouquet_id"), m_strID);
        } catch (CException* e) {
            e->Delete();
        }

        // These three are required in both forms, and a missing one makes the array stop reading.
        if (!element.GetAttribute(_T("name"), m_strName) || !element.GetAttribute(_T("hidden"), m_strHidden) ||
            !element.GetAttribute(_T("locked"), m_strLocked))
            return 0;
        // One channel that cannot be read fails the bouquet as well, since this result is passed
        // on unchanged.
        return m_ServiceChannels.ParseXML(node);
    } catch (CException* e) {
        CTRACE(_T("CServiceBouquet::ParseXML: error while parsing xml file..."));
        e->Delete();
        return 0;
    }
}

int CServiceBouquet::WriteXML(CXMLNode node, int bWithPosition)
{
    try {
        CXMLElement element;
        if (!node.GetElement(element)) return 0;
        // The HD form leaves both attributes out, even if a read or a setter filled them.
        if (!m_bHD && (!element.SetAttribute(_T("type"), m_strType) || !element.SetAttribute(_T("bouquet_id"), m_strID)))
            return 0;
        if (!element.SetAttribute(_T("name"), m_strName) || !element.SetAttribute(_T("hidden"), m_strHidden) ||
            !element.SetAttribute(_T("locked"), m_strLocked))
            return 0;
        return m_ServiceChannels.WriteXML(node, bWithPosition);
    } catch (CException* e) {
        CTRACE(_T("CServiceBouquet::WriteXML:\terror while writing xml file ..."));
        e->Delete();
        return 0;
    }
}

CServiceBouquetArray::CServiceBouquetArray() : m_bHD(0) {}

CServiceBouquetArray::CServiceBouquetArray(int bHD) : m_bHD(bHD) {}

CServiceBouquetArray::~CServiceBouquetArray() { RemoveAll(); }

void CServiceBouquetArray::RemoveAt(INT_PTR nIndex, INT_PTR nCount)
{
    CArray<CServiceBouquet*, CServiceBouquet*>::RemoveAt(nIndex, nCount);
}

void CServiceBouquetArray::RemoveAll()
{
    // Objects are deleted before the base call drops the only pointers the array has to them.
    for (INT_PTR i = 0; i < GetSize(); ++i) delete GetAt(i);
    CArray<CServiceBouquet*, CServiceBouquet*>::RemoveAll();
}

int CServiceBouquetArray::ParseXML(CXMLNode node)
{
    CXMLNodeList list;
    LONG count = 0;
    // A query that succeeds with no bouquets is a success: count is 0, the loop is skipped and 1
    // is returned. CSatelliteArray::ParseXML treats the same case as a failure.
    if (!node.SelectNodes(_T("Bouquet"), list) || !list.GetLength(count)) return 0;
    for (LONG i = 0; i < count; ++i) {
        CXMLNode child;
        if (!list.GetItem(i, child)) return 0;
        // The flag is copied now, so a later SetHD on the array does not reach bouquets that were
        // already read.
        CServiceBouquet* pBouquet = new CServiceBouquet(m_bHD);
        if (!pBouquet->ParseXML(child)) {
            delete pBouquet;
            return 0;
        }
        ZapitXml::AddOwned(*this, pBouquet);
    }
    return 1;
}

int CServiceBouquetArray::WriteXML(CXMLNode node, int bWithPosition)
{
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        CServiceBouquet* pBouquet = GetAt(i);
        if (!pBouquet) continue;
        CXMLNode child;
        // The element is attached to the tree before it is filled, so a failure leaves a partial
        // tree behind; SaveXMLFile then returns without saving it.
        if (!ZapitXml::AppendElement(node, _T("Bouquet"), child) || !pBouquet->WriteXML(child, bWithPosition)) return 0;
    }
    return 1;
}

int CServiceBouquetArray::SaveXMLFile(LPCTSTR pszPath, int bWithPosition)
{
    if (!pszPath) return 0;
    CXMLDocument document;
    CXMLNode root;
    // CServiceBouquet::WriteXML turns its own exceptions into 0, but one thrown by the document
    // calls here passes on to the caller.
    if (!document.Create(_T("zapit"), TRUE) || !document.FindNode(_T("zapit"), root) || !WriteXML(root, bWithPosition))
        return 0;
    return document.Save(pszPath) ? 1 : 0;
}

INT_PTR CServiceBouquetArray::FindByName(LPCTSTR pszName) const
{
    // The lambda gives the shared search the text to compare; MoveElementByName uses the same key.
    return ZapitXml::FindFirst(*this, pszName, [](const CServiceBouquet& b) { return b.GetName(); });
}

int CServiceBouquetArray::MoveElementByName(LPCTSTR pszName, int nDirection)
{
    return ZapitXml::MoveElement(*this, pszName, nDirection, [](const CServiceBouquet& b) { return b.GetName(); });
}
