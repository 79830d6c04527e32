// One transponder of a zapit service list with its channels, and the array of them.
#pragma once

#include "TransponderChannel.h"

// The HD and sat flags are fixed at construction and have no setters, since they decide which
// attributes ParseXML expects. Copying is barred because the channel list owns its channels
// through raw pointers.
class AFX_EXT_CLASS CTransponder : public CObject {
    DECLARE_DYNAMIC(CTransponder)

public:
    explicit CTransponder(int bHD = 0, int bSat = 0);
    ~CTransponder() override;
    CTransponder(const CTransponder&) = delete;
    CTransponder& operator=(const CTransponder&) = delete;

    int ParseXML(CXMLNode node);
    int WriteXML(CXMLNode node);

    // Points into this object: the caller must not delete it or use it after the transponder is
    // gone.
    CTransponderChannelArray* GetChannles() { return &m_Channels; }

    CString GetID() const { return m_strID; }
    void SetID(LPCTSTR pszText);
    CString GetOnID() const { return m_strOnID; }
    void SetOnID(LPCTSTR pszText);
    CString GetFrequency() const { return m_strFrequency; }
    void SetFrequency(LPCTSTR pszText);
    CString GetInversion() const { return m_strInversion; }
    void SetInversion(LPCTSTR pszText);
    CString GetSymbolRate() const { return m_strSymbolRate; }
    void SetSymbolRate(LPCTSTR pszText);
    CString GetFecInner() const { return m_strFecInner; }
    void SetFecInner(LPCTSTR pszText);
    CString GetPolarization() const { return m_strPolarization; }
    void SetPolarization(LPCTSTR pszText);

    BOOL IsSat() const { return m_bSat; }
    BOOL IsHD() const { return m_bHD; }

protected:
    // Matters to parsing in the HD form only, where it makes the polarisation attribute
    // compulsory.
    int m_bSat;
    int m_bHD;
    // All values stay text and are never converted to numbers here.
    CString m_strID;
    CString m_strOnID;
    CString m_strFrequency;
    CString m_strInversion;
    CString m_strSymbolRate;
    CString m_strFecInner;
    // Not filled by parsing an HD cable transponder.
    CString m_strPolarization;
    CTransponderChannelArray m_Channels;
};

// Owns its transponders; a copied array would delete them twice, so copying is barred.
class AFX_EXT_CLASS CTransponderArray : public CArray<CTransponder*, CTransponder*> {
    DECLARE_DYNAMIC(CTransponderArray)

public:
    CTransponderArray();
    ~CTransponderArray() override;
    CTransponderArray(const CTransponderArray&) = delete;
    CTransponderArray& operator=(const CTransponderArray&) = delete;

    int ParseXML(CXMLNode node);
    int WriteXML(CXMLNode node);
    // Deletes the transponders too, so pointers obtained from the array become invalid.
    void RemoveAll();

    BOOL IsHD() const { return m_bHD; }
    void SetHD(int bHD) { m_bHD = bHD; }
    BOOL IsSat() const { return m_bSat; }
    void SetSat(int bSat) { m_bSat = bSat; }

protected:
    // Set both before ParseXML; 0 selects the SD form.
    int m_bHD = 0;
    int m_bSat = 0;
};
