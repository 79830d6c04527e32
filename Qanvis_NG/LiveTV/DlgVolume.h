// The live window's volume knob: knob positions 0..100 stand for the player volumes 6000..10000
// (volume = position × 40 + 6000). Turning the knob sets the player's volume through the video
// display; the plus and minus keys move the knob by 10.
#pragma once

#include "CBGPopupWindow.h"
#include "KitKnob.h"
#include "NuvGradientHeaderStatic.h"

class CNuvVideoDisplay;

class CDlgVolume : public CBGPopupDlg {
    DECLARE_DYNAMIC(CDlgVolume)

public:
    enum { IDD = 181, IDC_HEADER = 282, IDC_KNOB = 475 };

    CDlgVolume(CNuvVideoDisplay* pDisplay = nullptr, CWnd* pOwner = nullptr);

    // The knob value of a player volume (integer division toward zero: below 6000 it is negative).
    static int KnobValueOf(int nVolume) { return (nVolume - 6000) / 40; }
    static int VolumeOf(int nKnobValue) { return nKnobValue * 40 + 6000; }
    // A tracked position to the nearest half (halves rounded up); the knob value is its whole part.
    static double RoundToHalf(double dblPos);

    BOOL PreTranslateMessage(MSG* pMsg) override;

    CBCGPKnobCtrl m_knob;
    CNuvGradientHeaderStatic m_header;
    CNuvVideoDisplay* m_pDisplay;
    int m_nKnobValue;

protected:
    DECLARE_MESSAGE_MAP()
    BOOL OnInitDialog() override;

public:
    afx_msg LRESULT OnTrackKnob(WPARAM wParam, LPARAM lParam);
};
