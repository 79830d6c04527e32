// One channel (service) of a transponder in a zapit service list, and the array of them.
#pragma once

#include "CString.h"
#include "Collections.h"
#include "Object.h"
#include "XMLNode.h"

class AFX_EXT_CLASS CTransponderChannel : public CObject {
    DECLARE_DYNAMIC(CTransponderChannel)

public:
    explicit CTransponderChannel(int bHD = 0, int bSat = 0);
    ~CTransponderChannel() override;
    CTransponderChannel(const CTransponderChannel&) = delete;
    CTransponderChannel& operator=(const CTransponderChannel&) = delete;

    int ParseXML(CXMLNode node);
    int WriteXML(CXMLNode node);

    CString GetServiceID() const { return m_strServiceID; }
    void SetServiceID(LPCTSTR pszText);
    CString GetName() const { return m_strName; }
    void SetName(LPCTSTR pszText);
    CString GetServiceType() const { return m_strServiceType; }
    void SetServiceType(LPCTSTR pszText);

    BOOL IsSat() const { return m_bSat; }
    BOOL IsHD() const { return m_bHD; }

protected:
    int m_bSat;
    int m_bHD;
    CString m_strServiceID;
    CString m_strName;
    CString m_strServiceType;
    // Only the HD form carries these.
    CString m_strV;
    CString m_strA;
    CString m_strP;
    CString m_strPmt;
    CString m_strTx;
    CString m_strT;
    CString m_strVt;
    CString m_strNum;

    friend class CTransponderChannelArray;
    friend struct ZapitTestAccess;
};

class AFX_EXT_CLASS CTransponderChannelArray : public CArray<CTransponderChannel*, CTransponderChannel*> {
    DECLARE_DYNAMIC(CTransponderChannelArray)

public:
    // A non-owning array (bOwner 0) only points at channels that transponders own.
    explicit CTransponderChannelArray(int bOwner = 1);
    ~CTransponderChannelArray() override;
    CTransponderChannelArray(const CTransponderChannelArray&) = delete;
    CTransponderChannelArray& operator=(const CTransponderChannelArray&) = delete;

    int ParseXML(CXMLNode node);
    int WriteXML(CXMLNode node);
    void RemoveAll();
    // Ascending by name, in UTF-16 code-unit order.
    void Sort();

    BOOL IsHD() const { return m_bHD; }
    void SetHD(int bHD) { m_bHD = bHD; }
    BOOL IsSat() const { return m_bSat; }
    void SetSat(int bSat) { m_bSat = bSat; }

protected:
    // qsort comparator: each argument points at a CTransponderChannel* element.
    static int Compare(const void* p1, const void* p2);

    int m_bOwner;
    int m_bHD = 0;
    int m_bSat = 0;
};
