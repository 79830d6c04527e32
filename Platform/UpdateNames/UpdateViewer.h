// The update look-up: reads the update server's listing page and collects the installer names
// newer than the running version. The program and the Installer share it; each reads the page
// with its own web client and decides whether to trace.
#pragma once

#include <functional>

#include "CString.h"
#include "Collections.h"

#ifndef QANVIS_PACKAGE_EXTENSION
#define QANVIS_PACKAGE_EXTENSION ".deb"
#endif

// The package extension of this build, as a wide string.
AFX_EXT_CLASS CString PackageExtension();

// The command line with which the program starts the Installer for the newest package N:
// ' /download "N" /createrestorepoint /uninstall  /increment "N" /commitrestorepoint /install '.
AFX_EXT_CLASS CString InstallerUpdateCommandLine(const CString& newest);

class AFX_EXT_CLASS CUpdateViewer {
public:
    // Reads the page at the address into text: 1 when it was read, anything else when not.
    typedef std::function<int(const CString& address, CString& text)> PageReader;
    // Receives the look-up's trace lines (the program traces them; the Installer passes none).
    typedef std::function<void(const CString& line)> TraceSink;

    // The ignored value is kept for callers that pass one; the extension is the build's package
    // extension (QANVIS_PACKAGE_EXTENSION).
    CUpdateViewer(LPCTSTR lpszPage, LPCTSTR lpszName, LPCTSTR lpszVersion, LPCTSTR lpszLanguageTag, LPCTSTR lpszIgnored,
                  LPCTSTR lpszPlatform, PageReader reader, TraceSink trace = nullptr);

    // Clears the list, then appends every well-formed name of the language and platform that is
    // newer than the running version, in page order (the same name may stand twice). FALSE when
    // nothing newer was found, a setting is empty or the page could not be read.
    BOOL LookForUpdates(CStringArray& list);

    // name + "_" + version + "_" + language tag + extension.
    CString GetOwnInstallerName() const;

    const CString& GetPage() const { return m_strPage; }
    const CString& GetExtension() const { return m_strExtension; }
    void SetExtension(LPCTSTR lpszExtension) { m_strExtension = lpszExtension ? lpszExtension : u""; }

private:
    CString m_strPage, m_strName, m_strVersion, m_strLanguageTag, m_strIgnored, m_strPlatform;
    CString m_strExtension;
    PageReader m_reader;
    TraceSink m_trace;
};
