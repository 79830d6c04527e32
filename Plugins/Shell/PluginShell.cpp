/*
 * Runs the plug-in control: it answers the host's actions, creates and owns the panel, and hands
 * out records whose strings and icons travel as handle table ids. Host calls enter through the
 * embedded XPlugin object, which makes this module's resources current and passes them to the
 * control. GetPanel creates the control window, whose OnCreate builds the panel; GetIcons builds
 * the ribbon records; other actions go to the panel. Replies are appended to the host's parameter
 * array. m_panelObject owns the panel, while m_pPanel is the pointer in use and may become null
 * earlier.
 */
#include "PluginShell.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "BGMessageBox.h"
#include "CmdUIMapper.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "CrashDump.h"
#include "NuvFormViewPanel.h"
#include "NuvViewPanel.h"
#include "Registry.h"
#include "Resources.h"
#include "Trace.h"

// Counts live controls and property pages. Their constructors and destructors keep it, and
// PluginCanUnloadNow reads it.
std::atomic<long> CPluginApp::s_objects{0};
std::atomic<long> CPluginApp::s_locks{0};

namespace {
CPluginApp theApp;

DWORD HandleId(HWND h) { return HandleTable::IdOf(h); }

// A new BSTR of `text`, registered in the handle table; 0 when it cannot be made.
UINT32 NewRecordBstr(const CString& text)
{
    BSTR b = SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
    if (!b) return 0;
    DWORD id = HandleTable::Register(b);
    // Without an id nobody could find the string again, so it is freed here and 0 is returned.
    if (!id) SysFreeString(b);
    return id;
}

// The string or, when the plug-in has none, an empty text.
CString LoadOrEmpty(UINT id)
{
    CString s;
    PluginLoadString(id, s);
    return s;
}

void FreeRecordIcon(UINT32& handle)
{
    // The object has to be looked up while its id is still registered, so the delete comes before
    // the release. Zeroing the caller's field keeps a stale id out of the record.
    delete HandleTable::LookupAs<PluginIcon>(handle);
    HandleTable::Release(handle);
    handle = 0;
}

UINT32 LoadRecordIcon(UINT id)
{
    const BYTE* data = nullptr;
    size_t size = 0;
    if (!Resources::FindImage(ThisModuleResourceHandle(), id, data, size)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"%s: no icon %u", g_PluginDefinition.name, id);
        return 0;
    }
    auto* icon = new PluginIcon{id, data, static_cast<UINT>(size)};
    DWORD handle = HandleTable::Register(icon);
    // As with the strings, an icon that got no id is deleted at once.
    if (!handle) delete icon;
    return handle;
}
}  // namespace

CPluginApp& PluginApp() { return theApp; }

BOOL PluginLoadString(UINT id, CString& out)
{
    std::u16string text;
    if (!Resources::FindString(ThisModuleResourceHandle(), id, text)) {
        // The output is emptied on failure, so callers may ignore the result and still get a
        // defined text.
        out.Empty();
        return FALSE;
    }
    out = CString(text);
    return TRUE;
}

// ---------------------------------------------------------------- module

CPluginModuleState::CPluginModuleState() : m_previous(AfxGetResourceHandle())
{
    // The previous handle is put back by the destructor, so these objects can nest: an inner one
    // restores this module's handle and the outermost the caller's.
    AfxSetResourceHandle(ThisModuleResourceHandle());
}

CPluginModuleState::~CPluginModuleState() { AfxSetResourceHandle(m_previous); }

CPluginApp::CPluginApp()
{
    // theApp is a static object, so the handlers are installed while the module loads, before an
    // export can be called.
    _set_se_translator(ExceptionTranslator);
    SetUnhandledExceptionFilter(HandleNativeExceptions);
    EnableDump(TRUE);
    if (g_PluginDefinition.startLogLine)
        CLOG(CLOG_LEVEL_INFO, g_PluginDefinition.name, __LINE__, u"%s", g_PluginDefinition.startLogLine);
    m_language = CCoreTools::ValidateLanguage(LANG_GERMAN, LANG_ENGLISH);
}

// ---------------------------------------------------------------- control

