/*
 * Answers system colour indices with roles of the application's palette, fetched again on each
 * call so that a changed palette shows at the next query; grey text is the Text role of the
 * disabled colour group.
 */
#include "SysColor.h"

#include <QApplication>
#include <QPalette>

#include "ColorRef.h"

COLORREF GetSysColor(int nIndex)
{
    const QPalette pal = QApplication::palette();
    switch (nIndex) {
    case COLOR_WINDOW: return ColorRefFromQColor(pal.color(QPalette::Base));
    case COLOR_WINDOWTEXT: return ColorRefFromQColor(pal.color(QPalette::Text));
    case COLOR_BTNFACE: return ColorRefFromQColor(pal.color(QPalette::Button));
    case COLOR_BTNSHADOW: return ColorRefFromQColor(pal.color(QPalette::Mid));
    case COLOR_GRAYTEXT: return ColorRefFromQColor(pal.color(QPalette::Disabled, QPalette::Text));
    case COLOR_BTNTEXT: return ColorRefFromQColor(pal.color(QPalette::ButtonText));
    case COLOR_BTNHIGHLIGHT: return ColorRefFromQColor(pal.color(QPalette::Light));
    default: return 0;
    }
}
