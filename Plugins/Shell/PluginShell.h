// The plug-in shell every plug-in is built from: the module start, the control with its
// IPluginAPI part, the two class factories, registration, the property page and the about box.
// A plug-in supplies its constants (g_PluginDefinition), its panel (CreatePluginPanel) and its
// resources; the shell's objects are compiled once and linked into each plug-in, where they stay
// hidden.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "KitView.h"
#include "NuvPluginView.h"
#include "PluginAPI.h"
#include "Wnd.h"

class CPluginCtrl;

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
// Defined by each plug-in: a new panel object of the plug-in (a CNuvFormViewPanel or a
// CNuvViewPanel) owned by `control`; its window is made by the control. The panel's
// BeforePanelDestroy calls control->OnPanelDestroy(this).
__attribute__((visibility("hidden"))) CView* CreatePluginPanel(CPluginCtrl* control);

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

// The control: a child window of the host's window that holds the panel. Its IPluginAPI part is
// XPlugin, the only interface besides IUnknown.
class CPluginCtrl : public CWnd, public IUnknown {
public:
    CPluginCtrl();
    ~CPluginCtrl() override;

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
    // Command routing: 1 only when the panel handled the command. An update (CN_UPDATE_COMMAND_UI
    // with a CCmdUI) is routed with the CCmdUI attached to a CCmdUIMapper.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    // Fills m_buttons from the plug-in's button table.
    void BuildRibbonButtons();

    // Creates the control window (child, not visible, empty rectangle, id 1) in the window
    // `parent`; its WM_CREATE creates the panel. FALSE without a live parent window.
    BOOL CreateControl(HWND parent);
    // Shows the about box (Dispatch method AboutBox, DISPID -552) modally: the control's name
    // and version. Nothing for a plug-in without one.
    void AboutBox();
    // The about box's text.
    static CString AboutText();

    // The panel's before-destroy: the control forgets the panel window.
    void OnPanelDestroy(CView* panel);
    CView* GetPanelWnd() const { return m_pPanel; }
    // The panel's plug-in view, or NULL without a panel.
    INuvPluginView* GetPanelView() const;
    // The panel's Execute (the form or view panel base's); FALSE without a panel.
    BOOL PanelExecute(enumPLUGINACTION action, SAFEARRAY** params);

    std::vector<RIBBONBUTTONINFO> m_buttons;  // RIBBONBUTTONINFO_ARRAY

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);

private:
    BOOL GetPanelAction(SAFEARRAY** params);
    BOOL GetIconsAction(SAFEARRAY** params);
    void FreeButtons();
    void DestroyPanel();

    std::atomic<ULONG> m_refs{1};
    CView* m_pPanel = nullptr;             // the live panel window; NULL before and after it
    std::unique_ptr<CView> m_panelObject;  // the panel object, owned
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
