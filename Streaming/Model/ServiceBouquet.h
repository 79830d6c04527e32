// One bouquet of a zapit bouquet list with its channels, and the list of bouquets itself.
#pragma once

#include "ServiceChannel.h"

class AFX_EXT_CLASS CServiceBouquet : public CObject {
    DECLARE_DYNAMIC(CServiceBouquet)

public:
    CServiceBouquet();
    explicit CServiceBouquet(int bHD);
    ~CServiceBouquet() override;
    CServiceBouquet(const CServiceBouquet&) = delete;
    CServiceBouquet& operator=(const CServiceBouquet&) = delete;

    int ParseXML(CXMLNode node);
    int WriteXML(CXMLNode node, int bWithPosition);

    CServiceChannelArray* GetServiceChannels() { return &m_ServiceChannels; }

    CString GetType() const { return m_strType; }
    void SetType(LPCTSTR pszText);
    CString GetID() const { return m_strID; }
    void SetID(LPCTSTR pszText);
    CString GetName() const { return m_strName; }
    void SetName(LPCTSTR pszText);
    CString GetHidden() const { return m_strHidden; }
    void SetHidden(LPCTSTR pszText);
    CString GetLocked() const { return m_strLocked; }
    void SetLocked(LPCTSTR pszText);

    BOOL IsHD() const { return m_bHD; }
    // Sets the flag of the bouquet and of its channel array.
    void SetHD(int bHD);

protected:
    int m_bHD;
    CString m_strType;
    CString m_strID;
    CString m_strName;
    CString m_strHidden;
    CString m_strLocked;
    CServiceChannelArray m_ServiceChannels;
};

class AFX_EXT_CLASS CServiceBouquetArray : public CArray<CServiceBouquet*, CServiceBouquet*> {
    DECLARE_DYNAMIC(CServiceBouquetArray)

public:
    CServiceBouquetArray();
    explicit CServiceBouquetArray(int bHD);
    ~CServiceBouquetArray() override;
    CServiceBouquetArray(const CServiceBouquetArray&) = delete;
    CServiceBouquetArray& operator=(const CServiceBouquetArray&) = delete;

    // Appends the bouquets below the "zapit" root element; call RemoveAll first to re-read.
    int ParseXML(CXMLNode node);
    int WriteXML(CXMLNode node, int bWithPosition);
    // Writes the list into a new document saved at the path.
    int SaveXMLFile(LPCTSTR pszPath, int bWithPosition);

    // Exact, case-sensitive look-up of the first match; -1 when none matches.
    INT_PTR FindByName(LPCTSTR pszName) const;
    // Direction 1 swaps the first match with the bouquet before it, any other with the one after.
    int MoveElementByName(LPCTSTR pszName, int nDirection);

    // Takes the pointers out without deleting the bouquets; the caller owns them then.
    void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1);
    // Deletes the bouquets.
    void RemoveAll();

    BOOL IsHD() const { return m_bHD; }
    void SetHD(int bHD) { m_bHD = bHD; }

protected:
    int m_bHD;
};
