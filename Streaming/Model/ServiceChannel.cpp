/*
 * Maps the text fields of a channel to XML attributes in two forms, and keeps an array of such
 * channels. The HD form uses short attribute names and carries all six fields; the SD form uses
 * long names, has no frequency and treats the satellite position separately. The array's flag
 * picks the element tag and is copied into each channel it reads, where it picks the attribute
 * names. Look-ups and moves share helpers that are keyed on either the id or the name.
 */
#include "ServiceChannel.h"

#include "Exceptions.h"
#include "ZapitXml.h"

IMPLEMENT_DYNAMIC(CServiceChannel, CObject)
IMPLEMENT_DYNAMIC(CServiceChannelArray, CObject)

namespace {

// The record's text up to its terminator, never past the end of its array.
CString RecordText(const WCHAR (&text)[260])
{
    // The index is tested before the character is read, so a text that fills the array without a
    // terminator gives all 260 characters and nothing beyond.
    int length = 0;
    while (length < 260 && text[length]) ++length;
    CString value(text, length);
    value.Trim();
    return value;
}

}  // namespace

CServiceChannel::CServiceChannel(int bHD) : m_bHD(bHD) {}

CServiceChannel::CServiceChannel(const _tagServiceChannelInfo* pInfo) : m_bHD(0)
{
    // Checked before the first field of the record is read. A throw from a constructor leaves no
    // object, so the caller has nothing to delete.
    if (!pInfo) AfxThrowInvalidArgException();
    m_bHD = pInfo->bHD;
    m_strID = RecordText(pInfo->szServiceID);
    m_strName = RecordText(pInfo->szName);
    m_strTSID = RecordText(pInfo->szTSID);
    m_strONID = RecordText(pInfo->szONID);
    m_strSat = RecordText(pInfo->szSat);
    m_strFreq = RecordText(pInfo->szFreq);
}

CServiceChannel::~CServiceChannel() = default;

// As with bouquets, only the setters use SetTrimmed; a parsed attribute goes straight into its
// field.
void CServiceChannel::SetID(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strID, pszText); }
void CServiceChannel::SetName(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strName, pszText); }
void CServiceChannel::SetTSID(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strTSID, pszText); }
void CServiceChannel::SetONID(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strONID, pszText); }
void CServiceChannel::SetSat(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strSat, pszText); }
void CServiceChannel::SetFreq(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strFreq, pszText); }

int CServiceChannel::ParseXML(CXMLNode node)
{
    CXMLElement element;
    if (!node.GetElement(element)) return 0;

    // Pairs an attribute name with the field it fills, so that one loop can read them in order. It
    // holds pointers because GetAttribute writes into the field.
    struct Attr {
        LPCTSTR name;
        CString* field;
    };
    if (m_bHD) {
        const Attr attrs[] = {{_T("i"), &m_strID},   {_T("n"), &m_strName}, {_T("t"), &m_strTSID},
                              {_T("on"), &m_strONID}, {_T("s"), &m_strSat},  {_T("frq"), &m_strFreq}};
        // All six are required. A failure part-way leaves the earlier fields already overwritten,
        // so a channel that returned 0 should be dropped, as the array does.
        for (const Attr& attr : attrs) {
            if (!element.GetAttribute(attr.name, *attr.field)) return 0;
        }
        return 1;
    }

    // The frequency is not read in this form and keeps its old value.
    const Attr attrs[] = {{_T("serviceID"), &m_strID}, {_T("name"), &m_strName}, {_T("tsid"), &m_strTSID},
                          {_T("onid"), &m_strONID}};
    for (const Attr& attr : attrs) {
        if (!element.GetAttribute(attr.name, *attr.field)) return 0;
    }
    try {
        // Either spelling of the position ends up in the same field, so an element read with
        // "sat_position" is written back with "sat".
        if (element.GetAttribute(_T("sat"), m_strSat)) return 1;
        return element.GetAttribute(_T("sat_position"), m_strSat) ? 1 : 0;
    } catch (CException* e) {
        e->Delete();
        // An exception over the position does not reject the channel, because the four attributes
        // that identify it have been read by now.
        return 1;
    }
}

