/*
 * Sets up masked edits for a network address and a time of day, and exchanges the time with a
 * COleDateTime. The constructors fix mask, template and allowed characters; DDX_BGTime reads the
 * edit's text back, strips the placeholders and checks it before changing the value.
 */
#include "CBGMaskEdit.h"

#include "CBGBusyGuard.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CBGMaskEdit, CBCGPMaskEdit)
IMPLEMENT_DYNAMIC(CBGEditMacAddress, CBGMaskEdit)
IMPLEMENT_DYNAMIC(CBGTimeEdit, CBCGPMaskEdit)

BEGIN_MESSAGE_MAP(CBGMaskEdit, CBCGPMaskEdit)
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

void CBGMaskEdit::OnLButtonDown(UINT nFlags, CPoint point)
{
    if (BGBusyGuardDropsInput(this, "CBGMaskEdit", BG_INPUT_LBUTTONDOWN)) return;
    CBCGPMaskEdit::OnLButtonDown(nFlags, point);
}

CBGEditMacAddress::CBGEditMacAddress()
{
    // Six pairs of characters; the last argument limits them to hexadecimal digits in either case.
    EnableMask(u"** ** ** ** ** **", u"__:__:__:__:__:__", u'_', u"1234567890ABCDEFabcdef");
}

CBGTimeEdit::CBGTimeEdit() { EnableMask(u"dd dd", u"__:__", u'_', u"00:00"); }

namespace {
// Two decimal digits, or -1.
int TwoDigits(const CString& s, int at)
{
    // Both characters must exist: in a text of length 5, position 3 is the last one that passes.
    if (at + 2 > s.GetLength()) return -1;
    const TCHAR a = s[at], b = s[at + 1];
    if (a < u'0' || a > u'9' || b < u'0' || b > u'9') return -1;
    return (a - u'0') * 10 + (b - u'0');
}
}  // namespace

void DDX_BGTime(CDataExchange* pDX, int nIDC, COleDateTime& value)
{
    const HWND hWnd = pDX->PrepareEditCtrl(nIDC);
    auto* edit = dynamic_cast<CBCGPMaskEdit*>(CWnd::FromHandle(hWnd));
    if (!edit) {
        CTRACE(u"DDX_BGTime: control %d is not a masked edit", nIDC);
        return;
    }
    if (pDX->m_bSaveAndValidate) {
        CString text = edit->GetEditText();
        text.Remove(u'_');
        text.Trim();
        // Only a full five characters are parsed, with digits at 0, 1, 3 and 4. "12:30" gives 12
        // and 30; "1_:30" shrinks to four characters once the placeholder is removed and becomes
        // midnight.
        int hour = text.GetLength() == 5 ? TwoDigits(text, 0) : -1;
        int minute = text.GetLength() == 5 ? TwoDigits(text, 3) : -1;
        // The exchange never fails: what is no time of day becomes midnight of the value's date.
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
            CTRACE(u"DDX_BGTime: \"%s\" is no time of day, midnight taken", text.GetString());
            hour = minute = 0;
        }
        const bool valid = value.GetStatus() == COleDateTime::valid;
        COleDateTime result;
        result.SetDateTime(valid ? value.GetYear() : -1, valid ? value.GetMonth() : -1, valid ? value.GetDay() : -1,
                           hour, minute, 0);
        value = result;
    } else {
        const bool valid = value.GetStatus() == COleDateTime::valid;
        CString text;
        text.Format(u"%02d:%02d", valid ? value.GetHour() : -1, valid ? value.GetMinute() : -1);
        edit->SetWindowText(text);
    }
}
