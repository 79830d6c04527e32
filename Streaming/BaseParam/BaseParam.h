// tagBASEPARAM: the block through which the host tells the plug-ins (and the Streaming library)
// its settings and state. It crosses module boundaries as raw bytes (14,288 of them, inside a
// SAFEARRAY when a plug-in creates its panel), so every offset is fixed and asserted below.
// Texts are zero-terminated UTF-16 in fixed arrays. Fields that held a 32-bit pointer or handle
// hold a DWORD id from HandleTable; the reader turns it back into the pointer with
// HandleTable::Lookup. Bytes no field fills are zero.
#pragma once

#include <cstddef>

#include "WinTypes.h"

// Holds plain values only, with no real pointer, string object or virtual method, so the block can
// be copied byte by byte and read in another module through the same declaration. A run of equally
// long texts comes first, followed by 4-byte fields with more texts, two doubles and a few smaller
// fields among them. Field order, field widths and the named padding are all part of the format,
// so both sides of a module boundary must be built with the same layout.
struct tagBASEPARAM {
    // Each 260-element text takes 520 bytes and holds at most 259 UTF-16 units before its zero; a
    // writer has to cut longer text and still terminate it.
    WCHAR szRegistryKey[260];
    WCHAR szProfileName[260];
    WCHAR szVideoDirectory[260];
    WCHAR szAudioDirectory[260];
    WCHAR szHttpUser[260];
    WCHAR szHttpPassword[260];
    WCHAR szBouquetRemotePath[260];
    // Keeps its 520 bytes even if nobody fills it: without it szReceiverAddress would move from
    // 4160 to 3640, and everything behind it would move too.
    WCHAR szReserved1[260];
    WCHAR szReceiverAddress[260];
    WCHAR szTVChannelName[260];
    WCHAR szTVChannelID[260];
    WCHAR szTVBouquetID[260];
    WCHAR szTVFavID[260];  // a Fortis group's favourite index beside its id; empty: none
    WCHAR szRecordingTitle[260];
    WCHAR szRadioChannelName[260];
    WCHAR szRadioChannelID[260];
    WCHAR szRadioBouquetID[260];
    WCHAR szRadioFavID[260];
    WCHAR szSatIdx[260];
    WCHAR szPINCode[260];
    DWORD dwReceiverIP;
    int nStreamingPort;
    // A native pointer would take 8 bytes in a 64-bit build; as DWORDs these four ids take 16
    // bytes together, so nAvSync stays at 10424 whatever the pointer size.
    DWORD pDirectSound;        // handle id
    DWORD pDirectDraw;         // handle id
    DWORD pDirectDrawClipper;  // handle id
    DWORD pRemoteCall;         // handle id of the host's IRemoteCall
    int nAvSync;
    int nHttpPort;
    int nTelnetPort;
    int nTelnetTimeout;
    // A combination of bits, to be tested with & and not compared as a whole: REC_OUTSTREAM_TS
    // with REC_OUTSTREAM_LIVE is 0x20 | 0x02 = 0x22.
    int nDefaultOutputStream;  // tag_rec_outstream bits
    // BOOL is 4 bytes wide, unlike the usual 1-byte C++ bool; switching types would break the
    // layout wherever two flags stand side by side.
    BOOL bLockRemoteControl;
    // Holds 12 bytes open, from 10448 to 10459, so that bForceEPGRefresh stays at 10460.
    int nReserved[3];
    BOOL bForceEPGRefresh;
    BOOL bReceiverOnline;
    BOOL bReceiverBooting;
    DWORD hAccelerator;  // handle id
    DWORD hMainFrame;    // handle id
    BOOL bMiniTVRunning;
    // Stored as int, which fixes the width at 4 bytes and spares this header the enum's
    // declaration; a reader casts it back.
    int eReceiverMode;  // _ReceiverDispalyMode
    int eReceiverType;  // _ReceiverType
    // Fills the gap before the 8-byte aligned double: eReceiverType ends at 10492 and the next
    // multiple of 8 is 10496. Being a named member, it can be zeroed like any other field.
    DWORD dwPadding1;
    // The alignment is spelled out because some 32-bit ABIs align a double inside a struct to 4
    // bytes only.
    alignas(8) double dtReceiverTime;
    DWORD pTooltipManager;  // handle id
    BOOL bSubChannelsExist;
    // Texts from here on are mostly 256 elements, 512 bytes, so a length limit of 260 must not be
    // carried over from the arrays above.
    WCHAR szProxyUser[256];
    WCHAR szProxyPassword[256];
    BOOL bUseProxy;
    DWORD dwProxyIP;
    int nProxyPort;
    BOOL bHibernateAllowed;
    BOOL bHibernateSupported;
    BOOL bForceHibernateShutDown;
    BOOL bRecordingPending;
    BOOL bNotifyRecording;
    BOOL bMiniTVEnabled;
    WCHAR szApplicationTypeExtension[256];
    WCHAR szApplicationName[256];
    WCHAR szApplicationFile[256];
    WCHAR szApplicationPath[256];
    int nPopupAnimationType;
    // Room for 17 characters and the zero, which is exactly six two-digit hex pairs with five
    // separators.
    WCHAR szMacAddress[18];
    int nWakeOnLanPort;
    int nWakeOnLanPort2;
    // Raw bytes, not text: there is no terminator, and a zero byte is a valid part of the value.
    BYTE WakeOnLanMac[6];
    // Six address bytes end at 13674; these two bring the next BOOL to 13676, a multiple of 4.
    WORD wPadding2;
    BOOL bMiniTVCreated;
    BOOL bAutoEPG;
    // This word and the next share four bytes, 13684 to 13687, so the int behind them needs no
    // padding.
    WORD wSocketVersion;
    WORD wSocketHighVersion;
    int nContentItemUpdateMode;
    WCHAR szContentItemID[256];
    BOOL bReceiverInLocalNetwork;
    int nMergeInterval;
    BOOL bEPGWhileRecording;
    BOOL bEPGWhileMiniTV;
    DWORD dwGrabberMinReadTimeout;
    DWORD dwGrabberMaxReadTimeout;
    BOOL bEnsureWakeupTimer;
    BOOL bWEBIfProtocolHttps;
    int nEPGRange;
    int nMinEPG;
    int nEPGMaxRange;
    int nEPGRefreshTime;
    DWORD dwConnectTimeout;
    DWORD dwReceiveTimeout;
    DWORD dwChannelSwitchWaitTime;
    // A fraction of a day, so 15 minutes are 15 / 1440, about 0.0104.
    alignas(8) double spanRecordingIsPending;  // days
    DWORD dwAvSyncTimeout;
    BOOL bReceiverWakedUp;
    BOOL bICAMSupport;
    // The doubles give the struct an alignment of 8, so its size must be a multiple of 8; this
    // field fills 14284 to 14287 and leaves no unnamed tail.
    DWORD dwPadding3;
};

