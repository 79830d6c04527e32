/*
 * Reads the news listing through m_reader, cuts out runs of text from the prefix to the next
 * extension, and keeps the names that carry the language suffix and sort after the last-seen name.
 * Names are compared on normalised copies, while the list keeps the page's own spelling apart from
 * decoded blanks. The reader can be supplied by the caller; a result other than 1, or a CException
 * thrown by it, ends in FALSE with an empty list.
 */
#include "NewsViewer.h"

#include "Exceptions.h"
#include "WebAccess.h"

namespace {
// Lower case without underscores, so that "Message_0512_EN" and "message0512en" count as the same
// name and neither is newer.
CString Comparable(CString name)
{
    name.MakeLower();
    name.Replace(u"_", u"");
    return name;
}
}  // namespace

CNewsViewer::CNewsViewer(LPCTSTR lpszAddress, LPCTSTR, LPCTSTR lpszLanguageSuffix, LPCTSTR, PageReader reader)
    : m_strPrefix(u"Message"), m_strExtension(u".pdf"), m_reader(std::move(reader))
{
    if (!lpszAddress || !lpszLanguageSuffix) AfxThrowInvalidArgException();
    m_strAddress = lpszAddress;
    m_strLanguageSuffix = lpszLanguageSuffix;
    if (!m_reader) {
        m_reader = [](const CString& address, CString& text) {
            CWebAccess web(nullptr, 1, 0, nullptr, nullptr, 0, 1000);
            // Read on the UI thread: a slow server must not hold it.
            web.SetTotalTimeout(5000);
            return web.Get(address, text);
        };
    }
}

BOOL CNewsViewer::GetNewsList(CStringArray& list, LPCTSTR lpszLastSeen)
{
    list.RemoveAll();
    if (!lpszLastSeen || m_strAddress.IsEmpty() || m_strPrefix.IsEmpty() || m_strLanguageSuffix.IsEmpty() ||
        m_strExtension.IsEmpty())
        return FALSE;
    CString page;
    try {
        if (m_reader(m_strAddress, page) != 1) return FALSE;
    } catch (CException* e) {
        e->Delete();
        return FALSE;
    }
    const CString lastSeen(lpszLastSeen);
    const CString lastComparable = Comparable(lastSeen);
    const std::u16string& text = page.str();
    const std::u16string& prefix = m_strPrefix.str();
    const std::u16string& extension = m_strExtension.str();
    size_t from = 0;
    for (;;) {
        const size_t start = text.find(prefix, from);
        if (start == std::u16string::npos) break;
        const size_t ext = text.find(extension, start + prefix.size());
        if (ext == std::u16string::npos) break;
        const size_t end = ext + extension.size();
        CString candidate(text.substr(start, end - start).c_str());
        // Decoded before the suffix test, so a suffix that contains a blank is found too.
        candidate.Replace(u"%20", u" ");
        if (candidate.Find(m_strLanguageSuffix) >= 0 &&
            (lastSeen.IsEmpty() || Comparable(candidate).Compare(lastComparable) > 0)) {
            BOOL known = FALSE;
            for (INT_PTR i = 0; i < list.GetSize() && !known; ++i) known = list[i] == candidate;
            if (!known) list.Add(candidate);
        }
        // A start beyond the end of the text does no harm: find returns npos and the loop ends.
        from = end + 2;
    }
    if (list.IsEmpty() && !lastSeen.IsEmpty()) list.Add(lastSeen);
    return list.GetSize() > 0 ? TRUE : FALSE;
}

CString CNewsViewer::SafeFileName(const CString& name)
{
    std::u16string s = name.str();
    const size_t slash = s.find_last_of(u"/\\");
    if (slash != std::u16string::npos) s.erase(0, slash + 1);
    for (char16_t& c : s) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                        c == u'_' || c == u'.' || c == u'%';
        if (!ok) c = u'_';
    }
    // Holds for the empty string as well, so "news/" and ".." both give an empty name, while "a/My
    // file.pdf" becomes "My_file.pdf".
    if (s.find_first_not_of(u'.') == std::u16string::npos) return CString();
    return CString(s.c_str());
}
