/*
 * Keeps a splitter's row and column sizes from one window to the next through a CRegFile archive.
 * Create and CreateStatic first build the splitter and then load, and OnDestroy saves while the
 * row and column data still exist. Both directions run through Serialize, and GetArchiveName gives
 * the place; with a NULL or empty name nothing is read or written. Archive exceptions are traced
 * and end there, so such a failure does not stop the window from being created.
 */
#include "CBGSplitterWnd.h"

#include "Exceptions.h"
#include "RegFile.h"
#include "Trace.h"

IMPLEMENT_SERIAL(CBGSplitterWnd, CBCGPSplitterWnd, 0)

BEGIN_MESSAGE_MAP(CBGSplitterWnd, CBCGPSplitterWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CBGSplitterWnd::CBGSplitterWnd() : CBCGPSplitterWnd(0), m_bAutoSerializationFailed(FALSE) {}

int CBGSplitterWnd::OnCreate(LPCREATESTRUCT) { return 0; }

void CBGSplitterWnd::OnDestroy() { m_bAutoSerializationFailed = SaveContent(); }

BOOL CBGSplitterWnd::Create(CWnd* pParentWnd, int nMaxRows, int nMaxCols, SIZE sizeMin, CCreateContext* pContext, DWORD dwStyle,
                            UINT nID)
{
    if (!CBCGPSplitterWnd::Create(pParentWnd, nMaxRows, nMaxCols, sizeMin, pContext, dwStyle, nID)) return FALSE;
    // Loaded only now, as the size arrays that SetColumnInfo and SetRowInfo fill exist only after
    // the base call.
    m_bAutoSerializationFailed = LoadContent();
    return TRUE;
}

BOOL CBGSplitterWnd::CreateStatic(CWnd* pParentWnd, int nRows, int nCols, DWORD dwStyle, UINT nID)
{
    if (!CBCGPSplitterWnd::CreateStatic(pParentWnd, nRows, nCols, dwStyle, nID)) return FALSE;
    m_bAutoSerializationFailed = LoadContent();
    return TRUE;
}

// TRUE means that there is no archive name; FALSE says only that there was one, whatever came of
// the read. SaveContent returns its result in the same way.
BOOL CBGSplitterWnd::LoadContent()
{
    const LPCTSTR name = GetArchiveName();
    if (!name || !*name) return TRUE;
    CRegFile file;
    if (file.Open(name, CRegFile::modeReadReg, nullptr)) {
        CArchiveExt ar(&file, CArchive::load, 4096);
        try {
            Serialize(ar);
        } catch (CArchiveException* e) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CBGSplitterWnd::LoadContent: Serialize (Read) failed (cause %d), sizes read so far kept...",
                   e->m_cause);
            e->Delete();
        }
    }
    return FALSE;
}

BOOL CBGSplitterWnd::SaveContent()
{
    const LPCTSTR name = GetArchiveName();
    if (!name || !*name) return TRUE;
    CRegFile file;
    if (file.Open(name, CRegFile::modeWriteReg, nullptr)) {
        try {
            CArchiveExt ar(&file, CArchive::store, 4096);
            Serialize(ar);
            // Close flushes the buffered data into the file and can throw, so it stands inside the
            // try and before the file is closed.
            ar.Close();
            file.Close();
        } catch (CArchiveException* e) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CBGSplitterWnd::SaveContent: Serialize (Write) failed...");
            e->Delete();
        } catch (CFileException* e) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CBGSplitterWnd::SaveContent: Serialize (Write) failed...");
            e->Delete();
        }
    }
    return FALSE;
}

void CBGSplitterWnd::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The reading half relies on this order: both counts, the column pairs, then the row
        // pairs. One row by two columns makes 2 + 4 + 2 = 8 integers.
        ar << GetRowCount() << GetColumnCount();
        for (int c = 0; c < GetColumnCount(); ++c) {
            int cur = 0, min = 0;
            GetColumnInfo(c, cur, min);
            ar << cur << min;
        }
        for (int r = 0; r < GetRowCount(); ++r) {
            int cur = 0, min = 0;
            GetRowInfo(r, cur, min);
            ar << cur << min;
        }
        return;
    }
    int rows = 0, cols = 0;
    ar >> rows >> cols;
    // A dynamic splitter may show fewer rows or columns than it had: those up to its maximum
    // counts take their sizes for when they are shown again; beyond the maximum they are read
    // past, never applied.
    for (int c = 0; c < cols; ++c) {
        int cur = 0, min = 0;
        ar >> cur >> min;
        // With three columns stored and a maximum of two, the third pair is still read, or the row
        // loop would take it for the first row.
        if (c < GetMaxCols()) SetColumnInfo(c, cur, min);
    }
    for (int r = 0; r < rows; ++r) {
        int cur = 0, min = 0;
        ar >> cur >> min;
        if (r < GetMaxRows()) SetRowInfo(r, cur, min);
    }
}
