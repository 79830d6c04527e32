// Views over Qt widgets: the framework's view, the kit's form view and scroll view, and the
// kit's splitter (a grid of panes whose row and column sizes the program can read and set).
#pragma once

#include <vector>

#include "CDC.h"
#include "CSize.h"
#include "Wnd.h"

struct CCreateContext {
    CRuntimeClass* m_pNewViewClass = nullptr;
};

// The window that has the keyboard focus, or NULL.
AFX_EXT_CLASS CWnd* AfxGetFocusWnd();

class AFX_EXT_CLASS CView : public CWnd {
    DECLARE_DYNAMIC(CView)

public:
    // Draws the view's content; the widget calls it through the view's WM_PAINT handling.
    virtual void OnDraw(CDC* pDC);
    virtual void OnInitialUpdate();

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
};

// A view holding a form; its controls are made in code (AttachFormControls finds them).
class AFX_EXT_CLASS CBCGPFormView : public CView {
    DECLARE_DYNAMIC(CBCGPFormView)

public:
    virtual void AdjustControlsLayout() {}

protected:
    explicit CBCGPFormView(UINT nIDTemplate);
    explicit CBCGPFormView(LPCTSTR lpszTemplateName);
    LPCTSTR m_lpszTemplateName;
    CString m_strTemplateName;
};

class AFX_EXT_CLASS CBCGPScrollView : public CView {
    DECLARE_DYNAMIC(CBCGPScrollView)

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
};

class AFX_EXT_CLASS CBCGPSplitterWnd : public CWnd {
    DECLARE_DYNAMIC(CBCGPSplitterWnd)

public:
    explicit CBCGPSplitterWnd(int nKitStyle = 0);

    // A splitter that may show up to the maximum rows and columns (one of each at first).
    virtual BOOL Create(CWnd* pParentWnd, int nMaxRows, int nMaxCols, SIZE sizeMin, CCreateContext* pContext,
                        DWORD dwStyle = WS_CHILD | WS_VISIBLE, UINT nID = 0xE900);
    // A splitter of fixed rows and columns.
    virtual BOOL CreateStatic(CWnd* pParentWnd, int nRows, int nCols, DWORD dwStyle = WS_CHILD | WS_VISIBLE, UINT nID = 0xE900);
    // Makes the pane's view of the class (its window gets the pane's id).
    virtual BOOL CreateView(int row, int col, CRuntimeClass* pViewClass, SIZE sizeInit, CCreateContext* pContext);
    CWnd* GetPane(int row, int col) const;
    // Shows a window made elsewhere (a child of this splitter) in an empty pane; it stays its
    // maker's.
    BOOL SetPane(int row, int col, CWnd* pWnd);
    int IdFromRowCol(int row, int col) const { return 0xE900 + row * 16 + col; }

    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    int GetMaxRows() const { return m_nMaxRows; }
    int GetMaxCols() const { return m_nMaxCols; }
    // Rows and columns up to the maximum counts keep their sizes, so a dynamic splitter's row or
    // column that is not shown yet has the size it will be shown with (its current size until
    // then).
    void GetRowInfo(int row, int& cyCur, int& cyMin) const;
    void SetRowInfo(int row, int cyIdeal, int cyMin);
    void GetColumnInfo(int col, int& cxCur, int& cxMin) const;
    void SetColumnInfo(int col, int cxIdeal, int cxMin);
    // Gives the panes their ideal sizes.
    virtual void RecalcLayout();

protected:
    struct Info {
        int nIdealSize = 0;
        int nMinSize = 0;
        int nCurSize = 0;
    };
    BOOL CreateGrid(CWnd* pParentWnd, int nRows, int nCols, int nMaxRows, int nMaxCols, DWORD dwStyle, UINT nID);
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    // Takes the sizes the user gave the panes (the moved bar's splitter, or NULL).
    void SizesFromWidget(QWidget* moved);

    int m_nMaxRows = 1;
    int m_nMaxCols = 1;
    int m_nRows = 0;
    int m_nCols = 0;
    std::vector<Info> m_rows;  // m_nMaxRows entries, the shown ones first
    std::vector<Info> m_cols;  // m_nMaxCols entries
    std::vector<CWnd*> m_panes;     // row-major; owned unless borrowed
    std::vector<CWnd*> m_borrowed;  // the panes SetPane gave

public:
    ~CBCGPSplitterWnd() override;
    friend class BGSplitterWidget;
};
