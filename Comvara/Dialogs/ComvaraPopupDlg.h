// The base of the shared dialogs: a popup dialog that answers its owner once with a posted
// registered message. The answer window is remembered by handle, so an answer after the owner
// went is dropped instead of reaching a dead window.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <utility>

#include "CBGPopupWindow.h"
#include "CString.h"

class CRecordInfo;
class QWidget;
class QLabel;
class QListWidget;
class QHBoxLayout;
class QVBoxLayout;

// The records posted answers point to. The caller reads an answer after the dialog is gone, and a
// newer dialog may answer before an older answer was read, so each answer takes the next of a few
// records instead of overwriting the one an unread answer points to.
template <typename T, int N = 8> class CAnswerRing {
public:
    T& Next()
    {
        m_nNext = (m_nNext + 1) % N;
        return m_items[m_nNext];
    }

private:
    T m_items[N] = {};
    int m_nNext = 0;
};

// Texts several dialogs share (the library's string table).
namespace DlgString {
enum : UINT {
    Start = 9211,
    Duration = 9212,
    Ok = 9249,
    Cancel = 9250,
    Title = 9252,
};
}  // namespace DlgString

class AFX_EXT_CLASS CComvaraPopupDlg : public CBGPopupDlg {
    DECLARE_DYNAMIC(CComvaraPopupDlg)

public:
    CComvaraPopupDlg();

    // A string of the library's own tables ("" when it has none).
    static CString LoadDlgString(UINT nID);
    static QString Q(const CString& s) { return QString::fromUtf16(s.GetString()); }
    static CString FromQ(const QString& s);
    // OLE date and the widgets' date-time, to the second; an invalid date gives an invalid one.
    static QDateTime ToQDateTime(double dt);
    static double FromQDateTime(const QDateTime& t);
    // "dd.MM.yyyy HH:mm"; "--" for a date that is not valid.
    static QString FormatDateTime(double dt);
    // Channel, title and the recording window with both corrections applied.
    static QString DescribeRecord(const CRecordInfo& info);

protected:
    BOOL OnInitDialog() override;
    // The dialog came up and has not answered: what a dialog that answers on every close checks
    // when it goes (one that never showed answers nothing).
    BOOL NeedsClosingAnswer() const { return m_bOpened && !m_bAnswered; }
    // A button that closes the popup without an answer of its own.
    afx_msg void OnCloseCmd() { CloseWindow(); }
    // Posts the answer once; later calls are ignored. FALSE when it was not posted.
    BOOL PostAnswer(UINT nMessage, WPARAM wParam, LPARAM lParam);
    // Shows the dialog in a popup: centred on the point, or over the owner when bCenter is set.
    static BOOL ShowPopup(CComvaraPopupDlg* pDlg, CWnd* pOwner, CPoint pt, BOOL bCenter, int nAnimationType);

    // Layout pieces shared by the dialogs: the dialog's column with its title on top.
    QVBoxLayout* BeginLayout(UINT nIDTitle);
    QLabel* AddTitle(QWidget* parent, UINT nIDText);
    // A list to choose from: a double click or Enter chooses, so does OnChooseCurrent.
    QListWidget* AddChoiceList(QVBoxLayout* layout, UINT nID, const QStringList& items, int nCurrent);
    virtual void Choose(int /*nIndex*/) {}
    afx_msg void OnChooseCurrent();
    // A list as high as its rows (ten at most, then it scrolls), long texts cut with an ellipsis.
    static void FitListHeight(QListWidget* list, int nRows);
    // A right-aligned row of push buttons (ids and string ids), the first the default one.
    QHBoxLayout* AddButtonRow(QWidget* parent, std::initializer_list<std::pair<UINT, UINT>> buttons);

    HWND m_hAnswerWnd = nullptr;
    BOOL m_bAnswered = FALSE;
    BOOL m_bOpened = FALSE;
    QListWidget* m_pChoiceList = nullptr;
};