BEGIN_MESSAGE_MAP(CPluginCtrl, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
END_MESSAGE_MAP()

CPluginCtrl::CPluginCtrl()
    : m_dispatchIid(g_PluginDefinition.dispatchIid), m_eventIid(g_PluginDefinition.eventIid)
{
    // XPlugin forwards its calls to its owner, so this must be set before the interface is handed
    // out.
    m_xPlugin.m_pOwner = this;
    ++CPluginApp::s_objects;
}

CPluginCtrl::~CPluginCtrl()
{
    // The panel goes before the control window that is its parent. The object count drops last, so
    // PluginCanUnloadNow still answers S_FALSE during this teardown.
    DestroyPanel();
    if (m_hWnd) CWnd::DestroyWindow();
    FreeButtons();
    --CPluginApp::s_objects;
}

HRESULT CPluginCtrl::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject) return E_POINTER;
    // Both interfaces share one reference count. XPlugin forwards its queries here, so IUnknown is
    // the same pointer whichever interface is asked, as COM identity requires.
    if (riid == IID_IUnknown) {
        *ppvObject = static_cast<IUnknown*>(this);
    } else if (riid == IID_IPluginAPI) {
        *ppvObject = static_cast<IPluginAPI*>(&m_xPlugin);
    } else {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CPluginCtrl::AddRef() { return ++m_refs; }

ULONG CPluginCtrl::Release()
{
    // The count is copied first, because m_refs is gone once the object has deleted itself.
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT CPluginCtrl::XPlugin::QueryInterface(REFIID riid, void** ppvObject)
{
    CPluginModuleState state;
    return Owner()->QueryInterface(riid, ppvObject);
}

ULONG CPluginCtrl::XPlugin::AddRef() { return Owner()->AddRef(); }

ULONG CPluginCtrl::XPlugin::Release() { return Owner()->Release(); }

HRESULT CPluginCtrl::XPlugin::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo, BOOL* bOk)
{
    CPluginModuleState state;
    BOOL result = Owner()->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    if (bOk) *bOk = result;
    return S_OK;
}

HRESULT CPluginCtrl::XPlugin::Execute(enumPLUGINACTION Action, SAFEARRAY** pParams, BOOL* pbOk)
{
    CPluginModuleState state;
    CPluginCtrl* ctrl = Owner();
    BOOL result;
    // The control is asked first. Its 0 means either "not my action" or "failed", so a GetPanel or
    // GetIcons that fails is offered to the panel as well. The outcome is reported through pbOk;
    // the HRESULT is S_OK either way.
    if (ctrl->DoPluginAction(Action, pParams) == 1) result = TRUE;
    else result = ctrl->PanelExecute(Action, pParams);
    if (pbOk) *pbOk = result;
    return S_OK;
}

BOOL CPluginCtrl::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    CCmdUIMapper mapper;
    // The mapper is a local of the whole method, so it stays attached until the panel has handled
    // the update.
    if (nCode == CN_UPDATE_COMMAND_UI && nID != 0 && pExtra) mapper.Attach(static_cast<CCmdUI*>(pExtra));
    if (!m_pPanel) return FALSE;
    // Only exactly 1 counts as handled; another nonzero value from the panel becomes FALSE.
    return m_pPanel->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo) == 1 ? TRUE : FALSE;
}

// Gives null when there is no panel and also when the panel lacks this interface, so callers have
// to test the result.
INuvPluginView* CPluginCtrl::GetPanelView() const { return dynamic_cast<INuvPluginView*>(m_pPanel); }

BOOL CPluginCtrl::PanelExecute(enumPLUGINACTION action, SAFEARRAY** params)
{
    // Execute is reached through the two panel base classes. A panel of neither kind, or none at
    // all, gives FALSE.
    if (auto* form = dynamic_cast<CNuvFormViewPanelBase*>(m_pPanel)) return form->Execute(action, params);
    if (auto* view = dynamic_cast<CNuvViewPanelBase*>(m_pPanel)) return view->Execute(action, params);
    return FALSE;
}

void CPluginCtrl::OnPanelDestroy(CView* panel)
{
    // Only the pointer in use is cleared, and only for the current panel. The object stays with
    // m_panelObject until DestroyPanel or the failure path of OnCreate resets it.
    if (m_pPanel == panel) m_pPanel = nullptr;
}

int CPluginCtrl::DoPluginAction(enumPLUGINACTION action, SAFEARRAY** params)
{
    switch (action) {
    case GetPanel:
        return GetPanelAction(params) ? 1 : 0;
    case GetIcons:
        return GetIconsAction(params) ? 1 : 0;
    default:
        return 0;
    }
}

