/*
 * Loads the real plug-in modules and drives them through IPluginAPI, the class factories and the
 * DLL exports, comparing the answers with one table of expected values. The PluginShell tests
 * mostly loop over that table inside a fixture that fixes the UI language and opens a real host
 * window, in which GetPanel makes the control and its panel. A test first loads a module, then
 * calls Execute, then decodes the reply buffers from the parameter array, and finally frees the
 * texts, the array and the interface. The tests outside the fixture need no window: they check the
 * loader's errors and the start lines through a trace log in a temporary folder.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "GuiTestEnv.h"
#include "NuvFormViewPanel.h"
#include "NuvPluginView.h"
#include "NuvViewPanel.h"
#include "PluginTestUtil.h"
#include "Registry.h"
#include "Resources.h"
#include "TestEnv.h"
#include "TestRegistry.h"
#include "Trace.h"

namespace {
// One expected ribbon record, compared field by field with the RIBBONBUTTONINFO at the same index,
// so the order of the rows matters as much as their content.
struct Button {
    INT32 subMenu;
    const char16_t* category;
    const char16_t* panel;
    const char16_t* title;  // the text up to its line break
    // Serves two checks: the record's nCmdID and the id of the icon that comes with the record
    // must both equal it.
    UINT cmd;
    INT32 menuItem;
};

// Expected answers of one plug-in. The name is also used to build values: the module path, the
// type library name (name + "Lib"), the page's type name (name + " Property Page") and the start
// line.
struct Plugin {
    const char* name;
    // Also decides which panel class is expected: 1 means a CNuvViewPanel, any other value a
    // CNuvFormViewPanel whose window id is its dialog id.
    int panelWindowId;
    std::vector<Button> buttons;
    // Expected nInvisiblePanel. In the one row where it is 1, title and category are null as well,
    // so GetPanel must answer with no texts there.
    INT32 invisible;
    INT32 panelCmd;
    const char16_t* title;     // null: no BSTR
    const char16_t* category;  // null: no BSTR
    const char16_t* controlProgId;
    const char16_t* pageClsid;
    const char16_t* libId;
    const char16_t* controlTypeName;
    const char16_t* startLine;  // null: none
};

// The table behind the looping tests. A new plug-in gets its coverage by a row here; its texts
// must be the English ones, since the fixture selects that language.
const std::vector<Plugin>& Plugins()
{
    // Built on the first call and kept for the whole run, so the references handed out stay valid.
    // The text members point to string literals and need no owner.
    static const std::vector<Plugin> all = {
        {"Taparo", 4014,
         {{1, u"Home", u"View", u"Recording Manager", 4019, 0},
          {0, u"Recording", u"Record-Manager", u"Recording Manager", 4019, 1},
          {0, u"Recording", u"Record-Manager", u"Add EPG", 4043, 1},
          {0, u"Recording", u"Record-Manager", u"View in MiniTV", 4097, 1},
          {0, u"Recording", u"Record-Manager", u"Add user defined recording event", 4044, 1},
          {0, u"Recording", u"Record-Manager", u"Remove a recording event", 4045, 1},
          {0, u"Recording", u"Record-Manager", u"Properties", 4046, 1},
          {0, u"Recording", u"Record-Manager", u"Zap to", 4024, 1},
          {0, u"Recording", u"Record-Manager", u"Subchannels", 4127, 1},
          {0, u"Recording", u"Record-Manager", u"EGP-List refresh", 4141, 1},
          {0, u"Recording", u"Record-Manager", u"Hibernate Mode", 4128, 1}},
         0, 4019, u"Recording Manager", u"Recording", u"TAPARO.TaparoCtrl.1",
         u"{FE14195F-7648-4230-9148-C1A0B3E8B5C9}", u"{DBFA6F8E-80A2-4F43-A24F-2CA562DF6685}", u"Taparo Control", nullptr},
        {"Schedix", 1,
         {{0, u"Home", u"View", u"EPG View", 4904, 0}, {0, u"Recording", u"EPG View", u"EPG View", 4904, 1}},
         0, 4904, u"EPG View", u"Recording", u"SCHEDIX.SchedixCtrl.1", u"{3D131189-8A9C-4E38-9D9E-0034824F3850}",
         u"{5B82E391-CDFA-4936-8C61-154FE6DDB75F}", u"Schedix Control", u"Schedix startet...."},
        {"Plannex", 1,
         {{0, u"Home", u"View", u"Calendarview recording events", 4504, 0},
          {0, u"Recording", u"Recording Overview", u"Calendar view recording events", 4504, 1}},
         0, 4504, u"Calendar view recording events\n Shows all recording events in a calendar view.", u"Recording",
         u"PLANNEX.PlannexCtrl.1", u"{B1EC6E20-25FA-4472-A8C9-5EB40512F5FC}", u"{056450CB-3117-4026-890D-CB02B9C9AB90}",
         u"Plannex Control", u"Plannex startet...."},
        {"Tunaset", 1041,
         {{1, u"Home", u"View", u"Receiver Settings", 1040, 0},
          {0, u"Settings", u"Receiver Settings", u"Receiver Settings", 1040, 1}},
         0, 1040, u"Receiver Settings", u"Settings", u"TUNASET.TunasetCtrl.1", u"{F6618266-96F8-4381-8331-474DA1257FE3}",
         u"{F19E06A5-DC74-4571-8C46-D7AE595E300D}", u"Receiver Settings", u"Tunaset startet...."},
        {"Pipconf", 800,
         {{0, u"Home", u"View", u"Mini TV Settings", 841, 0}, {0, u"Settings", u"Mini TV Settings", u"Mini TV Settings", 841, 1}},
         0, 841, u"Mini TV Settings", u"Settings", u"PIPCONF.PipconfCtrl.1", u"{8574BA3C-5758-49AA-904D-E27E05F1540E}",
         u"{2FB70547-6DCB-4E49-93D9-70B42E914A34}", u"Pipconf Control", nullptr},
        {"Transcoder", 6800,
         {{0, u"Home", u"View", u"Transcoder", 6850, 0},
          {0, u"Multi Media", u"Transcoder", u"Transcoder", 6850, 1},
          {0, u"Multi Media", u"Transcoder", u"Add job", 6810, 1},
          {0, u"Multi Media", u"Transcoder", u"Remove job", 6811, 1},
          {0, u"Multi Media", u"Transcoder", u"Start job", 6836, 1},
          {0, u"Multi Media", u"Transcoder", u"Stop job", 6840, 1}},
         0, 6850, u"Transcoder", u"Multi Media", u"TRANSCODER.TranscoderCtrl.1", u"{794FE4D6-2CB8-4FA4-A84E-963A21008B00}",
         u"{E5063124-C1EA-4248-A3C5-A0A2A1F39A4C}", u"Transcoder Control", nullptr},
        {"Portalix", 1,
         {{0, u"Home", u"View", u"Open Web Interface", 6950, 0},
          {0, u"Tools", u"Open Web Interface", u"Web Interface", 6950, 1},
          {0, u"Tools", u"Open Web Interface", u"Refresh", 6956, 1}},
         0, 6950, u"Open Web Interface", u"Tools", u"PORTALIX.PortalixCtrl.1", u"{1FE3E47F-7060-42D0-BB99-CC8C44F9C573}",
         u"{BB4114C1-BA48-4D4D-8ACC-60DAD9692560}", u"Portalix Control", nullptr},
        {"Kamvat", 1209,
         {{0, u"Home", u"View", u"OSCam Monitor", 1231, 0},
          {0, u"Tools", u"OSCam Monitor", u"OSCam Monitor", 1231, 1},
          {0, u"Tools", u"OSCam Monitor", u"Refresh", 1256, 1}},
         0, 1231, u"OSCam Monitor", u"Tools", u"KAMVAT.KamvatCtrl.1", u"{49E3A4F9-7F82-42B9-AF5B-189726AA821D}",
         u"{B0A9515F-AF7B-4934-B18D-DFA2EE464F83}", u"Kamvat Control", u"Kamvat startet...."},
        {"Extrano", 1,
         {{0, u"Home", u"Receiver", u"Standby / Online", 10201, 0},
          {0, u"Recording", u"Receiver", u"Standby / Online", 10201, 1}},
         1, 10003, nullptr, nullptr, u"MFCACTIVEXCONTRO.ExtranoCtrl.1", u"{89BC3BBB-33CE-4CAC-AC74-9AB8C5419722}",
         u"{D7561A87-B6EB-4C91-952C-B91702B7EE34}", u"Extrano Control", nullptr},
    };
    return all;
}

// The host window the controls are made in: a real window of the UI thread.
class HostWnd : public CWnd {
public:
    // Created without WS_VISIBLE, so the host never appears on screen. The window checks in the
    // tests therefore look at style bits and not at actual visibility.
    BOOL Open() { return CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300), nullptr, 0); }
    // The window's number in HandleTable, the form in which PanelParams takes the parent window.
    uintptr_t Id() const { return HandleTable::IdOf(GetSafeHwnd()); }
};

// The reply records carry windows as 32-bit numbers, not pointers, so a number has to go through
// HandleTable before IsWindow can judge it.
bool IsLiveWindow(UINT32 id) { return ::IsWindow(HandleTable::HandleOf<HWND>(id)) != FALSE; }

// Gives each test a live host window and English texts. A test must release its plug-in objects
// before it returns, because TearDown destroys the host that is the parent of their windows.
class PluginShell : public testing::Test {
protected:
    void SetUp() override
    {
        // The UI has to be initialized before the first window is created, hence before
        // host.Open().
        AfxUiInitialize();
        // 1033 is the language id of US English, 1031 that of German. TearDown passes 0 so that
        // the choice made here does not stay for later tests.
        SetUILanguageForTesting(1033);
        // A fatal failure in SetUp makes the test framework skip the test body, so the bodies can
        // use host.Id() without checking it.
        ASSERT_TRUE(host.Open());
    }
    void TearDown() override
    {
        host.DestroyWindow();
        SetUILanguageForTesting(0);
    }
    HostWnd host;
};

// Checks the whole GetIcons reply: element 0 is the count, element 1 a buffer with that many
// 48-byte records.
TEST_F(PluginShell, GetIconsAnswersCountAndButtonRecords)
{
    for (const Plugin& p : Plugins()) {
        SCOPED_TRACE(p.name);
        IPluginAPI* api = LoadPlugin(PluginPath(p.name));
        ASSERT_NE(api, nullptr);
        SAFEARRAY* sa = nullptr;  // the shell creates the array
        BOOL ok = FALSE;
        // Execute reports two things: the HRESULT says that the call went through, the BOOL
        // whether the action succeeded. Throughout these tests a refused action still returns
        // S_OK.
        EXPECT_EQ(api->Execute(GetIcons, &sa, &ok), S_OK);
        ASSERT_TRUE(ok);
        ASSERT_EQ(CCoreTools::GetSafeArrayParamCount(sa), 2);
        VARIANT count;
        ASSERT_TRUE(CCoreTools::GetVariantParamFromSafeArray(&sa, 0, count));
        EXPECT_EQ(count.vt, VT_I2);
        // The count is a VT_I2, so it is read from iVal. It must match before the loop below uses
        // the table's size to index the records.
        ASSERT_EQ(count.iVal, static_cast<SHORT>(p.buttons.size()));
        std::vector<BYTE> records = BufferAt(&sa, 1);
        // With 11 buttons, as in the first row, the buffer must be 11 * 48 = 528 bytes. This check
        // also keeps the memcpy in the loop inside the buffer.
        ASSERT_EQ(records.size(), p.buttons.size() * 48);
        for (size_t i = 0; i < p.buttons.size(); ++i) {
            SCOPED_TRACE(i);
            RIBBONBUTTONINFO r;
            // Copied out instead of cast, because a byte buffer promises no alignment for the
            // struct. Record 2, for example, starts at byte 96.
            std::memcpy(&r, records.data() + i * 48, 48);
            const Button& b = p.buttons[i];
            EXPECT_EQ(r.nSubMenu, b.subMenu);
            EXPECT_EQ(r.nCmdID, b.cmd);
            EXPECT_EQ(r.nMenuItem, b.menuItem);
            // The text fields hold numbers that stand for the BSTRs; PluginRecordText turns such a
            // number back into the text.
            EXPECT_EQ(PluginRecordText(r.bstrCategory), CString(b.category));
            EXPECT_EQ(PluginRecordText(r.bstrPanel), CString(b.panel));
            // A button text may go on after a line break, so TitleOf cuts both kinds of text down
            // to the part that the table lists.
            EXPECT_EQ(TitleOf(PluginRecordText(r.bstrText)), std::u16string(b.title));
            // Unused fields must be zero, so a record may not carry leftover memory across the
            // interface.
            EXPECT_EQ(r.nReserved1, 0);
            for (BYTE z : r.reserved) EXPECT_EQ(z, 0);
            const PluginIcon* icon = PluginRecordIcon(r.hIcon);
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(icon->id, b.cmd);
            // The size is checked before the data is read. Only the first four bytes of the PNG
            // signature are compared; the hex escape ends at the P, which is no hex digit.
            ASSERT_GE(icon->size, 8u);
            EXPECT_EQ(std::memcmp(icon->data, "\x89PNG", 4), 0);
        }
        CCoreTools::DestroySafeArray(&sa);
        api->Release();
    }
}

// Covers the life of a panel: refusal of a wrong block size, the first reply, the windows behind
// it, ownership of the texts, a repeated call, and the end of the windows with the last Release.
TEST_F(PluginShell, GetPanelNeedsExactlyTheBaseParameterBlock)
{
    for (const Plugin& p : Plugins()) {
        SCOPED_TRACE(p.name);
        IPluginAPI* api = LoadPlugin(PluginPath(p.name));
        ASSERT_NE(api, nullptr);
        // One byte too few and one too many: the size must match exactly, so a longer block is
        // refused as well.
        for (DWORD wrong : {BASEPARAM_SIZE - 1, BASEPARAM_SIZE + 1}) {
            // Each try needs a fresh array, because a refused GetPanel destroys the one it was
            // given.
            SAFEARRAY* sa = PanelParams(host.Id(), wrong);
            // Starts as the opposite of the expected answer, so the check also fails when Execute
            // does not write the flag at all. The other tests set their flags the same way.
            BOOL ok = TRUE;
            EXPECT_EQ(api->Execute(GetPanel, &sa, &ok), S_OK);
            EXPECT_FALSE(ok);
            EXPECT_EQ(sa, nullptr);  // destroyed, pointer emptied
        }
        SAFEARRAY* sa = PanelParams(host.Id(), BASEPARAM_SIZE);
        BOOL ok = FALSE;
        EXPECT_EQ(api->Execute(GetPanel, &sa, &ok), S_OK);
        ASSERT_TRUE(ok);
        ASSERT_EQ(CCoreTools::GetSafeArrayParamCount(sa), 3);  // the reply behind the two inputs
        std::vector<BYTE> reply = BufferAt(&sa, 2);
        // Must hold before the memcpy below, which reads 24 bytes whatever the buffer's real size
        // is.
        ASSERT_EQ(reply.size(), 24u);
        tagPLUGINPANELINFO info;
        std::memcpy(&info, reply.data(), 24);
        EXPECT_EQ(info.nInvisiblePanel, p.invisible);
        EXPECT_EQ(info.nPanelCmd, p.panelCmd);
        // Real windows: the control a hidden child of the host's window, the panel its child.
        ASSERT_TRUE(IsLiveWindow(info.hWndControl));
        ASSERT_TRUE(IsLiveWindow(info.hWndPanel));
        EXPECT_NE(info.hWndPanel, info.hWndControl);
        // FromHandle has to return the very objects that the plug-in created: the parent
        // comparison and the dynamic_casts below would fail on a mere wrapper for the handle.
        CWnd* control = CWnd::FromHandle(HandleTable::HandleOf<HWND>(info.hWndControl));
        CWnd* panel = CWnd::FromHandle(HandleTable::HandleOf<HWND>(info.hWndPanel));
        EXPECT_EQ(control->GetParent(), &host);
        EXPECT_EQ(control->GetDlgCtrlID(), 1);
        EXPECT_FALSE(control->GetStyle() & WS_VISIBLE);
        EXPECT_EQ(panel->GetParent(), control);
        EXPECT_EQ(panel->GetDlgCtrlID(), p.panelWindowId);
        // The style bit is tested because IsWindowVisible would also ask the parents, and both the
        // control and the host are hidden here.
        EXPECT_TRUE(panel->GetStyle() & WS_VISIBLE);
        // Form panels carry their dialog id as window id; view panels have id 1.
        if (p.panelWindowId != 1) {
            EXPECT_NE(dynamic_cast<CNuvFormViewPanel*>(panel), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<CNuvViewPanel*>(panel), nullptr);
        }
        if (p.title) {
            EXPECT_EQ(PluginRecordText(info.bstrPanelTitle), CString(p.title));
        } else {
            // No text is the number 0, which differs from an existing but empty BSTR.
            EXPECT_EQ(info.bstrPanelTitle, 0u);
        }
        if (p.category) {
            EXPECT_EQ(PluginRecordText(info.bstrDefaultCategory), CString(p.category));
        } else {
            EXPECT_EQ(info.bstrDefaultCategory, 0u);
        }
        // The receiver owns the texts.
        UINT32 title = info.bstrPanelTitle;
        // The number was saved just above, so that it can be looked up once more after the text is
        // freed; it must then lead to no BSTR.
        FreePluginRecordBstr(info.bstrPanelTitle);
        FreePluginRecordBstr(info.bstrDefaultCategory);
        if (title) {
            EXPECT_EQ(PluginRecordBstr(title), nullptr);
        }

        // A second GetPanel finds the control window made: the reply is all zero, still a success.
        BOOL again = FALSE;
        SAFEARRAY* sa2 = PanelParams(host.Id(), BASEPARAM_SIZE);
        EXPECT_EQ(api->Execute(GetPanel, &sa2, &again), S_OK);
        EXPECT_TRUE(again);
        std::vector<BYTE> zero = BufferAt(&sa2, 2);
        // The TRUE flag alone does not prove that a panel was made. A caller has to look at the
        // window fields, which are zero here.
        EXPECT_EQ(zero, std::vector<BYTE>(24, 0));
        CCoreTools::DestroySafeArray(&sa2);
        CCoreTools::DestroySafeArray(&sa);
        // The last reference: releasing it ends the control, and the saved window numbers must no
        // longer lead to live windows. The arrays are destroyed separately because they belong to
        // the caller.
        api->Release();
        // The control took its windows with it.
        EXPECT_FALSE(IsLiveWindow(info.hWndPanel));
        EXPECT_FALSE(IsLiveWindow(info.hWndControl));
    }
}

// Follows the two registry strings from the parameter block into the panel, which offers them as
// separate strings and also keeps the block itself.
TEST_F(PluginShell, GetPanelHandsTheRegistryBaseAndBlockToThePanel)
{
    IPluginAPI* api = LoadPlugin(PluginPath("Taparo"));
    ASSERT_NE(api, nullptr);
    SAFEARRAY* sa = PanelParams(host.Id(), BASEPARAM_SIZE, u"SOFTWARE\\QanvisNG HD", u"SETTINGS\\Taparo");
    BOOL ok = FALSE;
    api->Execute(GetPanel, &sa, &ok);
    ASSERT_TRUE(ok);
    tagPLUGINPANELINFO info;
    std::vector<BYTE> reply = BufferAt(&sa, 2);
    ASSERT_EQ(reply.size(), 24u);
    std::memcpy(&info, reply.data(), 24);
    // A cast from CWnd to an unrelated base class: it works only when FromHandle gives the real
    // panel object and the type information matches between this program and the module.
    auto* panel = dynamic_cast<INuvPluginView*>(CWnd::FromHandle(HandleTable::HandleOf<HWND>(info.hWndPanel)));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetRegistryBase1(), CString(u"SOFTWARE\\QanvisNG HD"));
    EXPECT_EQ(panel->GetRegistryBase2(), CString(u"SETTINGS\\Taparo"));
    ASSERT_NE(panel->GetBaseParam(), nullptr);
    EXPECT_EQ(std::u16string(panel->GetBaseParam()->szRegistryKey), u"SOFTWARE\\QanvisNG HD");
    // Not needed for the checks, but whoever calls GetPanel receives these texts and has to free
    // them.
    FreePluginRecordBstr(info.bstrPanelTitle);
    FreePluginRecordBstr(info.bstrDefaultCategory);
    CCoreTools::DestroySafeArray(&sa);
    api->Release();
}

// Separates two outcomes: malformed parameters give FALSE and lose their array, while a
// well-formed request for an unusable parent window gives TRUE with an empty reply.
TEST_F(PluginShell, BadGetPanelParametersAreRefused)
{
    IPluginAPI* api = LoadPlugin(PluginPath("Schedix"));
    ASSERT_NE(api, nullptr);
    BOOL ok = TRUE;
    EXPECT_EQ(api->Execute(GetPanel, nullptr, &ok), S_OK);  // no pointer at all
    EXPECT_FALSE(ok);
    SAFEARRAY* none = nullptr;
    ok = TRUE;
    api->Execute(GetPanel, &none, &ok);  // no array: nothing is created
    EXPECT_FALSE(ok);
    EXPECT_EQ(none, nullptr);

    // element 0 that is no window handle, an array of another type, a missing element 1
    SAFEARRAY* text = nullptr;
    // A block of the right size follows, so the string in element 0 is the only thing wrong with
    // this array.
    CCoreTools::AddVariantParamToSafeArray(&text, CCoreComVariant(u"window"));
    std::vector<BYTE> block(BASEPARAM_SIZE);
    CCoreTools::AddBufferParamToSafeArray(&text, block.data(), BASEPARAM_SIZE);
    SAFEARRAY* ints = SafeArrayCreateVector(VT_I4, 0, 2);
    SAFEARRAY* lonely = nullptr;
    // Element 0 has the type of a window handle here, but there is no element 1 with the block.
    CCoreTools::AddVariantParamToSafeArray(&lonely, CCoreComVariant(reinterpret_cast<HWND>(uintptr_t(5))));
    // The loop variable is a copy, so only the copy is emptied. After the loop the three original
    // pointers refer to destroyed arrays and must not be used again.
    for (SAFEARRAY* sa : {text, ints, lonely}) {
        ok = TRUE;
        EXPECT_EQ(api->Execute(GetPanel, &sa, &ok), S_OK);
        EXPECT_FALSE(ok);
        EXPECT_EQ(sa, nullptr);
    }

    // No parent window, or a handle that is no live window: the control window is not created;
    // the reply is all zero but given.
    for (uintptr_t parent : {uintptr_t(0), uintptr_t(0x4242)}) {
        SAFEARRAY* orphan = PanelParams(parent, BASEPARAM_SIZE);
        ok = FALSE;
        api->Execute(GetPanel, &orphan, &ok);
        // The array was well-formed, so it is kept and extended by the zero reply. The caller
        // therefore still has to destroy it, unlike the refused arrays above.
        EXPECT_TRUE(ok);
        EXPECT_EQ(BufferAt(&orphan, 2), std::vector<BYTE>(24, 0));
        CCoreTools::DestroySafeArray(&orphan);
    }
    api->Release();
}

// GetIcons treats its array as GetPanel does: one of the wrong type is destroyed and refused, a
// proper one is extended.
TEST_F(PluginShell, GetIconsRefusesAForeignArray)
{
    IPluginAPI* api = LoadPlugin(PluginPath("Plannex"));
    ASSERT_NE(api, nullptr);
    SAFEARRAY* ints = SafeArrayCreateVector(VT_I4, 0, 1);
    BOOL ok = TRUE;
    EXPECT_EQ(api->Execute(GetIcons, &ints, &ok), S_OK);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ints, nullptr);
    // An existing parameter array gets the reply behind its elements.
    SAFEARRAY* sa = nullptr;
    CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(1)));
    api->Execute(GetIcons, &sa, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CCoreTools::GetSafeArrayParamCount(sa), 3);
    // One element was there already, so the count lands at index 1 and the records at index 2: two
    // buttons, 96 bytes.
    EXPECT_EQ(BufferAt(&sa, 2).size(), 2u * 48u);
    CCoreTools::DestroySafeArray(&sa);
    api->Release();
}

// Walks one control through three states, namely no panel yet, a live panel, and a panel window
// that is gone, and checks who answers in each.
TEST_F(PluginShell, OtherActionsAndCommandsGoToThePanel)
{
    IPluginAPI* api = LoadPlugin(PluginPath("Kamvat"));
    ASSERT_NE(api, nullptr);
    // Before GetPanel there is no panel: FALSE, and the array is left as it is.
    SAFEARRAY* sa = nullptr;
    CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(3)));
    for (enumPLUGINACTION a : {TimeChanded, SetBaseParam, IsBussy, InitializeBackgroundThreads}) {
        BOOL ok = TRUE;
        EXPECT_EQ(api->Execute(a, &sa, &ok), S_OK);
        EXPECT_FALSE(ok);
        // Unlike a refused GetPanel, an action that finds no panel does not touch the array; the
        // same one is used again further down.
        EXPECT_EQ(CCoreTools::GetSafeArrayParamCount(sa), 1);
    }
    BOOL handled = TRUE;
    // Code -1 is CN_UPDATE_COMMAND_UI, the request to update a command's state; code 0, used
    // later, is the command itself.
    EXPECT_EQ(api->OnCmdMsg(1231, -1, nullptr, nullptr, &handled), S_OK);
    EXPECT_FALSE(handled);

    SAFEARRAY* params = PanelParams(host.Id(), BASEPARAM_SIZE);
    BOOL ok = FALSE;
    api->Execute(GetPanel, &params, &ok);
    ASSERT_TRUE(ok);
    std::vector<BYTE> reply = BufferAt(&params, 2);
    tagPLUGINPANELINFO info;
    std::memcpy(&info, reply.data(), 24);
    FreePluginRecordBstr(info.bstrPanelTitle);
    FreePluginRecordBstr(info.bstrDefaultCategory);
    // The empty panel's base answers the actions; it handles no command of its own.
    ok = FALSE;
    api->Execute(TimeChanded, &sa, &ok);
    EXPECT_TRUE(ok);
    ok = FALSE;
    api->Execute(IsBussy, &sa, &ok);
    EXPECT_TRUE(ok);
    // One element from the start plus the answer of IsBussy. TimeChanded succeeded before it
    // without adding anything.
    EXPECT_EQ(CCoreTools::GetSafeArrayParamCount(sa), 2);  // its answer appended
    handled = TRUE;
    api->OnCmdMsg(1231, 0, nullptr, nullptr, &handled);
    EXPECT_FALSE(handled);
    // An update without a command-UI object goes to the panel unmapped and sets nothing.
    handled = TRUE;
    EXPECT_EQ(api->OnCmdMsg(1231, -1, nullptr, nullptr, &handled), S_OK);
    EXPECT_FALSE(handled);
    CCoreTools::DestroySafeArray(&params);
    CCoreTools::DestroySafeArray(&sa);

    // A panel window destroyed on its own: the control forgets it and answers FALSE again.
    CWnd* panel = CWnd::FromHandle(HandleTable::HandleOf<HWND>(info.hWndPanel));
    ASSERT_NE(panel, nullptr);
    // Destroys the window behind the control's back. The control must drop its pointer then, or
    // the next action would go to a panel that no longer exists.
    panel->DestroyWindow();
    ok = TRUE;
    api->Execute(TimeChanded, &sa, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(IsLiveWindow(info.hWndControl));

    // The interface answers for the control's identity.
    IUnknown* unknown = nullptr;
    // The control's own IUnknown and its IPluginAPI part are different objects in memory. Going
    // from one to the other and back must end at the same interface pointer.
    ASSERT_EQ(api->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    IPluginAPI* again = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IPluginAPI, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, api);
    // A non-null start value shows that the failing call itself clears the pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(api->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // Three references are held by now, from the load and from two successful QueryInterface
    // calls, and each is given back once.
    again->Release();
    unknown->Release();
    api->Release();
}

// Uses the module's exports directly, without the loader's object creation, so that the unload
// answer can be watched at every step.
TEST_F(PluginShell, ClassFactoriesAndUnloadAnswer)
{
    ComModuleExports e;
    ASSERT_EQ(CComModuleLoader::LoadModule(CString(PluginPath("Pipconf").c_str()), e), S_OK);
    IClassFactory* control = nullptr;
    // The control's class id is the same GUID as the interface id, which is why IID_IPluginAPI
    // stands in the place of the class.
    ASSERT_EQ(e.getClassObject(IID_IPluginAPI, IID_IClassFactory, reinterpret_cast<void**>(&control)), S_OK);
    // A factory that is merely held does not keep the module loaded; only created objects and
    // LockServer do.
    EXPECT_EQ(e.canUnloadNow(), S_OK);
    IPluginAPI* api = nullptr;
    ASSERT_EQ(control->CreateInstance(nullptr, IID_IPluginAPI, reinterpret_cast<void**>(&api)), S_OK);
    EXPECT_EQ(e.canUnloadNow(), S_FALSE);  // an object lives
    // Serves only as a non-null outer object. The factory has to refuse aggregation, so nothing is
    // created.
    IUnknown* outer = reinterpret_cast<IUnknown*>(api);
    void* aggregated = nullptr;
    EXPECT_EQ(control->CreateInstance(outer, IID_IUnknown, &aggregated), CLASS_E_NOAGGREGATION);
    api->Release();
    EXPECT_EQ(e.canUnloadNow(), S_OK);
    control->LockServer(TRUE);
    EXPECT_EQ(e.canUnloadNow(), S_FALSE);
    control->LockServer(FALSE);
    control->Release();

    GUID page{};
    // Must stay equal to the page class id in this plug-in's table row.
    CLSIDFromString(u"{8574BA3C-5758-49AA-904D-E27E05F1540E}", &page);
    IClassFactory* pageFactory = nullptr;
    ASSERT_EQ(e.getClassObject(page, IID_IClassFactory, reinterpret_cast<void**>(&pageFactory)), S_OK);
    IUnknown* pageObject = nullptr;
    ASSERT_EQ(pageFactory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&pageObject)), S_OK);
    pageObject->Release();
    pageFactory->Release();
    void* none = nullptr;
    // The class is checked first: an unknown class gives CLASS_E_CLASSNOTAVAILABLE, a known class
    // asked for an unsupported interface gives E_NOINTERFACE.
    EXPECT_EQ(e.getClassObject(IID_IClassFactory, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(e.getClassObject(IID_IPluginAPI, IID_IPluginAPI, &none), E_NOINTERFACE);
}

// Reads a text value below HKEY_CLASSES_ROOT; without a name it is the key's default value.
// Failures come back as marker texts, so a failed comparison shows whether the key or the value
// could not be read.
std::u16string RegText(const CString& key, LPCTSTR name = nullptr)
{
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return u"<no key>";
    TCHAR buf[1024] = {};
    // The size is counted in bytes, not characters. The buffer is zeroed beforehand, so a shorter
    // value ends properly even if it was stored without its terminator.
    DWORD size = sizeof(buf);
    DWORD type = 0;
    LONG rc = RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) return u"<no value>";
    return std::u16string(buf);
}

bool KeyExists(const CString& key)
{
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

TEST_F(PluginShell, RegistrationWritesAndRemovesTheRecords)
{
    TestRegistry registry;
    // All the plug-ins register their control under this one class id. Each pass must therefore
    // unregister before the next begins, or the checks for removed keys would mean nothing.
    const CString control = u"CLSID\\{8497F480-F6AA-489F-B4CF-C29D203BB895}";
    for (const Plugin& p : Plugins()) {
        SCOPED_TRACE(p.name);
        ComModuleExports e;
        std::string path = PluginPath(p.name);
        // Loaded by a name relative to the working folder, as a user's command line may: the
        // record still names the real file.
        const std::filesystem::path before = std::filesystem::current_path();
        // The working folder belongs to the whole process. It is set back right after the load and
        // before the result is checked, because a failed ASSERT leaves the test at once.
        std::filesystem::current_path(std::filesystem::path(path).parent_path());
        const std::string relative = "./" + std::filesystem::path(path).filename().string();
        const HRESULT loaded = CComModuleLoader::LoadModule(CString(relative.c_str()), e);
        std::filesystem::current_path(before);
        ASSERT_EQ(loaded, S_OK);
        ASSERT_EQ(e.registerServer(), S_OK);
        // The expected path is absolute and free of symbolic links, although the module was loaded
        // by a relative name.
        std::u16string module = TextConv::FromUtf8(std::filesystem::canonical(path).string());
        EXPECT_EQ(RegText(control), std::u16string(p.controlTypeName));
        EXPECT_EQ(RegText(control + u"\\ProgID"), std::u16string(p.controlProgId));
        EXPECT_EQ(RegText(control + u"\\InprocServer32"), module);
        EXPECT_EQ(RegText(control + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
        EXPECT_EQ(RegText(control + u"\\MiscStatus\\1"), u"131473");
        EXPECT_TRUE(KeyExists(control + u"\\Control"));
        EXPECT_EQ(RegText(control + u"\\TypeLib"), std::u16string(p.libId));
        EXPECT_EQ(RegText(control + u"\\Version"), u"1.0");
        EXPECT_EQ(RegText(CString(p.controlProgId) + u"\\CLSID"), u"{8497F480-F6AA-489F-B4CF-C29D203BB895}");
        CString lib = CString(u"TypeLib\\") + p.libId + u"\\1.0";
        EXPECT_EQ(RegText(lib), TextConv::FromUtf8(std::string(p.name) + "Lib"));
        CString page = CString(u"CLSID\\") + p.pageClsid;
        EXPECT_EQ(RegText(page), TextConv::FromUtf8(std::string(p.name) + " Property Page"));
        EXPECT_EQ(RegText(page + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");

        ASSERT_EQ(e.unregisterServer(), S_OK);
        EXPECT_FALSE(KeyExists(control));
        EXPECT_FALSE(KeyExists(CString(p.controlProgId)));
        EXPECT_FALSE(KeyExists(page));
        // Looks at the key above the version key, so removing only the 1.0 part would not be
        // enough.
        EXPECT_FALSE(KeyExists(CString(u"TypeLib\\") + p.libId));
        EXPECT_EQ(e.unregisterServer(), S_OK);  // nothing left to remove is no failure
    }
}

TEST_F(PluginShell, RegistrationFailsWithTheSelfRegCodes)
{
    TempDir dir;
    std::string blocker = dir.path() + "/file";
    WriteFile(blocker, "x");
    // The store cannot live below a plain file.
    ScopedEnv env("QANVIS_REGISTRY", (blocker + "/registry.sqlite3").c_str());
    // Comes after the variable is set, so that the store is opened anew at the unusable path. The
    // second reset at the end keeps this state from reaching later tests.
    RegistryStoreReset();
    ComModuleExports e;
    ASSERT_EQ(CComModuleLoader::LoadModule(CString(PluginPath("Tunaset").c_str()), e), S_OK);
    // SELFREG_E_TYPELIB, not SELFREG_E_CLASS, is expected because the type library is the part
    // whose failure is reported first, both when registering and when removing.
    EXPECT_EQ(e.registerServer(), SELFREG_E_TYPELIB);
    EXPECT_EQ(e.unregisterServer(), SELFREG_E_TYPELIB);
    RegistryStoreReset();
}

// Lists each module's dynamic symbols with nm. The shell is linked into every plug-in, so a symbol
// that leaks out could bind to another module's copy.
TEST_F(PluginShell, OnlyTheFourExportsAreVisible)
{
    const std::set<std::string> expected = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                            "DllUnregisterServer"};
    for (const Plugin& p : Plugins()) {
        // The single quotes keep a path with blanks together as one argument of the shell command.
        std::string cmd = std::string(QANVIS_NM) + " -D --defined-only '" + PluginPath(p.name) + "'";
        FILE* pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::set<std::string> found;
        char line[512];
        while (fgets(line, sizeof(line), pipe)) {
            std::string s(line);
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
            // A local entry of the dynamic table (a lower-case type other than the unique and weak
            // kinds) binds nothing outside the module: the linker may keep one there.
            const size_t name = s.rfind(' ');
            // A line looks like "0000000000001130 T DllCanUnloadNow": the last blank precedes the
            // name and the type letter stands before that blank. Without a blank the type counts
            // as T, and npos + 1 wraps to 0, so the whole line is taken as the name.
            const char type = name != std::string::npos && name >= 1 ? s[name - 1] : 'T';
            if (std::islower(static_cast<unsigned char>(type)) && type != 'u' && type != 'v' && type != 'w') continue;
            found.insert(s.substr(name + 1));
        }
        // pclose returns the exit status of the command, so a failing nm is reported as such and
        // not just as a wrong set of names.
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_EQ(found, expected) << p.name;
    }
}

// Spot checks of German texts, chosen where a wrong or missing translation would change a tab or a
// label.
TEST_F(PluginShell, GermanTexts)
{
    // Replaces the English choice of SetUp and has to come before the plug-ins are loaded and
    // asked; TearDown resets it.
    SetUILanguageForTesting(1031);
    struct Case {
        const char* name;
        // Index of the record in the GetIcons reply. Entry 2, for example, starts at byte 96.
        size_t entry;
        const char16_t* category;
        const char16_t* title;
    } cases[] = {
        // The panel's name, never the module's own.
        {"Taparo", 0, u"Start", u"Aufnahme-Manager"},
        {"Taparo", 2, u"Aufnahme", u"EPG eintragen"},
        // Its recording entry joins the one "Aufnahme" tab, not a second English one.
        {"Schedix", 1, u"Aufnahme", u"EPG-Ansicht"},
        // Portalix's second label has no German text of its own: the first one's stands.
        {"Portalix", 1, u"Tools", u"Open Web Interface"},
        {"Tunaset", 0, u"Start", u"Receiver Einstellungen"},
    };
    for (const Case& c : cases) {
        IPluginAPI* api = LoadPlugin(PluginPath(c.name));
        ASSERT_NE(api, nullptr);
        SAFEARRAY* sa = nullptr;
        BOOL ok = FALSE;
        api->Execute(GetIcons, &sa, &ok);
        ASSERT_TRUE(ok);
        std::vector<BYTE> records = BufferAt(&sa, 1);
        ASSERT_GT(records.size(), c.entry * 48);
        RIBBONBUTTONINFO r;
        std::memcpy(&r, records.data() + c.entry * 48, 48);
        EXPECT_EQ(PluginRecordText(r.bstrCategory), CString(c.category)) << c.name;
        EXPECT_EQ(TitleOf(PluginRecordText(r.bstrText)), std::u16string(c.title)) << c.name;
        CCoreTools::DestroySafeArray(&sa);
        api->Release();
    }
}

// The loader reports a module that does not load, one without the exports and one whose object
// lacks the interface, each with a trace, and never crashes on them.
TEST(PluginLoader, BrokenModulesAreReported)
{
    TempDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.path().c_str());
    // The log folder is taken when the trace starts, so XDG_STATE_HOME has to point to the
    // temporary folder before this call.
    ASSERT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_ALL, u"loader.log"));
    std::string notElf = dir.path() + "/NotAModule.so";
    WriteFile(notElf, "this is text, not a module");
    struct Case {
        std::string path;
        HRESULT hr;
        const char* trace;
    } cases[] = {
        {dir.path() + "/Missing.so", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "can't load the module"},
        {notElf, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "can't load the module"},
        {PLUGIN_NO_EXPORTS, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), "has no export DllCanUnloadNow"},
        {PLUGIN_NO_INTERFACE, E_NOINTERFACE, "does not offer the interface {8497F480-F6AA-489F-B4CF-C29D203BB895}"},
    };
    for (const Case& c : cases) {
        void* object = reinterpret_cast<void*>(1);
        // The modules fail at different stages: the file cannot be loaded, an export is missing,
        // or the object lacks the interface. Each stage has its own HRESULT, and the output
        // pointer is cleared in all of them.
        EXPECT_EQ(CComModuleLoader::CreateObject(CString(c.path.c_str()), IID_IPluginAPI, IID_IPluginAPI, &object), c.hr)
            << c.path;
        EXPECT_EQ(object, nullptr);
    }
    // The log is read while the trace is still open, so the lines must already have reached the
    // file.
    std::string log = ReadFile(KernwerkGetLogFilePath());
    for (const Case& c : cases) EXPECT_NE(log.find(c.trace), std::string::npos) << c.trace << "\n" << log;
    EXPECT_EQ(CComModuleLoader::CreateObject(nullptr, IID_IPluginAPI, IID_IPluginAPI, nullptr), E_POINTER);
    KernwerkCloseTrace();
}

// The module start writes its line to the log in the four plug-ins that have one. Copies of the
// modules are loaded so that their start runs again in this process.
TEST(PluginStart, StartLinesInTheLog)
{
    TempDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.path().c_str());
    ASSERT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_ALL, u"start.log"));
    // The copies sit in a Plugins folder beside the program's libraries, as the modules do: a
    // module may bring a library of its own that the process has not loaded yet.
    const std::filesystem::path bin = std::filesystem::path(PluginPath("Schedix")).parent_path().parent_path();
    std::filesystem::create_directory(dir.path() + "/Plugins");
    for (const auto& entry : std::filesystem::directory_iterator(bin))
        if (entry.path().extension() == ".so")
            std::filesystem::create_symlink(entry.path(), dir.path() + "/" + entry.path().filename().string());
    for (const Plugin& p : Plugins()) {
        std::string copy = dir.path() + "/Plugins/" + p.name + "-copy.so";
        // A real copy is needed here: the dynamic loader recognizes a file it has already loaded
        // even through a symbolic link and would not run its start again. For the libraries linked
        // above, that same recognition is wanted, as they should be shared with the process.
        std::filesystem::copy_file(PluginPath(p.name), copy);
        ComModuleExports e;
        // Loading alone must be enough to write the line; no object is created.
        ASSERT_EQ(CComModuleLoader::LoadModule(CString(copy.c_str()), e), S_OK) << copy;
    }
    std::string log = ReadFile(KernwerkGetLogFilePath());
    for (const Plugin& p : Plugins()) {
        std::string line = std::string(p.name) + " startet....";
        // Checks both directions: the line must be there for a plug-in that has one and must be
        // absent for the others.
        EXPECT_EQ(log.find(line) != std::string::npos, p.startLine != nullptr) << p.name << "\n" << log;
    }
    KernwerkCloseTrace();
}
}  // namespace
