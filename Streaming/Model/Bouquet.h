// A bouquet (named channel list) of the receiver with the channels it owns.
#pragma once

#include "ChannelArray.h"

class AFX_EXT_CLASS CBouquet : public CDragDropObject {
    DECLARE_SERIAL(CBouquet)

public:
    CBouquet();
    // Texts are stored trimmed; a null text leaves the field empty.
    CBouquet(LPCTSTR pszID, LPCTSTR pszName);
    // Deep: the channels are copied. The extra id is copied too.
    CBouquet(const CBouquet& src);
    CBouquet& operator=(const CBouquet& src);
    ~CBouquet() override;

    LPCTSTR GetID() const { return m_ID; }
    LPCTSTR GetName() const { return m_Name; }
    LPCTSTR GetFavID() const { return m_FavID; }
    void SetId(LPCTSTR pszID);
    void SetName(LPCTSTR pszName);
    void SetFavId(LPCTSTR pszFavID);

    CChannelArray* GetChannels() { return &m_Channels; }
    // The bouquet takes the channel over; NULL is ignored.
    void AddChannel(CChannel* pChannel);

    // The first channel that is not a comment (when bSkipComment is 1) and, with bICAM 1, carries
    // a stream URL; with bICAM 0 any such channel; with another bICAM none.
    CChannel* FindFirstUsableChannel(int bICAM, int bSkipComment);
    // The rule FindFirstUsableChannel picks by, for one channel.
    static BOOL IsUsableChannel(const CChannel& channel, int bICAM, int bSkipComment);

    BOOL IsChannelAlreadySelected(LPCTSTR pszChannelID, COleDateTime& lastSelected);
    BOOL SetChannelAlreadySelected(LPCTSTR pszChannelID, const COleDateTime& lastSelected);

    // Id, name (untrimmed on load), then the channel list. The extra id is not stored.
    void Serialize(CArchive& ar) override;

protected:
    CString m_FavID;
    CString m_ID;
    CString m_Name;
    CChannelArray m_Channels;
};