BOOL CPluginCtrl::GetPanelAction(SAFEARRAY** params)
{
    const PluginDefinition& def = g_PluginDefinition;
    // The parent window at element 0.
    HWND parent = nullptr;
    VARIANT v;
    VariantInit(&v);
    BOOL ok = params && CCoreTools::GetVariantParamFromSafeArray(params, 0, v);
    if (ok) {
        CCoreComVariant value;
        // Attach takes over the variant's contents, which are then released at the end of this
        // block.
        value.Attach(v);
        ok = value.GetHWND(parent);
    }
    if (!ok) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"%s: GetPanel without a parent window", def.name);
        CCoreTools::DestroySafeArray(params);
        return FALSE;
    }
    // The reply, and the host's base parameters at element 1.
    tagPLUGINPANELINFO info;
    // The record is sent as raw bytes, so everything not filled in below, padding included, reads
    // as zero.
    std::memset(&info, 0, sizeof(info));
    auto baseParam = std::make_unique<tagBASEPARAM>();
    if (!CCoreTools::GetBufferParamFromSafeArray(params, 1, baseParam.get(), BASEPARAM_SIZE, TRUE, TRUE)) {
        // The read destroyed the array and emptied the caller's pointer.
        CTRACE(CTRACE_LEVEL_FAILURE, u"%s: GetPanel without a base-parameter block of %u bytes", def.name,
               BASEPARAM_SIZE);
        return FALSE;
    }
    // The control window, which creates the panel.
    if (CreateControl(parent)) {
        info.hWndControl = HandleId(m_hWnd);
        if (INuvPluginView* view = GetPanelView()) {
            // The two registry-base strings: 260 wide characters each, terminated within them.
            auto base = [](const WCHAR* p) {
                size_t n = 0;
                while (n < MAX_PATH && p[n]) ++n;
                return CString(p, static_cast<int>(n));
            };
            view->SetRegistryBase(base(baseParam->szRegistryKey), base(baseParam->szProfileName));
            view->SetBaseParam(baseParam.get(), SETBASEPARAM_LEVEL_ONLY);
            // The panel may have gone in its own level handler.
            if (m_pPanel) m_pPanel->OnInitialUpdate();
            if (m_pPanel) info.hWndPanel = HandleId(m_pPanel->GetSafeHwnd());
        }
        info.nInvisiblePanel = def.invisiblePanel ? 1 : 0;
        info.nPanelCmd = static_cast<INT32>(def.panelCmd);
        if (def.titleId) {
            CString title;
            // If the title string is missing, titleOnlyWhenLoaded decides: when set, the id stays
            // 0; when not, an empty string is registered.
            if (PluginLoadString(def.titleId, title) || !def.titleOnlyWhenLoaded) info.bstrPanelTitle = NewRecordBstr(title);
        }
        if (def.categoryId) info.bstrDefaultCategory = NewRecordBstr(LoadOrEmpty(def.categoryId));
    }
    // The reply behind the last element.
    if (!CCoreTools::AddBufferParamToSafeArray(params, &info, sizeof(info))) {
        // No reply carries these ids to the host, so the strings are taken back here.
        FreePluginRecordBstr(info.bstrPanelTitle);
        FreePluginRecordBstr(info.bstrDefaultCategory);
        CCoreTools::DestroySafeArray(params);
        return FALSE;
    }
    return TRUE;
}

void CPluginCtrl::FreeButtons()
{
    for (RIBBONBUTTONINFO& b : m_buttons) {
        FreePluginRecordBstr(b.bstrCategory);
        FreePluginRecordBstr(b.bstrPanel);
        FreePluginRecordBstr(b.bstrText);
        FreeRecordIcon(b.hIcon);
    }
    m_buttons.clear();
}

void CPluginCtrl::BuildRibbonButtons()
{
    const PluginDefinition& def = g_PluginDefinition;
    // The old records hold the only ids of their strings and icons, so these are released before
    // the records are overwritten.
    FreeButtons();
    m_buttons.resize(static_cast<size_t>(def.buttonCount));
    for (int i = 0; i < def.buttonCount; ++i) {
        const PluginButtonDef& d = def.buttons[i];
        RIBBONBUTTONINFO& b = m_buttons[static_cast<size_t>(i)];
        std::memset(&b, 0, sizeof(b));
        b.nSubMenu = d.nSubMenu;
        b.bstrCategory = NewRecordBstr(LoadOrEmpty(d.category));
        b.bstrPanel = NewRecordBstr(LoadOrEmpty(d.panel));
        b.bstrText = NewRecordBstr(LoadOrEmpty(d.text));
        b.nCmdID = d.cmd;
        // The command id is also the icon's resource id. A button without an icon keeps hIcon 0
        // and is still listed.
        b.hIcon = LoadRecordIcon(d.cmd);
        b.nMenuItem = d.nMenuItem;
    }
}

