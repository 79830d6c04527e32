// A ribbon element with an embedded date-and-time control; all its copies on the ribbon (panels,
// quick-access toolbar, collapsed panels) show the same date.
#pragma once

#include "KitRibbon.h"
#include "OleDateTime.h"

class CBGRibbonDateTimePicker;

// The embedded control; it reports its date changes to the picker it was made for.
class AFX_EXT_CLASS CRibbonDateTimeCtrl : public CBCGPDateTimeCtrl {
public:
    explicit CRibbonDateTimeCtrl(CBGRibbonDateTimePicker* pPicker) : m_pPicker(pPicker) {}
    void OnDateChanged() override;

protected:
    // Not owned: the picker destroys this control in its own destructor, so the control does not
    // outlive it.
    CBGRibbonDateTimePicker* m_pPicker;
};

class AFX_EXT_CLASS CBGRibbonDateTimePicker : public CBCGPBaseRibbonElement {
    DECLARE_DYNCREATE(CBGRibbonDateTimePicker)

public:
    CBGRibbonDateTimePicker();
    // The last argument is ignored; the style stays at date plus time.
    CBGRibbonDateTimePicker(UINT nID, const COleDateTime& date, UINT nUnused = 0);
    ~CBGRibbonDateTimePicker() override;

    COleDateTime GetDate() const { return m_Date; }
    void SetDate(const COleDateTime& date);

    CSize GetRegularSize(CDC* pDC) override;
    CSize GetIntermediateSize(CDC* pDC) override;
    void OnAfterChangeRect(CDC* pDC) override;
    void OnShow(BOOL bShow) override;
    BOOL CanBeAddedToQAT() const override { return FALSE; }
    void CopyFrom(const CBCGPBaseRibbonElement& src) override;
    int AddToListBox(CObject*, BOOL) override { return -1; }
    // Empty because the embedded window paints itself.
    void OnDraw(CDC*) override {}
    void OnChangeRibbonFont() override;
    // NULL until a layout has made the control, and again after DestroyCtrl.
    CWnd* GetEmbeddedWnd() override { return m_pDateTimeCtrl; }
    void Redraw() override;
    void DestroyCtrl() override;
    BOOL CanBePlacedOnNonCollapsiblePanel() const override { return FALSE; }
    void OnSetFocus(BOOL bSet) override;
    void OnEnable(BOOL bEnable) override;
    BOOL IsCustomIconAllowed() const override { return FALSE; }
    // The picker owns the result and frees it with delete, so an override must allocate with new.
    // NULL means failure and leaves the element without a control until a later layout.
    virtual CRibbonDateTimeCtrl* CreateDateTimeCtrl(CWnd* pWndParent);

protected:
    COleDateTime m_Date;
    // Only the DTM_DATE and DTM_TIME bits are read; the drop calendar comes with the date part.
    DWORD m_dwDateTimeStyle;
    CRibbonDateTimeCtrl* m_pDateTimeCtrl;
};
