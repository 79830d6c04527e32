/*
 * Reads and writes the transponder level of a zapit service list. The array selects the child
 * elements and builds one object per element with its own HD and sat flags; each object reads its
 * attributes and then hands the same node to its channel list, so one call descends the whole
 * tree. Writing descends the same way but uses the SD names only. Methods answer 1 or 0, and the
 * first 0 from below ends the run, while entries the array took in before it stay there.
 */
#include "Transponder.h"

#include "Exceptions.h"
#include "Trace.h"
#include "ZapitXml.h"

IMPLEMENT_DYNAMIC(CTransponder, CObject)
IMPLEMENT_DYNAMIC(CTransponderArray, CObject)

CTransponder::CTransponder(int bHD, int bSat) : m_bSat(bSat), m_bHD(bHD), m_Channels(1)
{
    // The list was constructed as owner (1), so the channels are deleted together with this
    // transponder.
    m_Channels.SetHD(bHD);
}

CTransponder::~CTransponder() = default;

// These setters serve callers that edit a transponder; ParseXML fills the fields straight from the
// attributes without passing through them.
void CTransponder::SetID(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strID, pszText); }
void CTransponder::SetOnID(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strOnID, pszText); }
void CTransponder::SetFrequency(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strFrequency, pszText); }
void CTransponder::SetInversion(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strInversion, pszText); }
void CTransponder::SetSymbolRate(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strSymbolRate, pszText); }
void CTransponder::SetFecInner(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strFecInner, pszText); }
void CTransponder::SetPolarization(LPCTSTR pszText) { ZapitXml::SetTrimmed(m_strPolarization, pszText); }

// Returns 0 at the first missing attribute, leaving the fields read so far filled, so a
// transponder that failed here should be discarded, as the array does.
int CTransponder::ParseXML(CXMLNode node)
{
    try {
        CXMLElement element;
        if (!node.GetElement(element) || !element.GetAttribute(_T("id"), m_strID)) return 0;

        struct Attr {
            LPCTSTR name;
            CString* field;
        };
        if (m_bHD) {
            const Attr attrs[] = {{_T("on"), &m_strOnID},
                                  {_T("frq"), &m_strFrequency},
                                  {_T("inv"), &m_strInversion},
                                  {_T("sr"), &m_strSymbolRate},
                                  {_T("fec"), &m_strFecInner}};
            for (const Attr& attr : attrs) {
                if (!element.GetAttribute(attr.name, *attr.field)) return 0;
            }
            // Cable transponders carry no polarisation in the HD form.
            if (m_bSat && !element.GetAttribute(_T("pol"), m_strPolarization)) return 0;
        } else {
            // The SD form demands all six, polarization included, whatever m_bSat says.
            const Attr attrs[] = {{_T("onid"), &m_strOnID},
                                  {_T("frequency"), &m_strFrequency},
                                  {_T("inversion"), &m_strInversion},
                                  {_T("symbol_rate"), &m_strSymbolRate},
                                  {_T("fec_inner"), &m_strFecInner},
                                  {_T("polarization"), &m_strPolarization}};
            for (const Attr& attr : attrs) {
                if (!element.GetAttribute(attr.name, *attr.field)) return 0;
            }
        }

        // Both flags must be set before the list parses: it picks its element name by the HD flag
        // and passes both on to each channel it creates.
        m_Channels.SetHD(m_bHD);
        m_Channels.SetSat(m_bSat);
        return m_Channels.ParseXML(node);
    } catch (CException* e) {
        CTRACE(_T("CTransponder::ParseXML: error while parsing file..."));
        e->Delete();
        return 0;
    }
}

// The attributes are set before the channels are written, so a 0 can leave the node partly filled.
// An HD transponder that holds channels ends with 0, because an HD channel refuses to be written.
int CTransponder::WriteXML(CXMLNode node)
{
    try {
        CXMLElement element;
        if (!node.GetElement(element)) return 0;
        const struct {
            LPCTSTR name;
            const CString& value;
        } attrs[] = {{_T("id"), m_strID},
                     {_T("onid"), m_strOnID},
                     {_T("frequency"), m_strFrequency},
                     {_T("inversion"), m_strInversion},
                     {_T("symbol_rate"), m_strSymbolRate},
                     {_T("fec_inner"), m_strFecInner},
                     {_T("polarization"), m_strPolarization}};
        for (const auto& attr : attrs) {
            if (!element.SetAttribute(attr.name, attr.value)) return 0;
        }
        return m_Channels.WriteXML(node);
    } catch (CException* e) {
        CTRACE(_T("CTransponder::WriteXML error while writing xml file..."));
        e->Delete();
        return 0;
    }
}

CTransponderArray::CTransponderArray() = default;

CTransponderArray::~CTransponderArray() { RemoveAll(); }

// The base array holds bare pointers, so the objects are deleted first, while their addresses are
// still known.
void CTransponderArray::RemoveAll()
{
    for (INT_PTR i = 0; i < GetSize(); ++i) delete GetAt(i);
    CArray<CTransponder*, CTransponder*>::RemoveAll();
}

// Adds to what the array already holds; call RemoveAll first for a fresh load. Exceptions from the
// node list calls are not caught here and reach the caller.
int CTransponderArray::ParseXML(CXMLNode node)
{
    CXMLNodeList list;
    LONG count = 0;
    if (!node.SelectNodes(m_bHD ? _T("TS") : _T("transponder"), list) || !list.GetLength(count)) return 0;
    for (LONG i = 0; i < count; ++i) {
        CXMLNode child;
        if (!list.GetItem(i, child)) return 0;
        CTransponder* pTransponder = new CTransponder(m_bHD, m_bSat);
        if (!pTransponder->ParseXML(child)) {
            // Not yet in the array, so RemoveAll would never reach it.
            delete pTransponder;
            return 0;
        }
        ZapitXml::AddOwned(*this, pTransponder);
    }
    return 1;
}

int CTransponderArray::WriteXML(CXMLNode node)
{
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        CTransponder* pTransponder = GetAt(i);
        // An empty slot produces no element and is no error.
        if (!pTransponder) continue;
        CXMLNode child;
        if (!ZapitXml::AppendElement(node, _T("transponder"), child) || !pTransponder->WriteXML(child)) return 0;
    }
    return 1;
}
