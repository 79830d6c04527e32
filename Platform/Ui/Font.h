// Fonts behind GDI handles: a CFont holds its LOGFONTW and the Qt font made from it. Windows
// take them with WM_SETFONT and give them back with WM_GETFONT.
#pragma once

#include "GdiObject.h"

class QFont;

typedef void* HFONT;

#define FW_NORMAL 400
#define FW_BOLD 700
#define LF_FACESIZE 32
#define DEFAULT_CHARSET 1
#define FF_SWISS 0x20

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTW LOGFONT;
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW keeps the Windows layout");

class AFX_EXT_CLASS CFont : public GdiObject {
public:
    CFont();
    ~CFont() override;
    // The live font behind a handle, or nullptr.
    static CFont* FromHandle(HGDIOBJ h);
    // A font of a description; a zero height or an empty face takes the default's.
    BOOL CreateFontIndirect(const LOGFONTW* lf);
    BOOL DeleteObject();
    HFONT GetSafeHandle() { return m_bCreated ? static_cast<HFONT>(Handle()) : nullptr; }
    operator HFONT() { return GetSafeHandle(); }
    int GetLogFont(LOGFONTW* lf) const;
    int Describe(int size, void* out) const override;
    const QFont& GetQFont() const;

    // The description of a Qt font (pixel height, weight, face).
    static LOGFONTW LogFontOf(const QFont& font);
    static QFont QFontOf(const LOGFONTW& lf);

private:
    BOOL m_bCreated = FALSE;
    LOGFONTW m_lf{};
    QFont* m_pFont;
};
