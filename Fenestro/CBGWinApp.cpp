/*
 * Extends the kit's application object with a pause in long idle runs, logging of exceptions from
 * window procedures, and normalised registry paths for the saved layout. An exception reaches
 * HandleAppException only when own handling is switched on; otherwise the kit deals with it. The
 * message box has a switch of its own and does not affect the log.
 */
#include "CBGWinApp.h"

#include <QWidget>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "BGMessageBox.h"
#include "CoreTools.h"
#include "ThreadConstants.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CBGWinApp, CBCGPWinApp)

BEGIN_MESSAGE_MAP(CBGWinApp, CBCGPWinApp)
END_MESSAGE_MAP()

namespace {
// MFC's text for an exception without a message of its own.
const TCHAR* const kNoErrorAvailable = u"No error message is available.";

CString ClassNameOf(const CException* e)
{
    // The dereferenced pointer gives the class actually thrown, not CException. The demangler
    // allocates its result with malloc, hence std::free as deleter; if it fails, the mangled name
    // is used.
    const char* mangled = typeid(*e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return CString(status == 0 && demangled ? demangled.get() : mangled);
}
}  // namespace

CString BGNormalizeRegPath(LPCTSTR path)
{
    CString out;
    for (const TCHAR* p = path ? path : u""; *p; ++p) {
        const TCHAR c = *p == u'/' ? u'\\' : *p;
        // Drops a backslash at the start or after another one, so "/Software//Suite" becomes
        // "Software\Suite\" once the closing one is added. NULL or an empty path stays empty and
        // gets no backslash.
        if (c == u'\\' && (out.IsEmpty() || out[out.GetLength() - 1] == u'\\')) continue;
        out += c;
    }
    if (!out.IsEmpty() && out[out.GetLength() - 1] != u'\\') out += u'\\';
    return out;
}

CBGWinApp::CBGWinApp() : CBCGPWinApp(TRUE), m_bOwnExceptionHandling(FALSE), m_bShowExceptionMessageBox(TRUE) {}

BOOL CBGWinApp::OnIdle(LONG lCount)
{
    // Without further idle work the thread goes straight back to waiting for messages.
    if (!CBCGPWinApp::OnIdle(lCount)) return FALSE;
    // More idle work follows: the loop looks at the messages first. Only a long run of passes
    // sleeps a slice instead of spinning; the first pass wants one more, and a sleep there would
    // wake the thread once more after every idle pass.
    if (lCount > 0) CCoreTools::Sleep(THREAD_MAX_SLEEP_TIMEOUT_MSG);
    return TRUE;
}

LRESULT CBGWinApp::ProcessWndProcException(CException* e, const MSG* pMsg)
{
    // HandleAppException returns FALSE here, so the window procedure's result is 0.
    if (m_bOwnExceptionHandling) return HandleAppException(e);
    return CBCGPWinApp::ProcessWndProcException(e, pMsg);
}

BOOL CBGWinApp::HandleAppException(CException* e)
{
    if (!e) return FALSE;
    const CString className = ClassNameOf(e);
    TCHAR buffer[2048] = {};
    CString text;
    // An exception may report success with an empty text, so both are tested. The buffer limits
    // the message to 2047 characters and the terminator.
    if (e->GetErrorMessage(buffer, 2048) && buffer[0]) text = buffer;
    else text = kNoErrorAvailable;
    CLOG(CLOG_LEVEL_ERROR, u"BGWinApp", __LINE__, u"\n%s thrown, reason:\n%s\n\n", static_cast<LPCTSTR>(className),
         static_cast<LPCTSTR>(text));
    if (m_bShowExceptionMessageBox) {
        // Without a main window, as during start or exit, the box is shown with no owner.
        CWnd* main = AfxGetMainWnd();
        BGMessageBoxEx(main ? main->GetSafeHwnd() : nullptr, text, className, MB_OK, 0, TRUE, nullptr, nullptr, nullptr);
    }
    return FALSE;
}

CString CBGWinApp::GetScenicRibbonLable()
{
    CString label;
    if (!label.LoadString(8003)) label = u"Datei";
    return label;
}

BOOL CBGWinApp::LoadState(LPCTSTR lpszSectionName, CBCGPFrameImpl* pFrameImpl)
{
    const BOOL bResult = CBCGPWinApp::LoadState(lpszSectionName, pFrameImpl);
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CBGWinApp::LoadState: loading Windowspositions");
    return bResult;
}

BOOL CBGWinApp::SaveState(LPCTSTR lpszSectionName, CBCGPFrameImpl* pFrameImpl)
{
    const BOOL bResult = CBCGPWinApp::SaveState(lpszSectionName, pFrameImpl);
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CBGWinApp::SaveState: Saving Windowspositions");
    return bResult;
}

void CBGWinApp::PreSaveState() { CBCGPWinApp::PreSaveState(); }

CString CBGWinApp::GetRegSectionPath(LPCTSTR szSectionAdd)
{
    CString path = BGNormalizeRegPath(BCGPGetRegPath(m_strRegSection));
    // The first pass leaves a backslash at the end, so the sub-section can be appended directly.
    // The second pass removes a doubled one and closes the path: "Software\Suite\" and "\Bars"
    // give "Software\Suite\Bars\" as result.
    if (szSectionAdd && *szSectionAdd != EOS) path = BGNormalizeRegPath(path + szSectionAdd);
    return path;
}
