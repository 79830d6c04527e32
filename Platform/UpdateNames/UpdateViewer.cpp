/*
 * Searches a listing page as plain text for stretches that run from the product name to the
 * package extension. LookForUpdates gets the page through the reader given to the constructor,
 * checks the form of a stretch, then compares it with GetOwnInstallerName and adds newer ones to
 * the caller's list. InstallerUpdateCommandLine turns a chosen name into the Installer's
 * arguments.
 */
#include "UpdateViewer.h"

#include "Convert.h"
#include "InstallerNames.h"

CString PackageExtension() { return CString(TextConv::FromUtf8(QANVIS_PACKAGE_EXTENSION).c_str()); }

CString InstallerUpdateCommandLine(const CString& newest)
{
    // The name goes between quotes without escaping, so it must contain none; the form check in
    // LookForUpdates refuses names that do.
    return u" /download \"" + newest + u"\" /createrestorepoint /uninstall  /increment \"" + newest +
           u"\" /commitrestorepoint /install ";
}

CUpdateViewer::CUpdateViewer(LPCTSTR lpszPage, LPCTSTR lpszName, LPCTSTR lpszVersion, LPCTSTR lpszLanguageTag,
                             LPCTSTR lpszIgnored, LPCTSTR lpszPlatform, PageReader reader, TraceSink trace)
    : m_strPage(lpszPage ? lpszPage : u""),
      m_strName(lpszName ? lpszName : u""),
      m_strVersion(lpszVersion ? lpszVersion : u""),
      m_strLanguageTag(lpszLanguageTag ? lpszLanguageTag : u""),
      m_strIgnored(lpszIgnored ? lpszIgnored : u""),
      m_strPlatform(lpszPlatform ? lpszPlatform : u""),
      m_strExtension(PackageExtension()),
      m_reader(std::move(reader)),
      m_trace(std::move(trace))
{
}

CString CUpdateViewer::GetOwnInstallerName() const
{
    return m_strName + u"_" + m_strVersion + u"_" + m_strLanguageTag + m_strExtension;
}

BOOL CUpdateViewer::LookForUpdates(CStringArray& list)
{
    list.RemoveAll();
    // An empty name or extension would match at every position of the page, so the scan needs
    // both.
    if (m_strPage.IsEmpty() || m_strName.IsEmpty() || m_strExtension.IsEmpty() || m_strVersion.IsEmpty() || !m_reader)
        return FALSE;
    const CString current = GetOwnInstallerName();
    CString text;
    if (m_reader(m_strPage, text) != 1) return FALSE;

    const std::u16string& page = text.str();
    const std::u16string& name = m_strName.str();
    const std::u16string& extension = m_strExtension.str();
    size_t from = 0;
    size_t ext = std::u16string::npos;
    bool extKnown = false;
    for (;;) {
        const size_t start = page.find(name, from);
        if (start == std::u16string::npos) break;
        // The next extension after the name; one found for an earlier stretch still is, as long as
        // it lies beyond this name.
        if (!extKnown || ext < start + name.size()) {
            // With a six-letter name at 100 and an extension at 130, a further name at up to 124
            // reuses 130; one at 140 needs a new search.
            ext = page.find(extension, start + name.size());
            extKnown = true;
        }
        if (ext == std::u16string::npos) break;
        const size_t end = ext + extension.size();
        const std::u16string_view stretch(page.data() + start, end - start);
        // A stretch that is no package name may still hold one further on: look again just after
        // its start instead of skipping it whole.
        if (!MatchesInstallerNameForm(stretch, name, m_strLanguageTag.str(), extension)) {
            from = start + 1;
            continue;
        }
        const CString candidate(std::u16string(stretch).c_str());
        if (m_trace) {
            CString line;
            line.Format(u"CUpdateViewer::LookForUpdates: Compare Filename='%s' with CurrentVersion ='%s'",
                        static_cast<LPCTSTR>(candidate), static_cast<LPCTSTR>(current));
            m_trace(line);
        }
        // The result must be above 0, which drops the running version itself as well as older
        // ones: with 3.9 running, 3.10 is kept and 3.8 is not.
        if (candidate.Find(m_strLanguageTag) >= 0 && CompareInstallerNames(candidate, current) > 0 &&
            candidate.Find(m_strPlatform) >= 0) {
            if (m_trace) {
                CString line;
                line.Format(u"CUpdateViewer::LookForUpdates: Adding Filename='%s' to list",
                            static_cast<LPCTSTR>(candidate));
                m_trace(line);
            }
            list.Add(candidate);
        }
        // Steps past the accepted name and two more characters. A position beyond the end of the
        // page makes find return npos, which ends the loop.
        from = end + 2;
    }
    return list.GetSize() > 0 ? TRUE : FALSE;
}
