// The channel-logo cache: looks a channel's logo up in the logo folder once, keeps it, and
// remembers a missing logo until Reset. The two built-in logos come from the library's resources.
#pragma once

#include "PIconImageArray.h"

class AFX_EXT_CLASS CPIconImageCache : public CObject {
public:
    // No folder: "PIcon" beside the program. Whether the folder exists is decided here, once.
    explicit CPIconImageCache(LPCTSTR lpszCachePath = nullptr, LPCTSTR lpszExtension = u".png");
    ~CPIconImageCache() override;
    CPIconImageCache(const CPIconImageCache&) = delete;
    CPIconImageCache& operator=(const CPIconImageCache&) = delete;

    // The logo of the logo name, else of the channel name; m_ImageUnknown for a channel whose logo
    // is missing; NULL without a logo folder or for the channel names "." and "..". The pointer
    // stays valid until Reset.
    CPIconImage* GetPIconImage(LPCTSTR lpszChannelName, LPCTSTR lpszPIconName);
    // Forgets every logo and every remembered miss.
    void Reset();
    int IsCachePathEnabled() const { return m_bCachePathEnabled; }

    // Loads the built-in logos once per process; 1 afterwards, also when they could not be read.
    static int LoadLocalImages();
    static CPIconImage* GetUnknownImage() { return &m_ImageUnknown; }
    static CPIconImage* GetCommentImage() { return &m_ImageComment; }

    static CPIconImage m_ImageUnknown;
    static CPIconImage m_ImageComment;
    static const TCHAR* const m_pszDEFAULTNAME;
    static const TCHAR* const m_pszCOMMENTNAME;
    static int m_bLocalImages;

protected:
    // Searches the folder for a file whose name ends in `lpszName` and the extension. Not found:
    // with `bPlaceholder` a miss is remembered and m_ImageUnknown returned, else NULL.
    CPIconImage* LoadImageW(LPCTSTR lpszName, int bPlaceholder);

    int m_bCachePathEnabled;
    CPIconImageArray m_arrImages;
    CString m_strCachePath;
    CString m_strExtension;
};
