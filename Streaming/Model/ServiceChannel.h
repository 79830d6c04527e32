// One channel of a zapit bouquet list, identified by its service, transport-stream and network
// ids and its satellite position, and the array of them.
#pragma once

#include <cstddef>

#include "CString.h"
#include "Collections.h"
#include "Object.h"
#include "XMLNode.h"

class AFX_EXT_CLASS CServiceChannel : public CObject {
    DECLARE_DYNAMIC(CServiceChannel)

public:
    // Plain record a channel can be built from; every text is zero-terminated in its array.
    struct _tagServiceChannelInfo {
        int bHD;
        WCHAR szServiceID[260];
        WCHAR szName[260];
        WCHAR szTSID[260];
        WCHAR szONID[260];
        WCHAR szSat[260];
        WCHAR szFreq[260];
    };

    explicit CServiceChannel(int bHD);
    // Copies the record's texts trimmed; a null record throws CInvalidArgException.
    explicit CServiceChannel(const _tagServiceChannelInfo* pInfo);
    ~CServiceChannel() override;
    CServiceChannel(const CServiceChannel&) = delete;
    CServiceChannel& operator=(const CServiceChannel&) = delete;

    int ParseXML(CXMLNode node);
    // The SD form writes "sat" only with bWithPosition set and a known position.
    int WriteXML(CXMLNode node, int bWithPosition);

    CString GetID() const { return m_strID; }
    void SetID(LPCTSTR pszText);
    CString GetName() const { return m_strName; }
    void SetName(LPCTSTR pszText);
    CString GetTSID() const { return m_strTSID; }
    void SetTSID(LPCTSTR pszText);
    CString GetONID() const { return m_strONID; }
    void SetONID(LPCTSTR pszText);
    CString GetSat() const { return m_strSat; }
    void SetSat(LPCTSTR pszText);
    CString GetFreq() const { return m_strFreq; }
    void SetFreq(LPCTSTR pszText);

    BOOL IsHD() const { return m_bHD; }
    void SetHD(int bHD) { m_bHD = bHD; }

protected:
    int m_bHD;
    CString m_strID;
    CString m_strName;
    CString m_strTSID;
    CString m_strONID;
    CString m_strSat;
    CString m_strFreq;
};

static_assert(sizeof(CServiceChannel::_tagServiceChannelInfo) == 3124);
static_assert(offsetof(CServiceChannel::_tagServiceChannelInfo, bHD) == 0);
static_assert(offsetof(CServiceChannel::_tagServiceChannelInfo, szServiceID) == 4);
static_assert(offsetof(CServiceChannel::_tagServiceChannelInfo, szName) == 524);
static_assert(offsetof(CServiceChannel::_tagServiceChannelInfo, szTSID) == 1044);
static_assert(offsetof(CServiceChannel::_tagServiceChannelInfo, szONID) == 1564);
static_assert(offsetof(CServiceChannel::_tagServiceChannelInfo, szSat) == 2084);
static_assert(offsetof(CServiceChannel::_tagServiceChannelInfo, szFreq) == 2604);

class AFX_EXT_CLASS CServiceChannelArray : public CArray<CServiceChannel*, CServiceChannel*> {
    DECLARE_DYNAMIC(CServiceChannelArray)

public:
    CServiceChannelArray();
    explicit CServiceChannelArray(int bHD);
    ~CServiceChannelArray() override;
    CServiceChannelArray(const CServiceChannelArray&) = delete;
    CServiceChannelArray& operator=(const CServiceChannelArray&) = delete;

    int ParseXML(CXMLNode node);
    int WriteXML(CXMLNode node, int bWithPosition);

    // Exact, case-sensitive look-ups of the first match; -1 or NULL when none matches.
    INT_PTR FindByName(LPCTSTR pszName) const;
    INT_PTR GetItem(LPCTSTR pszID) const;
    CServiceChannel* FindID(LPCTSTR pszID) const;
    // Direction 1 swaps the first match with the element before it, any other with the one after.
    int MoveElementByID(LPCTSTR pszID, int nDirection);
    int MoveElementByName(LPCTSTR pszName, int nDirection);

    // Takes the pointers out without deleting the channels; the caller owns them then.
    void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1);
    // Deletes the channels.
    void RemoveAll();

    BOOL IsHD() const { return m_bHD; }
    void SetHD(int bHD) { m_bHD = bHD; }

protected:
    int m_bHD;
};
