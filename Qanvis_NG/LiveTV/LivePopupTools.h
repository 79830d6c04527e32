// Small helpers the live window's popups share.
#pragma once

#include "CString.h"
#include "WinTypes.h"

class CWnd;
class QBoxLayout;
class QString;
class QWidget;

namespace LivePopup {
// A string of the program's table ("" when it has none).
CString LoadString(UINT nID);
QString Q(const CString& s);
// Copies a text into a record's 260-character field, cut to 259 characters, always terminated.
void CopyField(WCHAR (&field)[260], LPCTSTR pszText);
// Adds a control's widget to the layout; a heading gets the height of its text.
void AddControl(QBoxLayout* layout, CWnd& control, bool bHeading = false);
// The dialog's widget with a margin and spacing of the popups.
void SetPopupMargins(QWidget* w);
}  // namespace LivePopup