// Catches a field added at the end, which the offset checks alone would miss: one more DWORD would
// round the size up to 14296.
static_assert(sizeof(tagBASEPARAM) == 14288);
// The offset checks catch what the size cannot show, such as two fields of equal width being
// swapped. A failing line names the first field that moved, so look for the cause just before it.
static_assert(offsetof(tagBASEPARAM, szRegistryKey) == 0);
static_assert(offsetof(tagBASEPARAM, szProfileName) == 520);
static_assert(offsetof(tagBASEPARAM, szVideoDirectory) == 1040);
static_assert(offsetof(tagBASEPARAM, szAudioDirectory) == 1560);
static_assert(offsetof(tagBASEPARAM, szHttpUser) == 2080);
static_assert(offsetof(tagBASEPARAM, szHttpPassword) == 2600);
static_assert(offsetof(tagBASEPARAM, szBouquetRemotePath) == 3120);
static_assert(offsetof(tagBASEPARAM, szReserved1) == 3640);
static_assert(offsetof(tagBASEPARAM, szReceiverAddress) == 4160);
static_assert(offsetof(tagBASEPARAM, szTVChannelName) == 4680);
static_assert(offsetof(tagBASEPARAM, szTVChannelID) == 5200);
static_assert(offsetof(tagBASEPARAM, szTVBouquetID) == 5720);
static_assert(offsetof(tagBASEPARAM, szTVFavID) == 6240);
static_assert(offsetof(tagBASEPARAM, szRecordingTitle) == 6760);
static_assert(offsetof(tagBASEPARAM, szRadioChannelName) == 7280);
static_assert(offsetof(tagBASEPARAM, szRadioChannelID) == 7800);
static_assert(offsetof(tagBASEPARAM, szRadioBouquetID) == 8320);
static_assert(offsetof(tagBASEPARAM, szRadioFavID) == 8840);
static_assert(offsetof(tagBASEPARAM, szSatIdx) == 9360);
static_assert(offsetof(tagBASEPARAM, szPINCode) == 9880);
// Twenty texts of 520 bytes precede this field: 20 * 520 = 10400. The check also fails if WCHAR is
// 4 bytes wide, as wchar_t is on Linux.
static_assert(offsetof(tagBASEPARAM, dwReceiverIP) == 10400);
static_assert(offsetof(tagBASEPARAM, nStreamingPort) == 10404);
static_assert(offsetof(tagBASEPARAM, pDirectSound) == 10408);
static_assert(offsetof(tagBASEPARAM, pDirectDraw) == 10412);
static_assert(offsetof(tagBASEPARAM, pDirectDrawClipper) == 10416);
static_assert(offsetof(tagBASEPARAM, pRemoteCall) == 10420);
static_assert(offsetof(tagBASEPARAM, nAvSync) == 10424);
static_assert(offsetof(tagBASEPARAM, nHttpPort) == 10428);
static_assert(offsetof(tagBASEPARAM, nTelnetPort) == 10432);
static_assert(offsetof(tagBASEPARAM, nTelnetTimeout) == 10436);
static_assert(offsetof(tagBASEPARAM, nDefaultOutputStream) == 10440);
static_assert(offsetof(tagBASEPARAM, bLockRemoteControl) == 10444);
static_assert(offsetof(tagBASEPARAM, nReserved) == 10448);
static_assert(offsetof(tagBASEPARAM, bForceEPGRefresh) == 10460);
static_assert(offsetof(tagBASEPARAM, bReceiverOnline) == 10464);
static_assert(offsetof(tagBASEPARAM, bReceiverBooting) == 10468);
static_assert(offsetof(tagBASEPARAM, hAccelerator) == 10472);
static_assert(offsetof(tagBASEPARAM, hMainFrame) == 10476);
static_assert(offsetof(tagBASEPARAM, bMiniTVRunning) == 10480);
static_assert(offsetof(tagBASEPARAM, eReceiverMode) == 10484);
static_assert(offsetof(tagBASEPARAM, eReceiverType) == 10488);
static_assert(offsetof(tagBASEPARAM, dwPadding1) == 10492);
// 10496 is 8 * 1312, so the double is aligned as long as the block itself starts on an 8-byte
// boundary.
static_assert(offsetof(tagBASEPARAM, dtReceiverTime) == 10496);
static_assert(offsetof(tagBASEPARAM, pTooltipManager) == 10504);
static_assert(offsetof(tagBASEPARAM, bSubChannelsExist) == 10508);
static_assert(offsetof(tagBASEPARAM, szProxyUser) == 10512);
static_assert(offsetof(tagBASEPARAM, szProxyPassword) == 11024);
static_assert(offsetof(tagBASEPARAM, bUseProxy) == 11536);
static_assert(offsetof(tagBASEPARAM, dwProxyIP) == 11540);
static_assert(offsetof(tagBASEPARAM, nProxyPort) == 11544);
static_assert(offsetof(tagBASEPARAM, bHibernateAllowed) == 11548);
static_assert(offsetof(tagBASEPARAM, bHibernateSupported) == 11552);
static_assert(offsetof(tagBASEPARAM, bForceHibernateShutDown) == 11556);
static_assert(offsetof(tagBASEPARAM, bRecordingPending) == 11560);
static_assert(offsetof(tagBASEPARAM, bNotifyRecording) == 11564);
static_assert(offsetof(tagBASEPARAM, bMiniTVEnabled) == 11568);
static_assert(offsetof(tagBASEPARAM, szApplicationTypeExtension) == 11572);
static_assert(offsetof(tagBASEPARAM, szApplicationName) == 12084);
static_assert(offsetof(tagBASEPARAM, szApplicationFile) == 12596);
static_assert(offsetof(tagBASEPARAM, szApplicationPath) == 13108);
static_assert(offsetof(tagBASEPARAM, nPopupAnimationType) == 13620);
static_assert(offsetof(tagBASEPARAM, szMacAddress) == 13624);
// 18 elements of 2 bytes give 36, and 13624 + 36 = 13660, already a multiple of 4.
static_assert(offsetof(tagBASEPARAM, nWakeOnLanPort) == 13660);
static_assert(offsetof(tagBASEPARAM, nWakeOnLanPort2) == 13664);
static_assert(offsetof(tagBASEPARAM, WakeOnLanMac) == 13668);
static_assert(offsetof(tagBASEPARAM, wPadding2) == 13674);
static_assert(offsetof(tagBASEPARAM, bMiniTVCreated) == 13676);
static_assert(offsetof(tagBASEPARAM, bAutoEPG) == 13680);
static_assert(offsetof(tagBASEPARAM, wSocketVersion) == 13684);
static_assert(offsetof(tagBASEPARAM, wSocketHighVersion) == 13686);
static_assert(offsetof(tagBASEPARAM, nContentItemUpdateMode) == 13688);
static_assert(offsetof(tagBASEPARAM, szContentItemID) == 13692);
static_assert(offsetof(tagBASEPARAM, bReceiverInLocalNetwork) == 14204);
static_assert(offsetof(tagBASEPARAM, nMergeInterval) == 14208);
static_assert(offsetof(tagBASEPARAM, bEPGWhileRecording) == 14212);
static_assert(offsetof(tagBASEPARAM, bEPGWhileMiniTV) == 14216);
static_assert(offsetof(tagBASEPARAM, dwGrabberMinReadTimeout) == 14220);
static_assert(offsetof(tagBASEPARAM, dwGrabberMaxReadTimeout) == 14224);
static_assert(offsetof(tagBASEPARAM, bEnsureWakeupTimer) == 14228);
static_assert(offsetof(tagBASEPARAM, bWEBIfProtocolHttps) == 14232);
static_assert(offsetof(tagBASEPARAM, nEPGRange) == 14236);
static_assert(offsetof(tagBASEPARAM, nMinEPG) == 14240);
static_assert(offsetof(tagBASEPARAM, nEPGMaxRange) == 14244);
static_assert(offsetof(tagBASEPARAM, nEPGRefreshTime) == 14248);
static_assert(offsetof(tagBASEPARAM, dwConnectTimeout) == 14252);
static_assert(offsetof(tagBASEPARAM, dwReceiveTimeout) == 14256);
static_assert(offsetof(tagBASEPARAM, dwChannelSwitchWaitTime) == 14260);
// 14264 is 8 * 1783, so no padding is needed in front of this double.
static_assert(offsetof(tagBASEPARAM, spanRecordingIsPending) == 14264);
static_assert(offsetof(tagBASEPARAM, dwAvSyncTimeout) == 14272);
static_assert(offsetof(tagBASEPARAM, bReceiverWakedUp) == 14276);
static_assert(offsetof(tagBASEPARAM, bICAMSupport) == 14280);
static_assert(offsetof(tagBASEPARAM, dwPadding3) == 14284);