BOOL CPluginCtrl::GetIconsAction(SAFEARRAY** params)
{
    if (!params) return FALSE;
    BuildRibbonButtons();
    VARIANT count;
    VariantInit(&count);
    // The reply is two elements: the count, then the records as one block. Three buttons give 3
    // and 3 * sizeof(RIBBONBUTTONINFO) bytes. The ids in them stay owned by m_buttons, so they
    // last until the next GetIcons or the control's end.
    count.vt = VT_I2;
    count.iVal = static_cast<SHORT>(m_buttons.size());
    BOOL ok = CCoreTools::AddVariantParamToSafeArray(params, count) &&
              CCoreTools::AddBufferParamToSafeArray(params, m_buttons.data(),
                                                    static_cast<DWORD>(m_buttons.size() * sizeof(RIBBONBUTTONINFO)));
    if (!ok) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"%s: GetIcons could not answer", g_PluginDefinition.name);
        CCoreTools::DestroySafeArray(params);
    }
    return ok;
}

BOOL CPluginCtrl::CreateControl(HWND parent)
{
    // A child window needs its live parent; an existing window is not created twice.
    CWnd* parentWnd = parent ? CWnd::FromHandle(parent) : nullptr;
    if (!parentWnd || m_hWnd) return FALSE;
    // CreateEx runs OnCreate before it returns, so on success the panel has been built. The empty
    // rectangle is replaced when the window is sized.
    return CreateEx(0, nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), parentWnd, 1);
}

int CPluginCtrl::OnCreate(LPCREATESTRUCT)
{
    const PluginDefinition& def = g_PluginDefinition;
    m_panelObject.reset(CreatePluginPanel(this));
    m_pPanel = m_panelObject.get();
    // The resource handle is passed on before Create, so the panel already has it while its window
    // is made.
    if (INuvPluginView* view = GetPanelView()) view->SetResourceInstance(ThisModuleResourceHandle());
    if (!m_pPanel ||
        !m_pPanel->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, def.panelWindowId)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"%s: the panel window could not be created", def.name);
        // Nothing else holds the panel object, so it goes with its failed window.
        m_pPanel = nullptr;
        m_panelObject.reset();
        // -1 from OnCreate makes the creation of the control window fail, so CreateControl returns
        // FALSE.
        return -1;
    }
    return 0;
}

void CPluginCtrl::OnSize(UINT, int cx, int cy)
{
    if (!g_PluginDefinition.hasSizeHandler || !m_pPanel) return;
    m_pPanel->MoveWindow(0, 0, cx, cy);
    m_pPanel->Invalidate();
}

void CPluginCtrl::DestroyPanel()
{
    // The window is destroyed while its object still exists. The second clearing covers a panel
    // without a window, and the object is deleted last.
    if (m_pPanel && m_pPanel->GetSafeHwnd()) m_pPanel->DestroyWindow();  // clears m_pPanel
    m_pPanel = nullptr;
    m_panelObject.reset();
}

CString CPluginCtrl::AboutText()
{
    CPluginModuleState state;
    CString name;
    // A name that is missing or empty is replaced by the definition's own name, so the text does
    // not start with a blank line.
    if (!name.LoadString(g_PluginDefinition.controlTypeNameId) || name.IsEmpty()) name = g_PluginDefinition.name;
    return name + u"\nVersion 1.0";
}

void CPluginCtrl::AboutBox()
{
    // The id only decides whether there is a box and appears in the trace; what is shown is a
    // message box.
    if (!g_PluginDefinition.aboutDialogId) return;
    const CString text = AboutText();
    CPluginModuleState state;
    CTRACE(CTRACE_LEVEL_PROGRESS, u"%s: about dialog %u", g_PluginDefinition.name, g_PluginDefinition.aboutDialogId);
    const CString caption = CString(u"About ") + g_PluginDefinition.name;
    BGMessageBox(GetSafeHwnd(), text, caption, MB_OK | MB_ICONINFORMATION);
}

// ---------------------------------------------------------------- property page

CPluginPropPage::CPluginPropPage()
    : m_templateId(g_PluginDefinition.pageTemplateId), m_captionId(g_PluginDefinition.pageCaptionId)
{
    ++CPluginApp::s_objects;
}

CPluginPropPage::~CPluginPropPage() { --CPluginApp::s_objects; }

HRESULT CPluginPropPage::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject) return E_POINTER;
    // The page offers nothing beyond IUnknown, so a factory request for another interface fails
    // and the new page is deleted.
    if (riid != IID_IUnknown) {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    *ppvObject = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
}

ULONG CPluginPropPage::AddRef() { return ++m_refs; }

ULONG CPluginPropPage::Release()
{
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

CString CPluginPropPage::GetCaption() const
{
    CPluginModuleState state;
    return LoadOrEmpty(m_captionId);
}
