// The recording files of the grabbers: numbered parts and the ".Info.xml" side file.
#include <cerrno>
#include <cmath>

#include "CoreTools.h"
#include "OleDateTime.h"
#include "PESGrab.h"
#include "Trace.h"
#include "XMLDocument.h"

namespace {

// Far beyond any real recording; only ends the search in a folder that is full of our names.
const int kMaxPartNumber = 100000;

// Exists is kept apart from Failed because only a taken name makes the search go on; any other
// failure would most likely meet the next number too.
enum class OpenResult { Opened, Exists, Failed };

// Creates the file only when no file of that name exists, so an older recording is never replaced.
OpenResult OpenNew(CFile& file, const CString& strName)
{
    CFileException error;
    if (file.Open(strName, CFile::modeCreate | CFile::modeCreateNew | CFile::modeWrite | CFile::typeBinary, &error))
        return OpenResult::Opened;
    // Only EEXIST means that the name is taken; each other cause ends the search in OpenFirstFree.
    return error.m_lOsError == EEXIST ? OpenResult::Exists : OpenResult::Failed;
}

// Tries the first name, then the numbered ones; traces each numbered name that is taken.
BOOL OpenFirstFree(CFile& file, const CString& strFirst, int& nPartNumber, CString& strName,
                   CString (*numbered)(const void*, int), const void* pContext, const char16_t* pszExists,
                   const char16_t* pszCannotOpen, DWORD dwLevel)
{
    // nPartNumber belongs to the caller and lives on between calls, so a later part goes on where
    // the last search stopped. It moves only when a numbered name is tried: with film.mpg taken
    // and the number at 1, film_001.mpg is tried and the number becomes 2. A free first name
    // leaves it alone.
    strName = strFirst;
    OpenResult result = OpenNew(file, strName);
    bool bNumbered = false;
    while (result == OpenResult::Exists && nPartNumber < kMaxPartNumber) {
        if (bNumbered) CTRACE(CTRACE_LEVEL_DUMP, pszExists, static_cast<LPCTSTR>(strName));
        strName = numbered(pContext, nPartNumber++);
        bNumbered = true;
        result = OpenNew(file, strName);
    }
    // Also reached with Exists once the numbers have run out; the trace then shows the last name
    // tried.
    if (result != OpenResult::Opened) {
        CTRACE(dwLevel, pszCannotOpen, static_cast<LPCTSTR>(strName));
        return FALSE;
    }
    return TRUE;
}

// A text field of the request, up to its terminator or its end (a copy may lack the terminator).
template <size_t N> CString FieldText(const WCHAR (&field)[N])
{
    // The bound is tested before the character, so a field filled to its last place is not read
    // past its end.
    size_t n = 0;
    while (n < N && field[n]) ++n;
    return CString(field, static_cast<int>(n));
}

CString CleanBase(LPCTSTR pszBaseName)
{
    return CCoreTools::RemoveQuot(CCoreTools::RemoveAmp(pszBaseName ? pszBaseName : u"", FALSE));
}

}  // namespace

BOOL CPESGrab::OpenNextOutputFile(CFile& file, LPCTSTR pszBaseName, LPCTSTR pszEnding, int& nPartNumber,
                                  CString& strOpenedName)
{
    strOpenedName.Empty();
    // A caller may reuse one CFile for part after part, so the last part is closed here. Abort
    // closes without throwing, unlike Close.
    if (file.m_hFile != CFile::hFileNull) {
        CTRACE(CTRACE_LEVEL_DUMP, u"CPESGrab::OpenNextOutputFile: Closing output file...");
        file.Abort();
    }
    struct Context {
        CString base, ending;
    } ctx{CleanBase(pszBaseName), pszEnding ? pszEnding : u""};
    CString strFirst;
    strFirst.Format(u"%s.%s", static_cast<LPCTSTR>(ctx.base), static_cast<LPCTSTR>(ctx.ending));
    CString strName;
    // Without a capture the lambda converts to the plain function pointer that OpenFirstFree
    // takes; that is why base and ending travel through the untyped context.
    auto numbered = [](const void* p, int n) {
        const Context& c = *static_cast<const Context*>(p);
        CString s;
        s.Format(u"%s_%03d.%s", static_cast<LPCTSTR>(c.base), n, static_cast<LPCTSTR>(c.ending));
        return s;
    };
    if (!OpenFirstFree(file, strFirst, nPartNumber, strName, numbered, &ctx,
                       u"CPESGrab::OpenNextOutputFile: file %s exists, trying next...",
                       u"CPESGrab::OpenNextOutputFile: cannot open %s...", CTRACE_LEVEL_FAILURE))
        return FALSE;
    CTRACE(CTRACE_LEVEL_DUMP, u"CPESGrab::OpenNextOutputFile: Open output file %s", static_cast<LPCTSTR>(strName));
    // Cuts a fixed three characters, which suits three-letter endings such as mpg and keeps the
    // dot before them.
    strOpenedName = strName.Left(strName.GetLength() - 3);
    return TRUE;
}

