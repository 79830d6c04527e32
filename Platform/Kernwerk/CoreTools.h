// CCoreTools: the small helpers every module uses (URL escaping, Base64, GUID text, host look-up,
// IPv4 text, folders and files, date texts, thread messages), the text helpers _tcsrevincmp and
// strnstr, and the shared constants.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "CString.h"
#include "PoolThread.h"
#include "WinTypes.h"

// Shared constants.
inline constexpr const TCHAR* EMPTY_STRING = u"";
inline constexpr TCHAR EOS = u'\0';
// Marks a stream URL inside a channel id ("http://", "https://" and the escaped "http%3a//").
inline constexpr const TCHAR* HTTP = u"http";
inline constexpr const TCHAR* LF = u"\n";
inline constexpr const TCHAR* CRLF = u"\r\n";
inline constexpr const TCHAR* DOT = u".";
inline constexpr const TCHAR* DOTDOT = u"..";
inline constexpr const TCHAR* BROWSER_HOME = u"about:blank";
// Connect time-out (ms) of a new circular socket.
inline constexpr DWORD CIRCULAR_SOCKET_CONNECT_TIMEOUT = 5000;

#ifndef AF_INET
#define AF_INET 2
#endif

// What the GUI layer installs so that the core can reach the UI thread. Unset entries make the
// calls harmless: posting fails, updating does nothing.
struct CoreToolsGuiHooks {
    // posts a message to the application's UI thread
    BOOL (*postAppThreadMessage)(UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
    // lets the UI process pending paint/input work for up to `ms`
    BOOL (*updateGUI)(DWORD ms, long count, BOOL flag) = nullptr;
    // redraws what is invalid
    void (*refreshGUI)() = nullptr;
    // sends a message to a window: TRUE when a window procedure saw it (*result its answer)
    BOOL (*sendWindowMessage)(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = nullptr;
    // queues a message for a window; FALSE when it was refused at once
    BOOL (*postWindowMessage)(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
};

class CObject;
struct tagSAFEARRAY;
typedef tagSAFEARRAY SAFEARRAY;
struct tagVARIANT;
typedef tagVARIANT VARIANT;
class CMacAddress;
enum _tagDISPLAY_ITEM : int;

// Protocol of a browser address.
enum _WEB_PROTOCOL { WEB_PROTOCOL_HTTP = 0, WEB_PROTOCOL_HTTPS = 1 };

class AFX_EXT_CLASS CCoreTools {
public:
    // Traces (level 16) the object's class and address.
    static void Dump(const CObject* object);

    // --- text ---
    // Percent-encodes (upper-case hex, UTF-8 bytes) blank, " < > # % + | \ ^ ` { }, control characters
    // and non-ASCII; everything else, / ? = & : ; , @ included, stays. A "%" that already begins an
    // escape (two hex digits follow) stays too, so escaping an escaped text changes nothing.
    static CString StringToWebString(LPCTSTR text);
    // The same for text that is UTF-8 already: its bytes are escaped as they stand.
    static CString Utf8ToWebString(std::string_view utf8);
    // Standard Base64 with padding. The text form encodes the UTF-8 bytes of the text.
    static BOOL EncodeBase64(const BYTE* data, int length, CString& out);
    static BOOL EncodeBase64(LPCTSTR text, CString& out);
    // Length of the Base64 code of `length` bytes.
    static int GetCodeLengthBase64(int length);
    // FALSE for text that is not Base64 (line breaks and blanks are skipped).
    static BOOL DecodeBase64(LPCTSTR text, std::vector<BYTE>& out);
    // A new random GUID as Windows writes it: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
    static CString GetGUID();
    static CString GUIDToString(const GUID& guid);
    // Accepts the text with or without braces, either letter case.
    static BOOL StringToGUID(LPCTSTR text, GUID& guid);
    // Removes '&'; with keepDoubled a "&&" (a literal ampersand in menu texts) becomes one '&'.
    static CString RemoveAmp(LPCTSTR text, BOOL keepDoubled = FALSE);
    static CString RemoveQuot(LPCTSTR text);
    // Doubles every '&' so that a text is drawn as it stands.
    static CString DoubleAmp(LPCTSTR text);
    static LPCTSTR BOOLToString(BOOL value);
    // Splits at the first `separator`: TRUE when there was one; otherwise first = the text.
    static BOOL SplitString(LPCTSTR text, TCHAR separator, CString& first, CString& second);
    // Text of a system or Win32 error code, on one line unless oneLine is FALSE, at most maxLength
    // characters.
    static CString GetLastErrorText(DWORD error, BOOL oneLine = TRUE, int maxLength = 1024);

    // --- network (IPv4 DWORDs hold the first octet in the most significant byte) ---
    static CString IPAddressFormIP4(DWORD address);
    static CString IPAddressToString(DWORD address);
    // Strict dotted form a.b.c.d; FALSE otherwise.
    static BOOL IPAddressFromString(LPCTSTR text, DWORD& address);
    // Dotted text is taken as it stands (no DNS); names go through getaddrinfo. 0 on failure.
    static DWORD ResolveHostAddress(LPCTSTR host);
    // As ResolveHostAddress, but tells a failed look-up (FALSE) from the address 0.0.0.0. Only
    // AF_INET is served; the buffer form needs at least 4 bytes and receives a DWORD.
    static BOOL GetHostByName(int family, LPCTSTR host, DWORD& address);
    static BOOL GetHostByName(int family, LPCTSTR host, void* address, int size);
    // The PC's first non-loopback IPv4 address, 0 when it has none.
    static DWORD GetLocalHostIPAddress();
    // Replaces the look-up (tests); 0 restores it.
    static void SetLocalHostIPAddress(DWORD address);
    // Dotted text of GetLocalHostIPAddress.
    static CString GetHostIP();
    // Whether the address lies in the network of one of the PC's IPv4 interfaces; FALSE for 0.
    static BOOL IsHostInNetwork(DWORD address);

    // --- files and folders ---
    // Folder of the running program with a trailing '/'. The module argument is accepted for the
    // callers' sake; every module of the suite lives beside or below the program.
    static CString GetAppPath(HMODULE module = nullptr);
    // The module's file: its full path, or with bNameOnly its name without folder and extension
    // ("Tunaset"). NULL names the program. Empty when the module is not known.
    static CString GetModuleName(HMODULE module, BOOL bNameOnly);
    // Whether the process may change what every user of the machine gets (system-wide settings,
    // autostart entries): it runs with the effective user id 0.
    static BOOL IsCurrentUserLocalAdministrator();
    // TRUE when a file or folder of that name exists.
    static BOOL FileExist(LPCTSTR path);
    // Creates the folder and its parents; TRUE when it exists afterwards.
    static BOOL CreatePath(LPCTSTR path);
    // The user's video and music folders (XDG user dirs; ~/Videos, ~/Music otherwise), no trailing '/'.
    static CString GetVideoLocationDir();
    static CString GetAudioLocationDir();
    // Suffix that tells this build's registry key, single-instance name and packages apart.
    static CString GetApplicationTypeExtention();
    // `first` when the user's UI language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) has that primary
    // language id, else `second`.
    static WORD ValidateLanguage(WORD first, WORD second);

    // --- dates (OLE automation dates) ---
    // Formats: 0 date "2026-12-14", time "20:15:00"; 1 "14.12.2026", "20:15"; 2 (file-name safe)
    // "2026-12-14", "20.15.00"; any other as 0. An invalid date gives an empty text.
    static CString GetFormatedDateString(DATE date, int format = 0);
    static CString GetFormatedTimeString(DATE date, int format = 0);
    static CString GetFormatedDateTimeString(DATE date, int format = 0);
    // "2026-12-14 20:15:00", for traces.
    static CString DateTimeToString(DATE date);
    // Compares to the second (each date rounded to its nearest second, as the date classes split
    // dates): <0, 0, >0 as a lies before, at or after b. COleDateTime values convert to DATE.
    static int DateCompareInSeconds(DATE a, DATE b);
    // 1 December to 6 January.
    static BOOL IsXMasTime();

    // --- threads and the UI thread ---
    static void SetGuiHooks(const CoreToolsGuiHooks& hooks);
    static BOOL AppPostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
    static BOOL UpdateGUI(DWORD ms, long count, BOOL flag);
    static BOOL UpdateModuleGUI(void* moduleState, long count, BOOL flag);
    static void RefreshGUI();
    static void SetTopLevelFrame(HWND frame);
    static HWND GetTopLevelFrame();
    // System commands (the SC_* ids, 0xF000 to 0xF1FF).
    static BOOL IsSysCommand(UINT nID);
    // Whether a tooltip window wants to see the message (mouse moves and button presses/releases).
    static BOOL IsRelayEvent(const MSG* pMsg);
    // Gives the processor to other threads for `ms` (0: just yield).
    static void SwitchToOtherLevelThreads(DWORD ms);
    static void SwitchToSameLevelThreads();
    static void Sleep(DWORD ms);

    // --- display items (DisplayItem.cpp) ---
    // Builds a display-item record and sends (send TRUE) or posts WM_CALLBACK_DISPLAY_ITEM with it
    // to the window, which owns the record from then on and frees it with FreeDisplayItem. A sent
    // item answers the handler's result; a posted one 1 when it was queued. When no window takes
    // it (gone, post refused, no UI thread), the record is freed here and the answer is 0.
    static int MessageDisplayIten(HWND hWnd, _tagDISPLAY_ITEM item, int value, LPCTSTR text, BOOL send);
    // Frees a record that MessageDisplayIten built (null is ignored).
    static void FreeDisplayItem(LPARAM record);
    // Records built and not freed yet (leak checks).
    static long DisplayItemsOutstanding();
    // Called by the window layer for a queued message that never reached its window, so that
    // what it carries is not lost: frees the record of a display item.
    static void MessageUndelivered(UINT message, WPARAM wParam, LPARAM lParam);

    // --- shell and processes (ProcessStarter.cpp) ---
    // Opens a file or a web address with the desktop's program for it. FALSE for a missing file,
    // a type no program handles, or when the opener cannot be started.
    static BOOL ShellOpenFile(LPCTSTR path);

    // --- parameter arrays (one-dimensional SAFEARRAYs of VARIANT, lower bound 0; CoreToolsCom.cpp) ---
    // Appends a byte buffer (VT_ARRAY | VT_UI1); creates the array when *array is null. FALSE for
    // an array of another kind.
    static BOOL AddBufferParamToSafeArray(SAFEARRAY** array, const void* data, DWORD size);
    // Appends a copy of a VARIANT; creates the array when *array is null.
    static BOOL AddVariantParamToSafeArray(SAFEARRAY** array, const VARIANT& value);
    // Copies the byte buffer at `index` into data. With exactSize the buffer must hold exactly
    // `size` bytes, otherwise at least that many (only `size` are copied). On any failure (no or a
    // wrong array, no such element, not a byte buffer, wrong size) FALSE, and with
    // destroyOnFailure the array is destroyed and *array emptied.
    static BOOL GetBufferParamFromSafeArray(SAFEARRAY** array, LONG index, void* data, DWORD size,
                                            BOOL exactSize, BOOL destroyOnFailure);
    // The byte count of the buffer at `index`; FALSE when there is none.
    static BOOL GetBufferParamSizeFromSafeArray(SAFEARRAY** array, LONG index, DWORD& size);
    // A copy of the element at `index`; FALSE when there is none.
    static BOOL GetVariantParamFromSafeArray(SAFEARRAY** array, LONG index, VARIANT& value);
    // Element count of a parameter array; -1 when it is not one.
    static LONG GetSafeArrayParamCount(SAFEARRAY* array);
    // Frees the array and empties the pointer.
    static void DestroySafeArray(SAFEARRAY** array);

    // --- browser and wake-on-LAN (CoreToolsCom.cpp) ---
    // "http://host:port/" or "https://...", with "user:password@" when either is given (both
    // percent-escaped); the port is left out when 0. Empty when the host text is empty or holds
    // characters that would change the address (/ ? # @ blanks).
    static CString BuildBrowserConnectionString(_WEB_PROTOCOL protocol, LPCTSTR user, LPCTSTR password,
                                                LPCTSTR host, WORD port);
    // The MAC address of a dotted IPv4 address from the system's neighbour table (nothing is sent).
    // FALSE, with the address made invalid, when the text is not a dotted address or the table has
    // no complete entry for it.
    static BOOL GetRemoteMACAddress(LPCTSTR address, CMacAddress& mac);
    // Sends the wake-on-LAN packet for a MAC address text to the port (WakeOnLan.h); FALSE for a
    // text that is no MAC address or when the packet cannot be sent.
    static BOOL WakeOnLAN(LPCTSTR macAddress, int nPort);
};

// Compares the last n characters of two texts, ignoring case: 0 when equal. A text shorter than n
// is compared whole.
AFX_EXT_CLASS int _tcsrevincmp(const TCHAR* a, const TCHAR* b, size_t n);
// The first `needle` within the first n bytes of `haystack` (stops at its terminator), or null.
AFX_EXT_CLASS const char* strnstr(const char* haystack, const char* needle, size_t n);
AFX_EXT_CLASS char* strnstr(char* haystack, const char* needle, size_t n);
