// The contract between the host and every plug-in: the IPluginAPI interface, the actions, the
// reply records and how their handle fields are read.
//
// Handle fields of the records (BSTR, HWND, HICON) hold 32-bit ids of the process-wide handle
// table: BSTRs and icons made by the plug-in are registered there, and the reader turns the id
// back into the object.
#pragma once

#include <cstddef>

#include "BaseParam.h"
#include "Com.h"
#include "CString.h"
#include "HandleTable.h"

// {8497F480-F6AA-489F-B4CF-C29D203BB895}; also the class id every plug-in registers its control
// under (plug-ins are told apart by their module, never by class id).
inline constexpr IID IID_IPluginAPI = {0x8497F480, 0xF6AA, 0x489F, {0xB4, 0xCF, 0xC2, 0x9D, 0x20, 0x3B, 0xB8, 0x95}};

enum enumPLUGINACTION {
    UnknownPluginAction = 0,
    TimeChanded = 1,
    RecordingStart = 2,
    RecordingStop = 3,
    BeforeRelease = 4,
    PanelSwitch = 5,
    ResetContentChanged = 6,
    IsContentChanged = 7,
    SaveContent = 8,
    LoadContent = 9,
    SetWaitCursor = 10,
    SetDisplayMode = 11,
    ActivateView = 12,
    MiniTVActivity = 13,
    IsBussy = 14,
    PluginNotify = 15,
    RemarkChannel = 16,
    GetCmdMessageSting = 17,
    PretranslateMessage = 18,
    SetBaseParam = 19,
    GetPanel = 20,
    GetIcons = 21,
    ReceiverPowerStateChanged = 22,
    ThreadUpdateNotify = 23,
    InitializeBackgroundThreads = 24,
};

// RecordingStop's optional element 0: why the host's recording ended. A plug-in that reads no
// parameter takes every stop as asked for.
enum enumRECORDINGSTOPCAUSE {
    RecordingStopAsked = 0,          // the user, a plug-in or the host stopped it
    RecordingStopEndedByItself = 1,  // the grabber ended: no more data, a full disk, a file not writable
};

// SaveContent's element 0: who waits for the save. A page is given TRUE when a user does.
enum enumSAVECONTENTFLAG {
    SaveContentUnattended = 0,  // nobody (a suspend, the end of the session): an undecided overlap
                                // dialog takes its edit, and nothing is asked or told
    SaveContentAsk = 1,         // the user saves: the page may ask, and tells what it cannot store
    SaveContentAnswered = 2,    // the user said Yes to the host's save question: an undecided overlap
                                // dialog takes its edit, and a refused save is told
};

// Both methods answer S_OK and give their result in the last parameter.
struct IPluginAPI : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo, BOOL* bOk) = 0;
    virtual HRESULT STDMETHODCALLTYPE Execute(enumPLUGINACTION Action, SAFEARRAY** pParams, BOOL* pbOk) = 0;
};

// The host's base-parameter block as it travels in GetPanel (element 1); the shell reads only
// its registry base (the first two strings).
inline constexpr DWORD BASEPARAM_SIZE = sizeof(tagBASEPARAM);
inline constexpr size_t BASEPARAM_REGISTRY_BASE1 = offsetof(tagBASEPARAM, szRegistryKey);
inline constexpr size_t BASEPARAM_REGISTRY_BASE2 = offsetof(tagBASEPARAM, szProfileName);
static_assert(BASEPARAM_SIZE == 14288 && BASEPARAM_REGISTRY_BASE1 == 0 && BASEPARAM_REGISTRY_BASE2 == 520);

#pragma pack(push, 1)
struct tagPLUGINPANELINFO {
    INT32 nInvisiblePanel;
    INT32 nPanelCmd;
    UINT32 bstrPanelTitle;       // BSTR, owned by the receiver
    UINT32 hWndPanel;            // HWND
    UINT32 hWndControl;          // HWND
    UINT32 bstrDefaultCategory;  // BSTR, owned by the receiver
};

struct RIBBONBUTTONINFO {
    INT32 nSubMenu;
    UINT32 bstrCategory;  // BSTR
    UINT32 bstrPanel;     // BSTR
    UINT32 bstrText;      // BSTR
    INT32 nReserved1;
    UINT32 nCmdID;
    UINT32 hIcon;  // HICON
    INT32 nMenuItem;
    BYTE reserved[16];
};
#pragma pack(pop)
typedef tagPLUGINPANELINFO PLUGINPANELINFO;

static_assert(sizeof(tagPLUGINPANELINFO) == 24);
static_assert(offsetof(tagPLUGINPANELINFO, nPanelCmd) == 4);
static_assert(offsetof(tagPLUGINPANELINFO, bstrPanelTitle) == 8);
static_assert(offsetof(tagPLUGINPANELINFO, hWndPanel) == 12);
static_assert(offsetof(tagPLUGINPANELINFO, hWndControl) == 16);
static_assert(offsetof(tagPLUGINPANELINFO, bstrDefaultCategory) == 20);
static_assert(sizeof(RIBBONBUTTONINFO) == 48);
static_assert(offsetof(RIBBONBUTTONINFO, bstrCategory) == 4);
static_assert(offsetof(RIBBONBUTTONINFO, bstrPanel) == 8);
static_assert(offsetof(RIBBONBUTTONINFO, bstrText) == 12);
static_assert(offsetof(RIBBONBUTTONINFO, nCmdID) == 20);
static_assert(offsetof(RIBBONBUTTONINFO, hIcon) == 24);
static_assert(offsetof(RIBBONBUTTONINFO, nMenuItem) == 28);
static_assert(offsetof(RIBBONBUTTONINFO, reserved) == 32);

// An icon of a plug-in's resources as the hIcon field names it: the bytes of its PNG image, valid
// while the module is loaded (plug-ins are never unloaded).
struct PluginIcon {
    UINT id;
    const BYTE* data;
    UINT size;
};

// Reading the handle fields of the records.
inline BSTR PluginRecordBstr(UINT32 handle) { return HandleTable::LookupAs<OLECHAR>(handle); }
inline CString PluginRecordText(UINT32 handle)
{
    BSTR b = PluginRecordBstr(handle);
    return b ? CString(b, static_cast<int>(SysStringLen(b))) : CString();
}
// Frees a BSTR the receiver owns and forgets its id.
inline void FreePluginRecordBstr(UINT32& handle)
{
    if (BSTR b = PluginRecordBstr(handle)) SysFreeString(b);
    HandleTable::Release(handle);
    handle = 0;
}
inline HWND PluginRecordWindow(UINT32 handle) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(handle)); }
inline const PluginIcon* PluginRecordIcon(UINT32 handle) { return HandleTable::LookupAs<PluginIcon>(handle); }
