// A splitter that keeps its row and column sizes in a registry-backed archive: read when the
// splitter is made, written when its window goes.
#pragma once

#include "Archive.h"
#include "KitView.h"

class AFX_EXT_CLASS CBGSplitterWnd : public CBCGPSplitterWnd {
    DECLARE_SERIAL(CBGSplitterWnd)

public:
    CBGSplitterWnd();

    BOOL Create(CWnd* pParentWnd, int nMaxRows, int nMaxCols, SIZE sizeMin, CCreateContext* pContext,
                DWORD dwStyle = WS_CHILD | WS_VISIBLE, UINT nID = 0xE900) override;
    BOOL CreateStatic(CWnd* pParentWnd, int nRows, int nCols, DWORD dwStyle = WS_CHILD | WS_VISIBLE, UINT nID = 0xE900) override;
    void Serialize(CArchive& ar) override;

    virtual BOOL SaveContent();
    virtual BOOL LoadContent();
    // The archive's path below the application key; NULL or empty: nothing is stored.
    virtual LPCTSTR GetArchiveName() { return nullptr; }
    // TRUE exactly when the splitter has no archive name.
    BOOL IsAutoSerializationFailed() const { return m_bAutoSerializationFailed; }

protected:
    BOOL m_bAutoSerializationFailed;

    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
};
