// CNewsViewer: picks the news documents from the download server's news listing that the user has
// not seen yet ("Message<date><language>.pdf").
#pragma once

#include <functional>

#include "CString.h"
#include "Collections.h"
#include "Object.h"

class AFX_EXT_CLASS CNewsViewer {
public:
    // Reads the page at the address into text: 1 when it was read, anything else when not.
    typedef std::function<int(const CString& address, CString& text)> PageReader;

    // Throws the invalid-argument exception for a null address or suffix, before any request. The
    // second and fourth texts are accepted for the callers and not used. Without a reader the page
    // is read with the program's web client (1000 ms to connect).
    CNewsViewer(LPCTSTR lpszAddress, LPCTSTR lpszIgnored, LPCTSTR lpszLanguageSuffix, LPCTSTR lpszIgnored2,
                PageReader reader = nullptr);

    // Fills the list with the news names of the language that are newer than the last-seen name,
    // each once, in page order; with nothing newer, the last-seen name itself. TRUE when the list
    // holds a name. A null last-seen name, an empty setting or a page that cannot be read: FALSE.
    BOOL GetNewsList(CStringArray& list, LPCTSTR lpszLastSeen);

    // The file name a listed news name is stored under: its last path component in letters, digits,
    // '-', '_', '.' and '%' (others become '_'), never "." or ".." nor empty; empty when nothing is
    // left.
    static CString SafeFileName(const CString& name);

    const CString& GetAddress() const { return m_strAddress; }

private:
    CString m_strAddress;
    CString m_strPrefix;
    CString m_strLanguageSuffix;
    CString m_strExtension;
    PageReader m_reader;
};
