// The channel-switch request that the channel popups post (lParam of WM_CHOOSE_SUBCHANNEL): 2652
// bytes with a fixed layout, read by the live window and the recording manager. Window and
// pointer fields hold 32-bit handle-table ids (HwndToHandle), 0 for none.
#pragma once

#include <cstddef>

#include "WinTypes.h"

struct tagCHANNELSWITCH {
    DWORD hWndRequest;          // window that shows a wait cursor while the switch runs
    DWORD pWaitCursor;          // its wait-cursor interface
    DWORD hWndDisabled[10];     // windows enabled again when the switch ends
    UINT nDisabledCount;        // valid entries of hWndDisabled
    WCHAR szChannelID[260];
    WCHAR szChannelName[260];
    WCHAR szBouquetID[260];
    WCHAR szReserved[260];
    WCHAR szSatIdx[260];
};

static_assert(sizeof(tagCHANNELSWITCH) == 2652);
static_assert(offsetof(tagCHANNELSWITCH, nDisabledCount) == 48);
static_assert(offsetof(tagCHANNELSWITCH, szChannelID) == 52);
static_assert(offsetof(tagCHANNELSWITCH, szChannelName) == 572);
static_assert(offsetof(tagCHANNELSWITCH, szBouquetID) == 1092);
static_assert(offsetof(tagCHANNELSWITCH, szSatIdx) == 2132);
