// The live window's EPG short information: the channel's name and the event running at a given
// moment (title, start, end, details). Works on its own copy of the channel.
#pragma once

#include "CBGPopupWindow.h"
#include "Channel.h"
#include "NuvGradientHeaderStatic.h"

class CDlgEpgInfo : public CBGPopupDlg {
    DECLARE_DYNCREATE(CDlgEpgInfo)

public:
    enum {
        IDD = 567,
        IDC_HEADER = 476,
        IDC_DETAILS = 477,
        IDC_CHANNEL = 478,
        IDC_TITLE = 479,
        IDC_START = 480,
        IDC_END = 481,
        IDC_HEADER_DETAILS = 482,
    };

    // The channel (with its EPG list) is copied when given.
    CDlgEpgInfo(CChannel* pChannel = nullptr, CWnd* pOwner = nullptr, double dtTime = 0);

    CChannel m_Channel;
    double m_dtTime;
    CNuvGradientHeaderStatic m_header;
    CNuvGradientHeaderStatic m_headerDetails;

    // The texts the fields show, for tests and the benchmark.
    CString GetFieldText(UINT nID) const;

protected:
    BOOL OnInitDialog() override;
};