// Builds names for one stream of several. The first name pads the stream index to three digits and
// the numbered ones do not: stream 2 gives film_002.mpa, then film_2_001.mpa at part 1.
BOOL CPESGrab::OpenNextOutputFile(CFile& file, LPCTSTR pszBaseName, int nStreamIndex, LPCTSTR pszEnding,
                                  int& nPartNumber, CString& strOpenedName)
{
    strOpenedName.Empty();
    if (file.m_hFile != CFile::hFileNull) {
        CTRACE(u"CPESGrab::OpenNextOutputFile: Closing output file");
        file.Abort();
    }
    struct Context {
        CString base, ending;
        int index;
    } ctx{CleanBase(pszBaseName), pszEnding ? pszEnding : u"", nStreamIndex};
    CString strFirst;
    strFirst.Format(u"%s_%03d.%s", static_cast<LPCTSTR>(ctx.base), nStreamIndex, static_cast<LPCTSTR>(ctx.ending));
    CString strName;
    auto numbered = [](const void* p, int n) {
        const Context& c = *static_cast<const Context*>(p);
        CString s;
        s.Format(u"%s_%d_%03d.%s", static_cast<LPCTSTR>(c.base), c.index, n, static_cast<LPCTSTR>(c.ending));
        return s;
    };
    if (!OpenFirstFree(file, strFirst, nPartNumber, strName, numbered, &ctx,
                       u"CPESGrab::OpenNextOutputFile: file %s exists, trying next...",
                       u"CPESGrab::OpenNextOutputFile:: Cannot open %s...", CTRACE_LEVEL_FAILURE))
        return FALSE;
    CTRACE(u"CPESGrab::OpenNextOutputFile: Open outputfile %s", static_cast<LPCTSTR>(strName));
    strOpenedName = strName.Left(strName.GetLength() - 3);
    return TRUE;
}

BOOL CPESGrab::CreateAdditionalRecordingInfo(LPCTSTR pszName)
{
    const CString strPath = CString(pszName ? pszName : u"") + u".Info.xml";
    CXMLDocument doc;
    CXMLNode root;
    CXMLElement element;
    // Nothing is saved before the last attribute is set, so a failure here or at an attribute
    // leaves no half-filled file.
    if (!doc.Create(u"RecordingInfo", TRUE) || !doc.FindNode(u"RecordingInfo", root) || !root.GetElement(element))
        return FALSE;

    const COleDateTime start(m_PIDInfo.dtStart);
    CString strDate;
    strDate.Format(u"%02d.%02d.%d %02d:%02d:%02d", start.GetDay(), start.GetMonth(), start.GetYear(), start.GetHour(),
                   start.GetMinute(), start.GetSecond());
    // the span to the nearest half second, then whole minutes
    const double dSeconds = std::floor(m_PIDInfo.dtsDuration * 86400.0 * 2.0 + 0.5) / 2.0;
    // The rounding above keeps a span that falls just short of a full minute from losing it:
    // 3599.8 seconds become 3600 and give 60 minutes, while 3599.5 stay as they are and give 59.
    const double dMinutes = std::trunc(dSeconds / 60.0);

    if (!element.SetAttribute(u"Moviename", FieldText(m_PIDInfo.szTitle)) ||
        !element.SetAttribute(u"Channel", FieldText(m_PIDInfo.szChannelName)) ||
        !element.SetAttribute(u"Description", FieldText(m_PIDInfo.szDescription)) ||
        !element.SetAttribute(u"Date", static_cast<LPCTSTR>(strDate)) || !element.SetAttribute(u"Duration", dMinutes))
        return FALSE;
    if (!doc.Save(strPath)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CPESGrab::CreateAdditionalRecordingInfo: cannot save %s...",
               static_cast<LPCTSTR>(strPath));
        return FALSE;
    }
    return TRUE;
}
