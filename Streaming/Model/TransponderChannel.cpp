/*
 * Reads, writes and sorts the channels of a transponder. The array picks the matching child
 * elements, creates a channel for each and lets it read its own attributes; a channel that answers
 * 0 is deleted and stops the array's parse with 0. Both levels catch CException, trace it and turn
 * it into 0, so callers test the result only. The array's HD flag must be set before parsing,
 * because it decides both the element name and the attribute set.
 */
#include "TransponderChannel.h"

#include <cstdlib>
#include <vector>

#include "Exceptions.h"
#include "Trace.h"
#include "XMLDocument.h"
#include "ZapitXml.h"

IMPLEMENT_DYNAMIC(CTransponderChannel, CObject)
IMPLEMENT_DYNAMIC(CTransponderChannelArray, CObject)

CTransponderChannel::CTransponderChannel(int bHD, int bSat) : m_bSat(bSat), m_bHD(bHD) {}

CTransponderChannel::~CTransponderChannel() = default;

void CTransponderChannel::SetServiceID(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strServiceID, pszText); }
void CTransponderChannel::SetName(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strName, pszText); }
void CTransponderChannel::SetServiceType(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strServiceType, pszText); }

int CTransponderChannel::ParseXML(CXMLNode node)
{
    try {
        CXMLElement element;
        if (!node.GetElement(element)) return 0;

        // The three SD attributes are all required; the first missing one ends the chain and the
        // later fields keep their old values.
        if (!m_bHD) {
            return element.GetAttribute(_T("service_id"), m_strServiceID) && element.GetAttribute(_T("name"), m_strName) &&
                           element.GetAttribute(_T("service_type"), m_strServiceType)
                       ? 1
                       : 0;
        }

        // The HD form uses one-letter names for the same three values and also requires "t".
        if (!element.GetAttribute(_T("i"), m_strServiceID) || !element.GetAttribute(_T("n"), m_strName) ||
            !element.GetAttribute(_T("s"), m_strServiceType) || !element.IsValid() ||
            !element.GetAttribute(_T("t"), m_strT))
            return 0;

        // A failure inside the second group keeps what was read and still counts as a channel.
        try {
            struct {
                LPCTSTR name;
                CString* field;
            } const group[] = {{_T("num"), &m_strNum}, {_T("v"), &m_strV},     {_T("a"), &m_strA},  {_T("p"), &m_strP},
                               {_T("pmt"), &m_strPmt}, {_T("tx"), &m_strTx}, {_T("vt"), &m_strVt}};
            // The order of the table decides what survives an exception: if reading "a" throws,
            // the num and v values are kept and the inner catch answers 1. An attribute reported
            // as missing takes the other way out and answers 0, which makes the array drop the
            // channel.
            for (const auto& attr : group) {
                if (!element.IsValid() || !element.GetAttribute(attr.name, *attr.field)) return 0;
            }
            return 1;
        } catch (CException* e) {
            e->Delete();
            return 1;
        }
    } catch (CException* e) {
        CTRACE(_T("CTransponderChannel::ParseXML error while parsing xml file..."));
        e->Delete();
        return 0;
    }
}

// The array has already appended the element when this runs, so a 0 leaves an empty or partly
// filled channel element in the document.
int CTransponderChannel::WriteXML(CXMLNode node)
{
    // The file is written in the SD form only, which has no place for the HD-only fields: an HD
    // channel refuses rather than being saved without them.
    if (m_bHD) return 0;
    try {
        CXMLElement element;
        if (!node.GetElement(element)) return 0;
        return element.SetAttribute(_T("service_id"), m_strServiceID) && element.SetAttribute(_T("name"), m_strName) &&
                       element.SetAttribute(_T("service_type"), m_strServiceType)
                   ? 1
                   : 0;
    } catch (CException* e) {
        CTRACE(_T("CTransponderChannel::WriteXML: error while writing xml file..."));
        e->Delete();
        return 0;
    }
}

CTransponderChannelArray::CTransponderChannelArray(int bOwner) : m_bOwner(bOwner) {}

CTransponderChannelArray::~CTransponderChannelArray()
{
    // Without ownership there is nothing to delete, and the base class releases its own pointer
    // storage.
    if (m_bOwner) RemoveAll();
}

// Only an owning array deletes the channels; otherwise just the pointers are dropped and the
// channels live on with their transponders.
void CTransponderChannelArray::RemoveAll()
{
    if (m_bOwner) {
        for (INT_PTR i = 0; i < GetSize(); ++i) delete GetAt(i);
    }
    CArray<CTransponderChannel*, CTransponderChannel*>::RemoveAll();
}

// Creates channels with new, so it belongs on an owning array, which deletes them later. New
// channels are added behind those already present, and the ones read before a failure remain.
int CTransponderChannelArray::ParseXML(CXMLNode node)
{
    try {
        CXMLNodeList list;
        LONG count = 0;
        if (!node.SelectNodes(m_bHD ? _T("S") : _T("channel"), list) || !list.GetLength(count)) return 0;
        for (LONG i = 0; i < count; ++i) {
            CXMLNode child;
            if (!list.GetItem(i, child)) return 0;
            CTransponderChannel* pChannel = new CTransponderChannel(m_bHD, m_bSat);
            if (!pChannel->ParseXML(child)) {
                delete pChannel;
                return 0;
            }
            ZapitXml::AddOwned(*this, pChannel);
        }
        return 1;
    } catch (CException* e) {
        CTRACE(_T("CTransponderChannelArray::ParseXML: error while parsing xml file..."));
        e->Delete();
        return 0;
    }
}

// Writes in array order, so a Sort beforehand decides the order in the file. Empty slots are
// skipped.
int CTransponderChannelArray::WriteXML(CXMLNode node)
{
    try {
        for (INT_PTR i = 0; i < GetSize(); ++i) {
            CTransponderChannel* pChannel = GetAt(i);
            if (!pChannel) continue;
            CXMLNode child;
            if (!ZapitXml::AppendElement(node, _T("channel"), child) || !pChannel->WriteXML(child)) return 0;
        }
        return 1;
    } catch (CException* e) {
        CTRACE(_T("CTransponderChannelArray::WriteXML: error while writing xml file..."));
        e->Delete();
        return 0;
    }
}

int CTransponderChannelArray::Compare(const void* p1, const void* p2)
{
    // The elements are themselves pointers, so qsort passes pointers to pointers and one more
    // dereference is needed.
    const CTransponderChannel* a = *static_cast<CTransponderChannel* const*>(p1);
    const CTransponderChannel* b = *static_cast<CTransponderChannel* const*>(p2);
    // Null entries sort first rather than crash the comparison.
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    // Compares code units without regard to language or case: "Z" (0x5A) comes before "a" (0x61),
    // and "Ä" (0xC4) after "z" (0x7A).
    return a->m_strName.str().compare(b->m_strName.str());
}

// Sorts a copy of the pointers and writes them back slot by slot. No channel is created, copied or
// deleted, so ownership and outside pointers to channels are unaffected. qsort is not stable:
// channels with equal names may change places.
void CTransponderChannelArray::Sort()
{
    std::vector<CTransponderChannel*> items(static_cast<size_t>(GetSize()));
    for (size_t i = 0; i < items.size(); ++i) items[i] = GetAt(static_cast<INT_PTR>(i));
    // With no entries data() may be null, and a single entry needs no sorting.
    if (items.size() > 1) std::qsort(items.data(), items.size(), sizeof(CTransponderChannel*), Compare);
    for (size_t i = 0; i < items.size(); ++i) SetAt(static_cast<INT_PTR>(i), items[i]);
}
