// The plug-in shell every plug-in is built from: the module start, the control with its
// IPluginAPI part, the two class factories, registration, the property page and the about box.
// A plug-in supplies only its constants (g_PluginDefinition) and its resources; the shell's
// objects are compiled once and linked into each plug-in module, where they stay hidden.
#pragma once

#include <atomic>
#include <vector>

#include "PluginAPI.h"
#include "PluginPanel.h"

// One ribbon button of a plug-in: string ids of its tab, group and text, its command (= icon) id.
struct PluginButtonDef {
    INT32 nSubMenu;
    UINT category;
    UINT panel;
    UINT text;
    UINT cmd;
    INT32 nMenuItem;
};

enum PluginPanelKind { PanelKindForm, PanelKindView };

// The constants in which the plug-ins differ.
struct PluginDefinition {
    const char16_t* name;           // "Taparo": log source and traces
    const char16_t* startLogLine;   // written at module start, or null
    const char16_t* controlProgId;  // "TAPARO.TaparoCtrl.1"
    const char16_t* pageProgId;     // "TAPARO.TaparoPropPage.1"
    GUID pageClsid;
    const char16_t* typeLibName;  // "TaparoLib"
    GUID libId;
    GUID dispatchIid;  // _DTaparo
    GUID eventIid;     // _DTaparoEvents
    GUID coclassId;
    UINT controlTypeNameId;
    UINT toolboxBitmapId;
    UINT pageTemplateId;
    UINT pageCaptionId;
    UINT pageTypeNameId;
    PluginPanelKind panelKind;
    BOOL invisiblePanel;     // Extrano: nInvisiblePanel 1, no title, no category
    UINT panelWindowId;
    UINT panelCmd;
    UINT titleId;            // 0: no title
    BOOL titleOnlyWhenLoaded;  // a missing title string gives no BSTR (else an empty one)
    UINT categoryId;         // 0: no category
    UINT aboutDialogId;      // 0: the plug-in has no about box
    BOOL hasSizeHandler;
    const PluginButtonDef* buttons;
    int buttonCount;
};

// Defined by each plug-in.
__attribute__((visibility("hidden"))) extern const PluginDefinition g_PluginDefinition;

// Switches string and image look-ups of the calling thread to this module while it lives (the
// module state every entry point of the plug-in holds).
class CPluginModuleState {
public:
    CPluginModuleState();
    ~CPluginModuleState();
    CPluginModuleState(const CPluginModuleState&) = delete;
    CPluginModuleState& operator=(const CPluginModuleState&) = delete;

private:
    HINSTANCE m_previous;
};

// The module object: one per plug-in, constructed when the module is loaded.
class CPluginApp {
public:
    CPluginApp();
    // The UI language chosen at start: LANG_GERMAN or LANG_ENGLISH.
    WORD GetLanguage() const { return m_language; }

    // Live objects and server locks, for DllCanUnloadNow.
    static std::atomic<long> s_objects;
    static std::atomic<long> s_locks;

private:
    WORD m_language = LANG_ENGLISH;
};
CPluginApp& PluginApp();

// The control. Its IPluginAPI part is XPlugin, the only interface besides IUnknown.
class CPluginCtrl : public IUnknown {
public:
    CPluginCtrl();
    virtual ~CPluginCtrl();

    // IUnknown (the control's own)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    struct XPlugin : public IPluginAPI {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;
        HRESULT STDMETHODCALLTYPE OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo, BOOL* bOk) override;
        HRESULT STDMETHODCALLTYPE Execute(enumPLUGINACTION Action, SAFEARRAY** pParams, BOOL* pbOk) override;
        CPluginCtrl* Owner() { return m_pOwner; }
        CPluginCtrl* m_pOwner = nullptr;
    } m_xPlugin;

    // 1 when the action was answered here (GetPanel, GetIcons), else 0.
    int DoPluginAction(enumPLUGINACTION action, SAFEARRAY** params);
    // Command routing: 1 only when the panel handled the command.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);
    // Fills m_buttons from the plug-in's button table.
    void BuildRibbonButtons();

    // The control "window": a handle of the handle table, child of `parent`.
    BOOL Create(HWND parent, UINT id);
    void OnSize(int cx, int cy);
    void DestroyWindow();
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Shows the about box (Dispatch method AboutBox, DISPID -552).
    void AboutBox();

    CPluginPanel* m_pPanel = nullptr;
    std::vector<RIBBONBUTTONINFO> m_buttons;  // RIBBONBUTTONINFO_ARRAY

private:
    int OnCreate();
    BOOL GetPanelAction(SAFEARRAY** params);
    BOOL GetIconsAction(SAFEARRAY** params);
    void FreeButtons();

    std::atomic<ULONG> m_refs{1};
    HWND m_hWnd = nullptr;
    HWND m_hWndParent = nullptr;
    UINT m_nID = 0;
    GUID m_dispatchIid;
    GUID m_eventIid;
};

// The property page: no controls of its own.
class CPluginPropPage : public IUnknown {
public:
    CPluginPropPage();
    virtual ~CPluginPropPage();
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    UINT GetTemplateId() const { return m_templateId; }
    // The caption from the plug-in's string table.
    CString GetCaption() const;

private:
    std::atomic<ULONG> m_refs{1};
    UINT m_templateId;
    UINT m_captionId;
};

// Registration of the type library and the two classes in the registry store.
HRESULT PluginRegisterServer();
HRESULT PluginUnregisterServer();
HRESULT PluginGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT PluginCanUnloadNow();
// A string of the plug-in's own tables; FALSE when it has none of that id.
BOOL PluginLoadString(UINT id, CString& out);
