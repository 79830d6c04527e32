#include "UpdateViewer.h"

#include "InstallerNames.h"

CUpdateViewer::CUpdateViewer(LPCTSTR lpszPage, LPCTSTR lpszName, LPCTSTR lpszVersion, LPCTSTR lpszLanguageTag,
                             LPCTSTR lpszIgnored, LPCTSTR lpszPlatform, PageReader reader, TraceSink trace)
    : m_strPage(lpszPage ? lpszPage : u""), m_strName(lpszName ? lpszName : u""),
      m_strVersion(lpszVersion ? lpszVersion : u""), m_strLanguageTag(lpszLanguageTag ? lpszLanguageTag : u""),
      m_strIgnored(lpszIgnored ? lpszIgnored : u""), m_strPlatform(lpszPlatform ? lpszPlatform : u""),
      m_strExtension(u".msi"), m_reader(std::move(reader)), m_trace(std::move(trace))
{
}

CString CUpdateViewer::GetOwnInstallerName() const
{
    return m_strName + u"_" + m_strVersion + u"_" + m_strLanguageTag + m_strExtension;
}

BOOL CUpdateViewer::LookForUpdates(CStringArray& list)
{
    list.RemoveAll();
    if (m_strPage.IsEmpty() || m_strName.IsEmpty() || m_strExtension.IsEmpty() || m_strVersion.IsEmpty() || !m_reader)
        return FALSE;
    const CString current = GetOwnInstallerName();
    CString text;
    if (m_reader(m_strPage, text) != 1) return FALSE;

    int from = 0;
    for (;;) {
        const int start = text.Find(m_strName, from);
        if (start < 0) break;
        const int ext = text.Find(m_strExtension, start + m_strName.GetLength());
        if (ext < 0) break;
        const int end = ext + m_strExtension.GetLength();
        const CString candidate = text.Mid(start, end - start);
        // A stretch that is no package name may still hold one further on: look again just
        // after its start instead of skipping it whole.
        if (!IsWellFormedInstallerName(candidate, m_strName, m_strLanguageTag, m_strExtension)) {
            from = start + 1;
            continue;
        }
        if (m_trace) {
            CString line;
            line.Format(u"CUpdateViewer::LookForUpdates: Compare Filename='%s' with CurrentVersion ='%s'",
                        static_cast<LPCTSTR>(candidate), static_cast<LPCTSTR>(current));
            m_trace(line);
        }
        if (candidate.Find(m_strLanguageTag) >= 0 && CompareInstallerNames(candidate, current) > 0 &&
            candidate.Find(m_strPlatform) >= 0) {
            if (m_trace) {
                CString line;
                line.Format(u"CUpdateViewer::LookForUpdates: Adding Filename='%s' to list", static_cast<LPCTSTR>(candidate));
                m_trace(line);
            }
            list.Add(candidate);
        }
        from = end + 2;
    }
    return list.GetSize() > 0 ? TRUE : FALSE;
}
