// The control kit's knob: a round gauge with one pointer that the user turns with the mouse, the
// wheel or the arrow keys. While it is turned, the parent receives the gauge's tracking messages
// (BCGM_ON_GAUGE_START_TRACK, BCGM_ON_GAUGE_TRACK, BCGM_ON_GAUGE_FINISH_TRACK) with the control
// id as wParam and a CBCGPGaugeTrackingData* as lParam; the value the handler leaves in the
// record is the one the knob shows.
#pragma once

#include <vector>

#include "KitControls.h"

extern AFX_EXT_CLASS const UINT BCGM_ON_GAUGE_START_TRACK;
extern AFX_EXT_CLASS const UINT BCGM_ON_GAUGE_TRACK;
extern AFX_EXT_CLASS const UINT BCGM_ON_GAUGE_FINISH_TRACK;

class CBCGPKnob;

struct CBCGPGaugeTrackingData {
    CBCGPKnob* m_pGauge = nullptr;
    double m_dblValue = 0;
};

// The knob's scale and pointer.
class AFX_EXT_CLASS CBCGPKnob {
public:
    // Gradient of the coloured ranges: from the colour at the inner edge to the second colour.
    enum { BCGP_GRADIENT_BEVEL = 3 };

    void SetRange(double dblStart, double dblFinish, int nScale = 0);
    double GetStart() const { return m_dblStart; }
    double GetFinish() const { return m_dblFinish; }
    void SetMajorTickMarkStep(double dblStep) { m_dblMajorStep = dblStep; }
    void SetStep(double dblStep) { m_dblStep = dblStep; }
    double GetStep() const { return m_dblStep; }
    double GetMajorTickMarkStep() const { return m_dblMajorStep; }
    // A band along the scale from start to finish, drawn with the brush, width in pixels.
    void AddColoredRange(double dblStart, double dblFinish, const CBCGPBrush& brush, const CBCGPBrush& brushFrame,
                         int nScale = 0, double dblWidth = 0);
    int GetColoredRangeCount() const { return static_cast<int>(m_ranges.size()); }
    // The value is kept inside the range. The knob has no animation: nAnimationTime is ignored.
    void SetValue(double dblVal, int nScale = 0, UINT nAnimationTime = 0, BOOL bRedraw = FALSE);
    double GetValue(int nScale = 0) const;
    void SetDirty(BOOL bDirty = TRUE) { m_bDirty = bDirty; }
    void Redraw();

private:
    friend class CBCGPKnobCtrl;
    friend class KnobWidget;
    struct Range {
        double start, finish, width;
        CBCGPBrush brush;
    };
    double m_dblStart = 0, m_dblFinish = 100, m_dblValue = 0, m_dblStep = 1, m_dblMajorStep = 10;
    std::vector<Range> m_ranges;
    BOOL m_bDirty = FALSE;
    CWnd* m_pCtrl = nullptr;
};

class AFX_EXT_CLASS CBCGPKnobCtrl : public CWnd {
    DECLARE_DYNAMIC(CBCGPKnobCtrl)

public:
    CBCGPKnobCtrl();
    virtual BOOL Create(const CRect& rect, CWnd* pParentWnd, UINT nID, DWORD dwStyle = WS_CHILD | WS_VISIBLE);
    CBCGPKnob* GetGauge() { return &m_gauge; }
    void RedrawWindow() { CWnd::RedrawWindow(); }

    // What a turn by the user does, for tests and key handling: the three tracking messages with
    // the value, then the knob shows what the parent left in the record.
    void TrackTo(double dblValue);

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    friend class KnobWidget;
    // Sends one tracking message; the value after the handler.
    double SendTrack(UINT nMessage, double dblValue);

    CBCGPKnob m_gauge;
};
