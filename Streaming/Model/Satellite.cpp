/*
 * Reads and writes service-list positions as XML and answers look-ups over their transponders. The
 * array chooses the kind of position from the element names it finds, builds one object per
 * element, and each object takes its attributes before handing the same node to its transponder
 * array. The HD flag travels down that path, so it has to be set before a read starts. The int
 * methods return 1 for success and 0 for failure, and a read that fails keeps the positions added
 * before the bad element.
 */
#include "Satellite.h"

#include <charconv>
#include <climits>
#include <string>

#include "Exceptions.h"
#include "Trace.h"
#include "ZapitXml.h"

IMPLEMENT_DYNAMIC(CSatellite, CObject)
IMPLEMENT_DYNAMIC(CSatelliteArray, CObject)

namespace {

bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsPunctuation(char16_t c)
{
    // The four ASCII ranges between control characters, digits and letters. A space is in none of
    // them, so it ends the number text in GetSatelliteNumber just as a letter does.
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') || (c >= u'{' && c <= u'~');
}

}  // namespace

CSatellite::CSatellite(int bHD, int bSat) : m_bHD(bHD), m_bSat(bSat) {}

CSatellite::~CSatellite() = default;

void CSatellite::SetName(LPCTSTR pszText)
{
    // Null leaves the old text in place; an empty string is the way to clear it.
    if (pszText) m_strName = pszText;
}

void CSatellite::SetDiseqc(LPCTSTR pszText)
{
    if (pszText) m_strDiseqc = pszText;
}

void CSatellite::SetPosition(LPCTSTR pszText)
{
    if (pszText) m_strPosition = pszText;
}

int CSatellite::ParseXML(CXMLNode node)
{
    // Both flags go down before the transponders are parsed at the end of this method; later calls
    // would leave that read working with the array's earlier flags.
    m_Transponders.SetHD(m_bHD);
    m_Transponders.SetSat(m_bSat);

    CXMLElement element;
    if (!node.GetElement(element) || !element.GetAttribute(_T("name"), m_strName)) return 0;
    // Each kind requires its own attribute and leaves the other member untouched. Returning 0 here
    // also ends the read of the whole list.
    if (m_bSat ? !element.GetAttribute(_T("diseqc"), m_strDiseqc) : !element.GetAttribute(_T("position"), m_strPosition))
        return 0;
    return m_Transponders.ParseXML(node);
}

int CSatellite::WriteXML(CXMLNode node)
{
    CXMLElement element;
    // "diseqc" is written for both kinds; a cable position writes whatever SetDiseqc stored, or an
    // empty text.
    if (!node.GetElement(element) || !element.SetAttribute(_T("name"), m_strName) ||
        !element.SetAttribute(_T("diseqc"), m_strDiseqc))
        return 0;
    // The reader needs "position" on a cable element, so a saved cable list reads back.
    if (!m_bSat && !element.SetAttribute(_T("position"), m_strPosition)) return 0;
    return m_Transponders.WriteXML(node);
}

int CSatellite::GetSatelliteNumber(CString& strNumber) const
{
    strNumber.Empty();

    const std::u16string& name = m_strName.str();
    // Everything before the first digit is skipped, a sign included, so "-5.0" is read as 5.0.
    size_t pos = 0;
    while (pos < name.size() && !IsDecimalDigit(name[pos])) ++pos;
    std::string text;
    // Both tests accept ASCII only, so the narrowing cast loses nothing. "Astra 19.2E" yields
    // "19.2", because the letter ends the run.
    for (; pos < name.size() && (IsDecimalDigit(name[pos]) || IsPunctuation(name[pos])); ++pos)
        text.push_back(static_cast<char>(name[pos]));
    if (text.empty()) return 0;

    // Reads the leading number as a decimal, whatever the locale, and ignores what follows it.
    double value = 0;
    // On an overflow from_chars leaves the value at 0, which the range test below turns into a
    // failure. Text such as "1.2.3" is read as 1.2.
    std::from_chars(text.data(), text.data() + text.size(), value);
    value *= 10;
    // The upper limit is checked before the cast because converting a double outside the int range
    // is undefined. 0.05 becomes 0.5 and is refused; 19.25 becomes 192.5 and is cut to 192.
    if (!(value >= 1) || value >= static_cast<double>(INT_MAX)) return 0;
    const int number = static_cast<int>(value);
    strNumber.Format(_T("%d"), number);
    return 1;
}

int CSatellite::FindTransponderChannel(const CTransponderChannel* pChannel, CTransponder*& pTransponder)
{
    // The channel arrays may hold null slots, and a null argument would otherwise match one of
    // them.
    if (!pChannel) return 0;
    for (INT_PTR i = 0; i < m_Transponders.GetSize(); ++i) {
        CTransponder* pCandidate = m_Transponders.GetAt(i);
        if (!pCandidate) continue;
        const CTransponderChannelArray& channels = *pCandidate->GetChannles();
        for (INT_PTR j = 0; j < channels.GetSize(); ++j) {
            // Compares addresses, not contents: an equal copy of a channel is not found. The
            // output pointer is written only on a match.
            if (channels.GetAt(j) == pChannel) {
                pTransponder = pCandidate;
                return 1;
            }
        }
    }
    return 0;
}

void CSatellite::GetTransponderChannels(CTransponderChannelArray& channels, LPCTSTR pszServiceType)
{
    // Emptied before the null test, so a null service type gives an empty result and not the
    // previous one.
    channels.RemoveAll();
    if (!pszServiceType) return;
    for (INT_PTR i = 0; i < m_Transponders.GetSize(); ++i) {
        CTransponder* pTransponder = m_Transponders.GetAt(i);
        if (!pTransponder) continue;
        const CTransponderChannelArray& own = *pTransponder->GetChannles();
        for (INT_PTR j = 0; j < own.GetSize(); ++j) {
            CTransponderChannel* pChannel = own.GetAt(j);
            if (pChannel && pChannel->GetServiceType() == pszServiceType) channels.Add(pChannel);
        }
    }
}

CSatelliteArray::CSatelliteArray(int bHD, int bSattelite) : m_bHD(bHD), m_bSattelite(bSattelite) {}

CSatelliteArray::~CSatelliteArray() { RemoveAll(); }

void CSatelliteArray::RemoveAll()
{
    // The base array frees only its pointer storage, so the objects go first. The base call below
    // must stay qualified, or this method would call itself without end.
    for (INT_PTR i = 0; i < GetSize(); ++i) delete GetAt(i);
    CArray<CSatellite*, CSatellite*>::RemoveAll();
}

int CSatelliteArray::ParseXML(CXMLNode node)
{
    try {
        if (!node.IsValid()) return 0;

        CXMLNodeList list;
        LONG count = 0;
        // "sat" wins when both kinds are present, and the cable elements are then ignored. A query
        // that succeeds with no elements still falls through to "cable". The flag set here is
        // given to each new position and later picks the tag in WriteXML.
        if (node.SelectNodes(_T("sat"), list) && list.GetLength(count) && count > 0) {
            m_bSattelite = 1;
        } else if (node.SelectNodes(_T("cable"), list) && list.GetLength(count) && count > 0) {
            m_bSattelite = 0;
        } else {
            CTRACE(_T("CSatelliteArray::ParseXML: Can't fin sat, cable or cable position ..."));
            return 0;
        }

        for (LONG i = 0; i < count; ++i) {
            CXMLNode child;
            if (!list.GetItem(i, child)) return 0;
            CSatellite* pSatellite = new CSatellite(m_bHD, m_bSattelite);
            if (!pSatellite->ParseXML(child)) {
                // The position is not in the array yet, so RemoveAll would not free it.
                delete pSatellite;
                return 0;
            }
            ZapitXml::AddOwned(*this, pSatellite);
        }
        return 1;
    } catch (CException* e) {
        CTRACE(_T("CSatelliteArray::ParseXML: error while parsing text "));
        e->Delete();
        return 0;
    }
}

int CSatelliteArray::WriteXML(CXMLNode node)
{
    try {
        for (INT_PTR i = 0; i < GetSize(); ++i) {
            CSatellite* pSatellite = GetAt(i);
            if (!pSatellite) continue;
            CXMLNode child;
            // The array's flag picks the tag, while each position's own flag decides about its
            // "position" attribute.
            if (!ZapitXml::AppendElement(node, m_bSattelite ? _T("sat") : _T("cable"), child) ||
                !pSatellite->WriteXML(child))
                return 0;
        }
        return 1;
    } catch (CException* e) {
        CTRACE(_T("CSatelliteArray::WriteXML: error while writing xml file..."));
        e->Delete();
        return 0;
    }
}

int CSatelliteArray::SaveXMLFile(LPCTSTR pszPath)
{
    if (!pszPath) return 0;
    CXMLDocument document;
    CXMLNode root;
    // The tree is built completely in memory first; if any step fails, Save is not called.
    if (!document.Create(_T("zapit"), TRUE) || !document.FindNode(_T("zapit"), root) || !WriteXML(root)) return 0;
    return document.Save(pszPath) ? 1 : 0;
}
