// A satellite or cable position of a zapit service list with its transponders, and the list of
// positions itself (the root of a service list).
#pragma once

#include "Transponder.h"

class AFX_EXT_CLASS CSatellite : public CObject {
    DECLARE_DYNAMIC(CSatellite)

public:
    explicit CSatellite(int bHD = 0, int bSat = 0);
    ~CSatellite() override;
    CSatellite(const CSatellite&) = delete;
    CSatellite& operator=(const CSatellite&) = delete;

    int ParseXML(CXMLNode node);
    int WriteXML(CXMLNode node);

    // These setters keep the text as given (no trimming).
    CString GetName() const { return m_strName; }
    void SetName(LPCTSTR pszText);
    CString GetDiseqc() const { return m_strDiseqc; }
    void SetDiseqc(LPCTSTR pszText);
    CString GetPosition() const { return m_strPosition; }
    void SetPosition(LPCTSTR pszText);

    BOOL IsSat() const { return m_bSat; }
    BOOL IsHD() const { return m_bHD; }

    // The orbital position in tenths of a degree, from the name ("Astra 19.2E" gives "192");
    // 0 and an empty text when the name holds no positive number. East and west look alike.
    int GetSatelliteNumber(CString& strNumber) const;
    // Finds the transponder that holds this very channel object.
    int FindTransponderChannel(const CTransponderChannel* pChannel, CTransponder*& pTransponder);
    // Empties `channels` and fills it with the channels of this service type; they stay owned by
    // their transponders, so pass an array built with owner flag 0.
    void GetTransponderChannels(CTransponderChannelArray& channels, LPCTSTR pszServiceType);

protected:
    int m_bHD;
    int m_bSat;
    CString m_strName;
    CString m_strDiseqc;
    CString m_strPosition;
    CTransponderArray m_Transponders;

    friend struct ZapitTestAccess;
};

class AFX_EXT_CLASS CSatelliteArray : public CArray<CSatellite*, CSatellite*> {
    DECLARE_DYNAMIC(CSatelliteArray)

public:
    explicit CSatelliteArray(int bHD = 0, int bSattelite = 0);
    ~CSatelliteArray() override;
    CSatelliteArray(const CSatelliteArray&) = delete;
    CSatelliteArray& operator=(const CSatelliteArray&) = delete;

    // Appends the positions below the "zapit" root element; call RemoveAll first to re-read.
    int ParseXML(CXMLNode node);
    int WriteXML(CXMLNode node);
    // Writes the list in the SD form into a new document saved at the path.
    int SaveXMLFile(LPCTSTR pszPath);
    void RemoveAll();

    BOOL IsHD() const { return m_bHD; }
    void SetHD(int bHD) { m_bHD = bHD; }
    BOOL IsSattelite() const { return m_bSattelite; }

protected:
    int m_bHD;
    int m_bSattelite;
};
