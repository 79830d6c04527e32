/*
 * Keeps a font in two forms, the LOGFONTW it was created from and the QFont built from that, and
 * changes both together. The static functions convert between the forms, and CFont owns its QFont.
 */
#include "Font.h"

#include <QtGui/QFont>

#include <cstring>

CFont::CFont() : m_pFont(new QFont) {}

CFont::~CFont() { delete m_pFont; }

// A handle to another kind of GDI object gives null through the cast.
CFont* CFont::FromHandle(HGDIOBJ h) { return dynamic_cast<CFont*>(GdiObject::FromHandle(h)); }

BOOL CFont::CreateFontIndirect(const LOGFONTW* lf)
{
    if (!lf) return FALSE;
    m_lf = *lf;
    *m_pFont = QFontOf(m_lf);
    m_bCreated = TRUE;
    return TRUE;
}

BOOL CFont::DeleteObject()
{
    // A font still selected somewhere stays intact, so its users never lose it.
    if (!m_bCreated || m_selectCount > 0) return FALSE;
    m_bCreated = FALSE;
    m_lf = LOGFONTW{};
    *m_pFont = QFont();
    return TRUE;
}

int CFont::GetLogFont(LOGFONTW* lf) const { return Describe(sizeof(LOGFONTW), lf); }

int CFont::Describe(int size, void* out) const
{
    // A null buffer asks for the needed size and is answered even before creation.
    if (!out) return sizeof(LOGFONTW);
    if (size < static_cast<int>(sizeof(LOGFONTW)) || !m_bCreated) return 0;
    std::memcpy(out, &m_lf, sizeof(LOGFONTW));
    return sizeof(LOGFONTW);
}

const QFont& CFont::GetQFont() const { return *m_pFont; }

LOGFONTW CFont::LogFontOf(const QFont& font)
{
    LOGFONTW lf{};
    // Qt gives a pixel size of -1 for fonts set in points. At 96 dpi, 10 points are 13.33 pixels,
    // rounded to 13 and stored as -13.
    const int px = font.pixelSize() > 0 ? font.pixelSize() : static_cast<int>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
    lf.lfHeight = -px;  // character height, as Windows gives it for a font of a point size
    lf.lfWeight = font.bold() ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    // Cut to leave room for the terminating zero, which the cleared structure supplies.
    const QString face = font.family().left(LF_FACESIZE - 1);
    std::memcpy(lf.lfFaceName, face.utf16(), static_cast<size_t>(face.size()) * sizeof(WCHAR));
    return lf;
}

QFont CFont::QFontOf(const LOGFONTW& lf)
{
    QFont f;
    const QString face = QString::fromUtf16(lf.lfFaceName);
    if (!face.isEmpty()) f.setFamily(face);
    // Both signs end as a pixel size, so -13 gives 13; 0 keeps Qt's default.
    if (lf.lfHeight != 0) f.setPixelSize(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight);
    // Qt takes weights 1..1000 as Windows does; a weight outside them is clamped, not wrapped.
    if (lf.lfWeight > 0) f.setWeight(static_cast<QFont::Weight>(std::min<LONG>(1000, std::max<LONG>(1, lf.lfWeight))));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    return f;
}