int CServiceChannel::WriteXML(CXMLNode node, int bWithPosition)
{
    CXMLElement element;
    if (!node.GetElement(element)) return 0;

    struct Attr {
        LPCTSTR name;
        // A reference avoids copying the texts; the table lives no longer than this call, so the
        // fields outlast it.
        const CString& value;
    };
    // This form ignores bWithPosition: "s" is written in any case, even when it is empty.
    if (m_bHD) {
        const Attr attrs[] = {{_T("i"), m_strID},   {_T("n"), m_strName}, {_T("t"), m_strTSID},
                              {_T("on"), m_strONID}, {_T("s"), m_strSat},  {_T("frq"), m_strFreq}};
        for (const Attr& attr : attrs) {
            if (!element.SetAttribute(attr.name, attr.value)) return 0;
        }
        return 1;
    }

    const Attr attrs[] = {{_T("serviceID"), m_strID}, {_T("name"), m_strName}, {_T("tsid"), m_strTSID},
                          {_T("onid"), m_strONID}};
    for (const Attr& attr : attrs) {
        if (!element.SetAttribute(attr.name, attr.value)) return 0;
    }
    if (bWithPosition && !m_strSat.IsEmpty() && !element.SetAttribute(_T("sat"), m_strSat)) return 0;
    return 1;
}

CServiceChannelArray::CServiceChannelArray() : m_bHD(0) {}

CServiceChannelArray::CServiceChannelArray(int bHD) : m_bHD(bHD) {}

CServiceChannelArray::~CServiceChannelArray() { RemoveAll(); }

void CServiceChannelArray::RemoveAt(INT_PTR nIndex, INT_PTR nCount)
{
    CArray<CServiceChannel*, CServiceChannel*>::RemoveAt(nIndex, nCount);
}

void CServiceChannelArray::RemoveAll()
{
    // The array owns its channels, so this loop has to run before the base call forgets the
    // pointers.
    for (INT_PTR i = 0; i < GetSize(); ++i) delete GetAt(i);
    CArray<CServiceChannel*, CServiceChannel*>::RemoveAll();
}

int CServiceChannelArray::ParseXML(CXMLNode node)
{
    CXMLNodeList list;
    LONG count = 0;
    // The flag has to match the document. With the wrong one the query looks for the other tag,
    // and if it succeeds with no elements the result is 1 and an empty array.
    if (!node.SelectNodes(m_bHD ? _T("S") : _T("channel"), list) || !list.GetLength(count)) return 0;
    for (LONG i = 0; i < count; ++i) {
        CXMLNode child;
        if (!list.GetItem(i, child)) return 0;
        CServiceChannel* pChannel = new CServiceChannel(m_bHD);
        if (!pChannel->ParseXML(child)) {
            // Only a channel that was read completely is handed to the array; until then this
            // method has to free it.
            delete pChannel;
            return 0;
        }
        ZapitXml::AddOwned(*this, pChannel);
    }
    return 1;
}

int CServiceChannelArray::WriteXML(CXMLNode node, int bWithPosition)
{
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        CServiceChannel* pChannel = GetAt(i);
        if (!pChannel) continue;
        CXMLNode child;
        // The tag follows the array's flag, but the attributes follow the channel's. A channel
        // built from a record brings the record's flag along, and it has to equal the array's for
        // the element to be readable again.
        if (!ZapitXml::AppendElement(node, m_bHD ? _T("S") : _T("channel"), child) ||
            !pChannel->WriteXML(child, bWithPosition))
            return 0;
    }
    return 1;
}

INT_PTR CServiceChannelArray::FindByName(LPCTSTR pszName) const
{
    return ZapitXml::FindFirst(*this, pszName, [](const CServiceChannel& c) { return c.GetName(); });
}

INT_PTR CServiceChannelArray::GetItem(LPCTSTR pszID) const
{
    // Returns an index, not a channel; FindID is the variant that gives the object.
    return ZapitXml::FindFirst(*this, pszID, [](const CServiceChannel& c) { return c.GetID(); });
}

CServiceChannel* CServiceChannelArray::FindID(LPCTSTR pszID) const
{
    const INT_PTR index = GetItem(pszID);
    // The index has to be tested because -1 is no valid position for GetAt. The channel returned
    // still belongs to the array.
    return index < 0 ? nullptr : GetAt(index);
}

int CServiceChannelArray::MoveElementByID(LPCTSTR pszID, int nDirection)
{
    // Same helper as the move by name; only the key differs, so both treat the direction alike.
    return ZapitXml::MoveElement(*this, pszID, nDirection, [](const CServiceChannel& c) { return c.GetID(); });
}

int CServiceChannelArray::MoveElementByName(LPCTSTR pszName, int nDirection)
{
    return ZapitXml::MoveElement(*this, pszName, nDirection, [](const CServiceChannel& c) { return c.GetName(); });
}
