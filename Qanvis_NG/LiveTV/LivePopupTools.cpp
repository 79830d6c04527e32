/*
 * Gives the live window's popups one way to load strings, pass them to Qt, fill record fields and
 * lay out controls.
 */
#include "LivePopupTools.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLayout>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include "Qanvis.h"
#include "Wnd.h"

namespace LivePopup {
CString LoadString(UINT nID) { return CQanvisApp::LoadAppString(nID); }

QString Q(const CString& s) { return QString::fromUtf16(s.GetString(), s.GetLength()); }

void CopyField(WCHAR (&field)[260], LPCTSTR pszText)
{
    // Counting stops at 259, which leaves the last element for the terminator. A null text counts
    // 0 and gives an empty field.
    size_t n = 0;
    if (pszText)
        while (n < 259 && pszText[n]) ++n;
    if (n) std::memcpy(field, pszText, n * sizeof(WCHAR));
    field[n] = 0;
}

void AddControl(QBoxLayout* layout, CWnd& control, bool bHeading)
{
    QWidget* w = control.GetWidget();
    if (!layout || !w) return;
    if (bHeading) w->setFixedHeight(QFontMetrics(w->font()).height() + 8);
    layout->addWidget(w);
}

void SetPopupMargins(QWidget* w)
{
    // The widget must already have its layout; without one the call does nothing.
    if (w && w->layout()) {
        w->layout()->setContentsMargins(6, 4, 6, 6);
        w->layout()->setSpacing(6);
    }
}
}  // namespace LivePopup
