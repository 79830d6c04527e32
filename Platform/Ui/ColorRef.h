// COLORREF (0x00BBGGRR) to and from Qt's colours.
#pragma once

#include <QtGui/QColor>

#include "WinTypes.h"

// Channels pass one by one because the layouts differ: COLORREF 0x000000FF is pure red, but QRgb
// 0xFF0000FF is opaque blue. COLORREF carries no alpha.
inline QColor QColorFromColorRef(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF ColorRefFromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }
inline QRgb QRgbFromColorRef(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF ColorRefFromQRgb(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }
