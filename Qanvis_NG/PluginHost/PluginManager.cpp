/*
 * Loads plug-in modules from a folder, collects each one's ribbon buttons and panel record, and
 * hands visible panels to the multi view. PreloadPlugin and SearchPlugins both go through LoadOne
 * to AddPlugin, which alone extends m_plugins; ribbon, tool tips, command routing and broadcasts
 * all work from that list, so they reach only what is loaded by then. Its order matters, because
 * lookups and commands stop at the first plug-in that matches. Execute is the common path for
 * broadcasts and gives each plug-in its own copy of the parameters. ReleaseAll takes everything
 * down again, the multi view first.
 */
#include "PluginManager.h"

#include <algorithm>
#include <filesystem>

#include "CBGRibbonBar.h"
#include "ComModuleLoader.h"
#include "Convert.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "Icon.h"
#include "NuvMultiView.h"
#include "NuvPanelExecute.h"
#include "NuvPluginView.h"
#include "RegisteredMessages.h"
#include "ResourceThemes.h"
#include "Trace.h"
#include "Wnd.h"

const UINT CPluginManager::WM_PLUGIN_LOADING = RegisterWindowMessage(u"CPluginManager::WM_PLUGIN_LOADING");
const TCHAR CPluginManager::szModuleExtension[] = u".so";

namespace {
// Drops the folder and the last extension: "plugins/Zap.so" gives "Zap" and "a.b.so" gives "a.b".
// A dot in first place is kept, so ".so" stays ".so" and the title does not become empty.
CString FileTitle(const CString& path)
{
    std::u16string p(static_cast<LPCTSTR>(path));
    const size_t slash = p.find_last_of(u"/\\");
    if (slash != std::u16string::npos) p = p.substr(slash + 1);
    const size_t dot = p.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) p = p.substr(0, dot);
    return CString(p.c_str());
}

// A plug-in can report success and still leave the record blank; a reply with all bytes zero
// therefore counts as no panel.
BOOL IsZeroReply(const tagPLUGINPANELINFO& info)
{
    static const tagPLUGINPANELINFO zero{};
    return std::memcmp(&info, &zero, sizeof zero) == 0;
}
}  // namespace

CPluginManager::CPluginManager() = default;

// Reaches into the multi view through ReleaseAll, so a view that is still set here must outlive
// the manager.
CPluginManager::~CPluginManager() { ReleaseAll(); }

void CPluginManager::Progress(CWnd* pProgress, const CString& text)
{
    // The main window hands the text on to the splash; without a progress window nothing shows.
    if (!pProgress || !m_pFrame || !m_pFrame->m_hWnd) return;
    // SendMessage returns only after the text has been handled, so the pointer into the caller's
    // string is valid for the whole call. pProgress merely switches the report on; the message
    // goes to the frame.
    m_pFrame->SendMessage(WM_PLUGIN_LOADING, 0, reinterpret_cast<LPARAM>(static_cast<LPCTSTR>(text)));
}

// Creates the plug-in object and passes its reference on to AddPlugin, which either stores it in
// the list or releases it. A module that yields no object is logged and skipped, so one bad file
// does not stop the search.
BOOL CPluginManager::LoadOne(const CString& path, const tagBASEPARAM* pBase, CWnd* pProgress)
{
    const CString name = FileTitle(path);
    Progress(pProgress, u"Loading " + name + u" ...");
    void* object = nullptr;
    if (FAILED(CComModuleLoader::CreateObject(path, IID_IPluginAPI, IID_IPluginAPI, &object)) || !object) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CPluginManager::LoadPlugin: %s is no plug-in, skipped...",
               static_cast<LPCTSTR>(path));
        return FALSE;
    }
    return AddPlugin(path, static_cast<IPluginAPI*>(object), pBase, pProgress);
}

// Takes over the caller's reference to pApi. It asks for the buttons first, which are optional,
// and then for the panel, which is not: without a panel the plug-in is released and FALSE
// returned. Only a complete record reaches m_plugins.
BOOL CPluginManager::AddPlugin(const CString& path, IPluginAPI* pApi, const tagBASEPARAM* pBase, CWnd*)
{
    if (!pApi) return FALSE;
    PluginInfo plugin;
    plugin.strPath = path;
    plugin.strName = FileTitle(path);
    plugin.pApi = pApi;

    // The ribbon buttons first: the count (VT_I2), then count x 48 bytes.
    SAFEARRAY* icons = nullptr;
    BOOL ok = FALSE;
    if (SUCCEEDED(plugin.pApi->Execute(GetIcons, &icons, &ok)) && ok && icons) {
        VARIANT raw;
        VariantInit(&raw);
        int count = 0;
        if (CCoreTools::GetVariantParamFromSafeArray(&icons, 0, raw)) {
            CCoreComVariant v;
            v.Attach(raw);
            v.GetInt(count);
        }
        // Accepts 1 to 255 buttons; with any other count the list stays empty and loading goes on.
        if (count > 0 && count < 256) {
            // Sized first because the records are copied straight into the vector: 3 buttons take
            // 3 x 48 = 144 bytes. If the copy fails the list is cleared, so that no blank records
            // are left to turn into buttons.
            plugin.buttons.resize(static_cast<size_t>(count));
            if (!CCoreTools::GetBufferParamFromSafeArray(&icons, 1, plugin.buttons.data(),
                                                         static_cast<DWORD>(count * sizeof(RIBBONBUTTONINFO)), TRUE,
                                                         FALSE))
                plugin.buttons.clear();
        }
    }
    CCoreTools::DestroySafeArray(&icons);

    // The panel: parent window at element 0, the block at element 1, the reply appended.
    tagBASEPARAM block{};
    // Without base parameters the plug-in still receives a block, filled with zeros.
    if (pBase) block = *pBase;
    SAFEARRAY* params = nullptr;
    const HWND parent = m_pMultiView ? m_pMultiView->m_hWnd : nullptr;
    BOOL read = FALSE;
    ok = FALSE;
    // The order of the two additions fixes the positions: with the parent at 0 and the block at 1,
    // the reply is read from 2. If any step of the chain fails, read stays FALSE.
    if (CCoreTools::AddVariantParamToSafeArray(&params, CCoreComVariant(parent)) &&
        CCoreTools::AddBufferParamToSafeArray(&params, &block, sizeof block) &&
        SUCCEEDED(plugin.pApi->Execute(GetPanel, &params, &ok)) && ok)
        read = CCoreTools::GetBufferParamFromSafeArray(&params, 2, &plugin.panel, sizeof plugin.panel, TRUE, FALSE);
    CCoreTools::DestroySafeArray(&params);
    if (!read || IsZeroReply(plugin.panel)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CPluginManager::LoadPlugin: %s gave no panel, skipped...",
               static_cast<LPCTSTR>(path));
        // This record never enters m_plugins, where ReleaseAll would find it, so its texts and its
        // reference have to be given back here.
        FreePluginRecordBstr(plugin.panel.bstrPanelTitle);
        FreePluginRecordBstr(plugin.panel.bstrDefaultCategory);
        plugin.pApi->Release();
        return FALSE;
    }
    plugin.strDefaultCategory = PluginRecordText(plugin.panel.bstrDefaultCategory);
    // An invisible panel is not handed to the multi view and so takes up no view index there.
    if (m_pMultiView && !plugin.panel.nInvisiblePanel) plugin.nView = m_pMultiView->AddPanel(plugin.pApi, plugin.panel);
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CPluginManager::LoadPlugin: %s loaded (command %d, view %d)",
           static_cast<LPCTSTR>(plugin.strName), plugin.panel.nPanelCmd, plugin.nView);
    // Comes last because the record is moved from; the trace above still needs its name and
    // numbers.
    m_plugins.push_back(std::move(plugin));
    return TRUE;
}

// Loads one plug-in ahead of the search. A plug-in already in the list counts as success and is
// not loaded again; the two version numbers are stored even when the call then fails.
BOOL CPluginManager::PreloadPlugin(LPCTSTR lpszFile, ULONGLONG nProductVersion, ULONGLONG nFileVersion,
                                   const tagBASEPARAM* pBase, CWnd* pProgress)
{
    m_nProductVersion = nProductVersion;
    m_nFileVersion = nFileVersion;
    if (!lpszFile || !*lpszFile) return FALSE;
    // Only the title of the given name is used: "old/Zap.dll" leads to "Zap.so" in the plug-in
    // folder.
    const CString path = m_strPath + u"/" + FileTitle(lpszFile) + szModuleExtension;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(TextConv::ToUtf8(static_cast<LPCTSTR>(path)), ec)) return FALSE;
    // Paths are compared as text, so this spelling must match the one the folder walk in
    // SearchPlugins produces, or the same module would be loaded a second time.
    for (const PluginInfo& p : m_plugins)
        if (p.strPath == path) return TRUE;
    return LoadOne(path, pBase, pProgress);
}

// Collects the module files first, sorts them and then loads those not yet in the list. The result
// is TRUE only if this call loaded at least one, so a folder whose plug-ins were all preloaded
// gives FALSE.
BOOL CPluginManager::SearchPlugins(ULONGLONG nProductVersion, ULONGLONG nFileVersion, const tagBASEPARAM* pBase,
                                   CWnd* pProgress)
{
    m_nProductVersion = nProductVersion;
    m_nFileVersion = nFileVersion;
    const std::string folder = TextConv::ToUtf8(static_cast<LPCTSTR>(m_strPath));
    const std::string ending = TextConv::ToUtf8(szModuleExtension);
    std::vector<std::string> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name must be longer than the ending, which leaves out a file called just ".so".
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0 &&
            it->is_regular_file(ec))
            files.push_back(it->path().string());
    }
    if (ec)
        CTRACE(CTRACE_LEVEL_FAILURE, u"CPluginManager::SearchPlugins: the folder %s cannot be read...",
               static_cast<LPCTSTR>(m_strPath));
    // The same order on every start.
    std::sort(files.begin(), files.end());
    int loaded = 0;
    for (const std::string& f : files) {
        const CString path(TextConv::FromUtf8(f).c_str());
        const bool known =
            std::any_of(m_plugins.begin(), m_plugins.end(), [&](const PluginInfo& p) { return p.strPath == path; });
        if (!known && LoadOne(path, pBase, pProgress)) ++loaded;
    }
    return loaded > 0;
}

// Reaches only plug-ins already in the list, so it belongs after preloading and searching.
void CPluginManager::InitializePlugins(const tagBASEPARAM* pBase, LPCTSTR lpszProgressText)
{
    if (m_pFrame && m_pFrame->m_hWnd && lpszProgressText)
        m_pFrame->SendMessage(WM_PLUGIN_LOADING, 0, reinterpret_cast<LPARAM>(lpszProgressText));
    SetBaseParam(pBase, SETBASEPARAM_LEVEL_INITIALIZE, TRUE);
}

// Can be run again without doubling anything: categories and panels are looked up by name before
// they are added, and a button is skipped if its panel already holds the same command. The same
// command in two different panels gives two buttons.
void CPluginManager::AddRibbonButtons(CBGRibbonBar* pRibbon)
{
    if (!pRibbon) return;
    for (const PluginInfo& p : m_plugins) {
        for (const RIBBONBUTTONINFO& b : p.buttons) {
            const CString categoryName = PluginRecordText(b.bstrCategory);
            const CString panelName = PluginRecordText(b.bstrPanel);
            // A button needs a command and both names, since the names are what places it on the
            // ribbon.
            if (!b.nCmdID || categoryName.IsEmpty() || panelName.IsEmpty()) {
                CTRACE(CTRACE_LEVEL_FAILURE, u"CPluginManager::AddRibbonButtons: %s button %u without place, skipped",
                       static_cast<LPCTSTR>(p.strName), b.nCmdID);
                continue;
            }
            CBCGPRibbonCategory* category = pRibbon->FindRibbonCategoryByName(categoryName);
            if (!category) category = pRibbon->AddCategory(categoryName);
            if (!category) continue;
            CBCGPRibbonPanel* panel = CBGRibbonBar::FindRibbonPanelByName(category, panelName);
            if (!panel) panel = category->AddPanel(panelName);
            if (!panel) continue;
            bool present = false;
            for (int i = 0; i < panel->GetCount() && !present; ++i) present = panel->GetElement(i)->GetID() == b.nCmdID;
            if (present) continue;
            HICON icon = nullptr;
            if (const PluginIcon* png = PluginRecordIcon(b.hIcon)) {
                // The icon theme's picture where the plug-in names one, else its own image.
                if (HINSTANCE module = Resources::FindImageModule(png->data))
                    icon = LoadIcon(module, MAKEINTRESOURCE(png->id));
                if (!icon) icon = CreateIconFromResourceEx(png->data, png->size, TRUE, 0x00030000, 0, 0, 0);
            }
            // "label\nprompt": the label on the button, the prompt under the tip.
            const CString text = PluginRecordText(b.bstrText);
            // Without a picture the button is built with the image indices -1 and shows its text
            // alone.
            auto* button = icon ? new CBCGPRibbonButton(b.nCmdID, text, icon, FALSE, icon, TRUE, TRUE)
                                : new CBCGPRibbonButton(b.nCmdID, text, -1, -1);
            button->SetToolTipText(button->GetText());
            button->SetDescription(button->GetKeys());
            panel->Add(button);
        }
    }
    // Once at the end, after all buttons are in place, rather than for each button.
    pRibbon->RecalcLayout();
}

// Adds the buttons, then asks the plug-ins for the text of each button command and keeps it in
// m_toolTips. If the window is null or not a CBGRibbonBar, the texts are still collected and only
// the ribbon steps are left out.
void CPluginManager::ResolveToolTips(CWnd* pRibbonBar)
{
    auto* ribbon = dynamic_cast<CBGRibbonBar*>(pRibbonBar);
    AddRibbonButtons(ribbon);
    for (const PluginInfo& p : m_plugins) {
        for (const RIBBONBUTTONINFO& b : p.buttons) {
            // The first text found for a command stays, even if another plug-in has the same
            // command. A command that got no text is asked for again on the next call.
            if (m_toolTips.count(b.nCmdID)) continue;
            SAFEARRAY* params = nullptr;
            BOOL ok = FALSE;
            if (NuvPanel::AppendInt(&params, static_cast<int>(b.nCmdID)) &&
                SUCCEEDED(p.pApi->Execute(GetCmdMessageSting, &params, &ok)) && ok) {
                VARIANT raw;
                VariantInit(&raw);
                // The command is element 0 and the text comes back as element 1.
                if (CCoreTools::GetVariantParamFromSafeArray(&params, 1, raw)) {
                    if (raw.vt == VT_BSTR && raw.bstrVal)
                        m_toolTips[b.nCmdID] = CString(raw.bstrVal, static_cast<int>(SysStringLen(raw.bstrVal)));
                    // The text has been copied into the map by now; the BSTR must not be freed
                    // before that.
                    VariantClear(&raw);
                }
            }
            CCoreTools::DestroySafeArray(&params);
        }
    }
    // Last, because it needs both the new buttons and the collected texts.
    if (ribbon) ribbon->UpdateToolTips();
}

CString CPluginManager::GetToolTip(UINT nCmd) const
{
    const auto it = m_toolTips.find(nCmd);
    return it == m_toolTips.end() ? CString() : it->second;
}

BOOL CPluginManager::GetMessageString(UINT nCmd, CString& strText, BOOL) const
{
    // Prompt and tip both come from the one text; the caller splits it at the line break.
    strText = GetToolTip(nCmd);
    return strText.IsEmpty() ? FALSE : TRUE;
}

// Matches the panel command or any button command of a plug-in and returns that plug-in's
// category. If two plug-ins share a command, the one loaded first decides; a command nobody owns
// gives an empty string.
CString CPluginManager::GetDefaultCategory(UINT nCmd) const
{
    for (const PluginInfo& p : m_plugins) {
        if (static_cast<UINT>(p.panel.nPanelCmd) == nCmd) return p.strDefaultCategory;
        for (const RIBBONBUTTONINFO& b : p.buttons)
            if (b.nCmdID == nCmd) return p.strDefaultCategory;
    }
    return CString();
}

// Starts from an empty list and takes the buttons whose nMenuItem is 0, leaving out command 0 and
// repeated commands.
void CPluginManager::FindAllShortMenuPlugins(std::vector<UINT>& ids) const
{
    ids.clear();
    for (const PluginInfo& p : m_plugins)
        for (const RIBBONBUTTONINFO& b : p.buttons)
            if (b.nMenuItem == 0 && b.nCmdID && std::find(ids.begin(), ids.end(), b.nCmdID) == ids.end())
                ids.push_back(b.nCmdID);
}

// Appends to what the caller's list already holds, unlike FindAllShortMenuPlugins, which clears
// it.
void CPluginManager::GetAllPluginPathes(CStringArray& paths) const
{
    for (const PluginInfo& p : m_plugins) paths.Add(p.strPath);
}

BOOL CPluginManager::IsPluginID(UINT nCmd) const
{
    for (const PluginInfo& p : m_plugins) {
        if (static_cast<UINT>(p.panel.nPanelCmd) == nCmd) return TRUE;
        for (const RIBBONBUTTONINFO& b : p.buttons)
            if (b.nCmdID == nCmd) return TRUE;
    }
    return FALSE;
}

// Looks at panel commands only, so a button command that IsPluginID accepts can still give -1
// here.
int CPluginManager::FindViewIndex(UINT nCmd) const
{
    for (const PluginInfo& p : m_plugins)
        if (static_cast<UINT>(p.panel.nPanelCmd) == nCmd) return p.nView;
    return -1;
}

// Offers the command to the plug-ins in load order until one handles it, whereas the multi view
// asks only the shown panel's plug-in.
BOOL CPluginManager::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    for (const PluginInfo& p : m_plugins) {
        BOOL ok = FALSE;
        if (SUCCEEDED(p.pApi->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo, &ok)) && ok) return TRUE;
    }
    return FALSE;
}

// Runs the action on every plug-in and returns how many succeeded and set ok. The caller keeps
// pParams and must destroy it; answers that the plug-ins append are discarded with their copies.
int CPluginManager::Execute(enumPLUGINACTION action, SAFEARRAY* pParams)
{
    int answered = 0;
    // A copy of the list: a plug-in's handler may load no plug-in, but the loop must not rely on it.
    const std::vector<IPluginAPI*> apis = [this] {
        std::vector<IPluginAPI*> v;
        for (const PluginInfo& p : m_plugins) v.push_back(p.pApi);
        return v;
    }();
    for (IPluginAPI* api : apis) {
        // Each plug-in gets a fresh array, because answers are appended. With two inputs and an
        // answer from the first plug-in, a shared array would reach the second with three elements
        // and its own answer would land in the wrong place.
        SAFEARRAY* params = nullptr;
        if (pParams) {
            const LONG n = CCoreTools::GetSafeArrayParamCount(pParams);
            for (LONG i = 0; i < n; ++i) {
                VARIANT v;
                VariantInit(&v);
                if (CCoreTools::GetVariantParamFromSafeArray(&pParams, i, v)) {
                    CCoreTools::AddVariantParamToSafeArray(&params, v);
                    VariantClear(&v);
                }
            }
        }
        BOOL ok = FALSE;
        if (SUCCEEDED(api->Execute(action, &params, &ok)) && ok) ++answered;
        CCoreTools::DestroySafeArray(&params);
    }
    return answered;
}

// The inputs become elements 0, 1 and so on in the order of the list. The array belongs to this
// method, since Execute works on copies.
int CPluginManager::ExecuteInts(enumPLUGINACTION action, std::initializer_list<int> inputs)
{
    SAFEARRAY* params = nullptr;
    for (int i : inputs) NuvPanel::AppendInt(&params, i);
    const int n = Execute(action, params);
    CCoreTools::DestroySafeArray(&params);
    return n;
}

// Sends the block as element 0, the level as element 1 and the flag as 0 or 1 in element 2. The
// result is 0 for a null block, for an array that could not be built, and also when no plug-in
// answered.
int CPluginManager::SetBaseParam(const tagBASEPARAM* pBase, WORD wLevel, BOOL bFlag)
{
    if (!pBase) return 0;
    SAFEARRAY* params = nullptr;
    int n = 0;
    if (CCoreTools::AddBufferParamToSafeArray(&params, pBase, sizeof(tagBASEPARAM)) &&
        NuvPanel::AppendInt(&params, wLevel) && NuvPanel::AppendInt(&params, bFlag ? 1 : 0))
        n = Execute(::SetBaseParam, params);
    CCoreTools::DestroySafeArray(&params);
    return n;
}

int CPluginManager::ChannelSwitched() { return ExecuteInts(PluginNotify, {1}); }
// The :: names the plug-in action; without it the name would mean this method.
int CPluginManager::RemarkChannel() { return Execute(::RemarkChannel); }
int CPluginManager::StartRecord() { return Execute(RecordingStart); }
int CPluginManager::StopRecord(int nCause) { return ExecuteInts(RecordingStop, {nCause}); }
int CPluginManager::EnableMiniTVActivity(int nState) { return ExecuteInts(MiniTVActivity, {nState}); }
int CPluginManager::SetDisplayMode(int nMode, BOOL bFlag)
{
    return ExecuteInts(::SetDisplayMode, {nMode, bFlag ? 1 : 0});
}
int CPluginManager::ThreadUpdateNotiy(WPARAM wParam, LPARAM lParam)
{
    return ExecuteInts(ThreadUpdateNotify, {static_cast<int>(wParam), static_cast<int>(lParam)});
}
// The number returned counts the plug-ins that answered, not those that saved, because their
// answers are dropped in Execute.
int CPluginManager::SavePluginContent(BOOL bAsk) { return ExecuteInts(SaveContent, {bAsk ? 1 : 0}); }
int CPluginManager::BeforeRelease() { return Execute(::BeforeRelease); }

// Can be called more than once: the list is empty after the first call, so the destructor finds
// nothing left to release.
void CPluginManager::ReleaseAll()
{
    // The multi view holds bare pointers to these plug-ins and must forget them before the
    // releases below.
    if (m_pMultiView) m_pMultiView->RemoveAll();
    std::vector<PluginInfo> plugins;
    // The member list is emptied before the first Release, so a call that comes back into the
    // manager meanwhile meets no plug-in that is half gone.
    plugins.swap(m_plugins);
    for (PluginInfo& p : plugins) {
        FreePluginRecordBstr(p.panel.bstrPanelTitle);
        FreePluginRecordBstr(p.panel.bstrDefaultCategory);
        p.pApi->Release();
    }
}
