/*
 * Gathers stateless helpers for text, IPv4 addresses, paths and dates, plus a thin bridge from
 * worker code to the user interface. System calls mostly work on UTF-8, so text is converted on
 * the way in and back on the way out. IPv4 addresses are held as a DWORD in host order with the
 * first octet in the top byte, and network data is converted as soon as it is read. The shared
 * state is small: the local address override and the top-level frame are atomics, and the GUI
 * hooks sit behind a mutex and are copied out before use.
 */
#include "CoreTools.h"

#include "PoolThread.h"
#include "Resources.h"

#include <arpa/inet.h>
#include <link.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <random>
#include <string>
#include <thread>

#include "Convert.h"
#include "XdgFolders.h"
#include "File.h"
#include "Object.h"
#include "OleDateTime.h"
#include "Trace.h"

namespace {

std::string Utf8(LPCTSTR s) { return s ? TextConv::ToUtf8(s) : std::string(); }
CString FromUtf8(const std::string& s) { return CString(TextConv::FromUtf8(s)); }

const char kHexUpper[] = "0123456789ABCDEF";

int HexValue(char16_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The padding sign is not a symbol here and gives -1, so DecodeBase64 has to handle it before
// calling this.
int Base64Value(char16_t c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Zero means that no override is set, so storing 0 brings the interface search back.
std::atomic<DWORD> g_localHostOverride{0};
std::atomic<HWND> g_topLevelFrame{nullptr};
std::mutex g_hookLock;
CoreToolsGuiHooks g_hooks;

// Returns a copy so that callers run a hook after the lock is released. A hook that itself calls
// SetGuiHooks would otherwise block on this non-recursive mutex.
CoreToolsGuiHooks Hooks()
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    return g_hooks;
}

std::string HomeFolder() { return Xdg::Home(); }

std::string XdgUserDir(const char* key) { return Xdg::UserDir(key); }

bool ParseDotted(const std::string& s, DWORD& out)
{
    DWORD v = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        size_t start = i;
        unsigned n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) n = n * 10 + static_cast<unsigned>(s[i++] - '0');
        if (i == start || n > 255) return false;
        v = (v << 8) | n;
        ++parts;
        if (parts < 4) {
            if (i >= s.size() || s[i] != '.') return false;
            ++i;
        }
    }
    if (i != s.size()) return false;
    out = v;
    return true;
}

// Only decides whether the text is meant as an address, not whether it is a valid one: "1.2.3"
// passes here and then fails in ParseDotted instead of going to name lookup.
bool LooksDotted(const std::string& s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    return true;
}

// Blanks and tabs around the name are dropped, and a name of nothing else fails. The call may
// block while getaddrinfo asks the resolver.
bool Resolve(LPCTSTR host, DWORD& address)
{
    std::string name = Utf8(host);
    size_t b = name.find_first_not_of(" \t");
    size_t e = name.find_last_not_of(" \t");
    if (b == std::string::npos) return false;
    name = name.substr(b, e - b + 1);
    if (LooksDotted(name)) return ParseDotted(name, address);  // never a DNS query for an address
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
    bool ok = false;
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addr) {
            // The first IPv4 entry wins. ntohl brings it into the same order that ParseDotted
            // produces, so both ways of resolving give comparable values.
            address = ntohl(reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
            ok = true;
            break;
        }
    }
    freeaddrinfo(res);
    return ok;
}

// Whole seconds on the continuous axis, rounded as the date classes split dates.
long long SecondsOf(DATE d) { return ClampToLongLong(std::floor(COleDateTime::DoubleFromDate(d) * 86400.0 + 0.5)); }

}  // namespace

void CCoreTools::Dump(const CObject* object)
{
    if (!object) {
        CTRACE(CTRACE_LEVEL_DUMP, "CCoreTools::Dump: NULL object");
        return;
    }
    const CRuntimeClass* rc = object->GetRuntimeClass();
    CTRACE(CTRACE_LEVEL_DUMP, "CCoreTools::Dump: %s at %p", rc && rc->m_lpszClassName ? rc->m_lpszClassName : "?",
           static_cast<const void*>(object));
}

// ================= text =================

CString CCoreTools::StringToWebString(LPCTSTR text) { return Utf8ToWebString(Utf8(text)); }

namespace {
// Works on single UTF-8 bytes, so each byte of a non-ASCII character is escaped by itself. A
// percent sign without two hex digits after it is escaped too: "%zz" becomes "%25zz", while "%20"
// stays.
bool NeedsEscape(std::string_view in, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(in[i]);
    switch (c) {
    case '%':
        // Ids are stored escaped and whole request paths are escaped again: an existing escape
        // stays as it is, so escaping twice gives what escaping once gave.
        return !(i + 2 < in.size() && std::isxdigit(static_cast<unsigned char>(in[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(in[i + 2])));
    case '"': case '<': case '>': case '#': case '+': case '|': case '\\': case '^': case '`': case '{': case '}':
        return true;
    default:
        return c <= 0x20 || c >= 0x7F;
    }
}
}  // namespace

CString CCoreTools::Utf8ToWebString(std::string_view in)
{
    // Sized before it is written: the escaped ids are kept by every channel of a list.
    size_t escapes = 0;
    for (size_t i = 0; i < in.size(); ++i) escapes += NeedsEscape(in, i);
    // An escape turns one byte into three characters, hence two extra for each: "a b" needs 3 + 2
    // = 5 for "a%20b". Both loops must ask NeedsEscape the same question about the input, or the
    // writes below would not match this size.
    std::u16string out(in.size() + 2 * escapes, u'\0');
    char16_t* o = out.data();
    for (size_t i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (escapes && NeedsEscape(in, i)) {
            *o++ = u'%';
            *o++ = static_cast<char16_t>(kHexUpper[c >> 4]);
            *o++ = static_cast<char16_t>(kHexUpper[c & 15]);
        } else {
            *o++ = static_cast<char16_t>(c);
        }
    }
    return CString(std::move(out));
}

// Turns each three bytes into four symbols of six bits. The output is emptied first, so it is also
// empty after a FALSE; a length of 0 succeeds with empty text, even when data is null.
BOOL CCoreTools::EncodeBase64(const BYTE* data, int length, CString& out)
{
    out.Empty();
    if (length < 0 || (length > 0 && !data)) return FALSE;
    std::u16string s;
    s.reserve(static_cast<size_t>(GetCodeLengthBase64(length)));
    int i = 0;
    for (; i + 2 < length; i += 3) {
        const DWORD v = (DWORD(data[i]) << 16) | (DWORD(data[i + 1]) << 8) | data[i + 2];
        s.push_back(static_cast<char16_t>(kBase64[(v >> 18) & 63]));
        s.push_back(static_cast<char16_t>(kBase64[(v >> 12) & 63]));
        s.push_back(static_cast<char16_t>(kBase64[(v >> 6) & 63]));
        s.push_back(static_cast<char16_t>(kBase64[v & 63]));
    }
    // One or two bytes are left over. They are shifted to the top as if zeros followed, and '='
    // fills the symbols that carry no data: 4D 61 gives the values 19, 22, 4 and so "TWE=", and 4D
    // alone gives "TQ==".
    if (i < length) {
        DWORD v = DWORD(data[i]) << 16;
        if (i + 1 < length) v |= DWORD(data[i + 1]) << 8;
        s.push_back(static_cast<char16_t>(kBase64[(v >> 18) & 63]));
        s.push_back(static_cast<char16_t>(kBase64[(v >> 12) & 63]));
        s.push_back(i + 1 < length ? static_cast<char16_t>(kBase64[(v >> 6) & 63]) : u'=');
        s.push_back(u'=');
    }
    out = CString(std::move(s));
    return TRUE;
}

// Encodes the UTF-8 form of the text, not its 16-bit units, so whoever decodes it gets UTF-8
// bytes. Null text is encoded as empty.
BOOL CCoreTools::EncodeBase64(LPCTSTR text, CString& out)
{
    const std::string bytes = Utf8(text);
    return EncodeBase64(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()), out);
}

// Rounds up to whole groups of three, because padding completes the last one: 4 bytes give (6 / 3)
// * 4 = 8 symbols.
int CCoreTools::GetCodeLengthBase64(int length) { return length <= 0 ? 0 : ((length + 2) / 3) * 4; }

BOOL CCoreTools::DecodeBase64(LPCTSTR text, std::vector<BYTE>& out)
{
    out.clear();
    if (!text) return FALSE;
    DWORD acc = 0;
    int bits = 0;
    int pad = 0;
    size_t symbols = 0;
    for (const TCHAR* p = text; *p; ++p) {
        const char16_t c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++pad;
            ++symbols;
            continue;
        }
        const int v = Base64Value(c);
        if (v < 0 || pad > 0) return FALSE;  // foreign character, or data after the padding
        // Bits that have already been output may run off the top of the accumulator; only the
        // lowest `bits` bits are still needed. For "TWE=" the count goes 6, then 12 with a byte
        // output and 4 left, then 10 with a byte output and 2 left.
        acc = (acc << 6) | static_cast<DWORD>(v);
        bits += 6;
        ++symbols;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<BYTE>((acc >> bits) & 0xFF));
        }
    }
    // Padding is mandatory and counts as symbols, while white space does not: "TWE" fails with
    // three symbols, and "T===" fails with three padding signs. Empty text passes and gives no
    // bytes.
    if (symbols % 4 != 0 || pad > 2) {
        out.clear();
        return FALSE;
    }
    return TRUE;
}

CString CCoreTools::GUIDToString(const GUID& g)
{
    CString s;
    s.Format(u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1],
             g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return s;
}

// Takes the 36-character form with or without braces, in either letter case. The GUID is written
// only after the whole text has been checked.
BOOL CCoreTools::StringToGUID(LPCTSTR text, GUID& guid)
{
    if (!text) return FALSE;
    std::u16string s(text);
    if (s.size() == 38 && s.front() == u'{' && s.back() == u'}') s = s.substr(1, 36);
    if (s.size() != 36) return FALSE;
    BYTE b[16];
    int n = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != u'-') return FALSE;
            ++i;
            continue;
        }
        // Every group between the dashes has an even number of digits, so a pair never straddles a
        // dash and i + 1 stays below 36. The 32 digits fill the 16 bytes exactly.
        const int hi = HexValue(s[i]), lo = HexValue(s[i + 1]);
        if (hi < 0 || lo < 0) return FALSE;
        b[n++] = static_cast<BYTE>((hi << 4) | lo);
        i += 2;
    }
    // The first three fields are numbers printed with the highest byte first. Building them with
    // shifts gives the same value on any byte order, while the last eight bytes are copied in text
    // order.
    guid.Data1 = (DWORD(b[0]) << 24) | (DWORD(b[1]) << 16) | (DWORD(b[2]) << 8) | b[3];
    guid.Data2 = static_cast<WORD>((b[4] << 8) | b[5]);
    guid.Data3 = static_cast<WORD>((b[6] << 8) | b[7]);
    memcpy(guid.Data4, b + 8, 8);
    return TRUE;
}

CString CCoreTools::GetGUID()
{
    BYTE b[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from `got` until all 16 are there. Any other error falls to the engine, which fills
    // only the rest.
    while (got < sizeof b) {
        const ssize_t r = getrandom(b + got, sizeof b - got, 0);
        if (r > 0) {
            got += static_cast<size_t>(r);
        } else if (r < 0 && errno != EINTR) {
            // no kernel randomness: a seeded engine still gives distinct ids
            static std::mutex lock;
            static std::mt19937_64 engine(std::random_device{}() ^ static_cast<uint64_t>(
                                              std::chrono::steady_clock::now().time_since_epoch().count()));
            std::lock_guard<std::mutex> guard(lock);
            for (; got < sizeof b; ++got) b[got] = static_cast<BYTE>(engine());
        }
    }
    // These bits are set after all random bytes are in, or they would be overwritten. Byte 6
    // becomes the top of Data3, so 0xA7 turns into 0x47 and the third group of the text starts
    // with 4; byte 8 becomes Data4[0], so 0xFF turns into 0xBF.
    b[6] = static_cast<BYTE>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<BYTE>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    GUID g;
    g.Data1 = (DWORD(b[0]) << 24) | (DWORD(b[1]) << 16) | (DWORD(b[2]) << 8) | b[3];
    g.Data2 = static_cast<WORD>((b[4] << 8) | b[5]);
    g.Data3 = static_cast<WORD>((b[6] << 8) | b[7]);
    memcpy(g.Data4, b + 8, 8);
    return GUIDToString(g);
}

CString CCoreTools::RemoveAmp(LPCTSTR text, BOOL keepDoubled)
{
    std::u16string out;
    if (!text) return CString();
    for (const TCHAR* p = text; *p; ++p) {
        if (*p != u'&') {
            out.push_back(*p);
        } else if (keepDoubled && p[1] == u'&') {
            out.push_back(u'&');
            ++p;
        }
    }
    return CString(std::move(out));
}

CString CCoreTools::RemoveQuot(LPCTSTR text)
{
    CString s(text);
    s.Remove(u'"');
    return s;
}

// RemoveAmp with keepDoubled reverses this, because each sign written here twice is read back
// there as one.
CString CCoreTools::DoubleAmp(LPCTSTR text)
{
    CString s(text);
    s.Replace(u"&", u"&&");
    return s;
}

LPCTSTR CCoreTools::BOOLToString(BOOL value) { return value ? u"TRUE" : u"FALSE"; }

// Splits at the first separator only: "a=b=c" at '=' gives "a" and "b=c". Without a separator the
// whole text lands in `first` and the result is FALSE. Both results are emptied before the text is
// read, so it must not point into either of them.
BOOL CCoreTools::SplitString(LPCTSTR text, TCHAR separator, CString& first, CString& second)
{
    first.Empty();
    second.Empty();
    if (!text) return FALSE;
    CString s(text);
    const int at = s.Find(separator);
    if (at < 0) {
        first = s;
        return FALSE;
    }
    first = s.Left(at);
    second = s.Mid(at + 1);
    return TRUE;
}

// The Win32 table is asked first, so a number that is also an errno value gets the Win32 text. A
// maxLength of 0 or less means no limit.
CString CCoreTools::GetLastErrorText(DWORD error, BOOL oneLine, int maxLength)
{
    const char* text = nullptr;
    // The Win32 codes the platform layer reports; the rest are errno values.
    switch (error) {
    case ERROR_SUCCESS: text = "The operation completed successfully."; break;
    case ERROR_FILE_NOT_FOUND: text = "The system cannot find the file specified."; break;
    case ERROR_PATH_NOT_FOUND: text = "The system cannot find the path specified."; break;
    case ERROR_ACCESS_DENIED: text = "Access is denied."; break;
    case ERROR_INVALID_HANDLE: text = "The handle is invalid."; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: text = "Not enough memory resources are available."; break;
    case ERROR_INVALID_DATA: text = "The data is invalid."; break;
    case ERROR_WRITE_FAULT: text = "The system cannot write to the specified device."; break;
    case ERROR_READ_FAULT: text = "The system cannot read from the specified device."; break;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: text = "There is not enough space on the disk."; break;
    case ERROR_NOT_SUPPORTED: text = "The request is not supported."; break;
    case ERROR_INVALID_PARAMETER: text = "The parameter is incorrect."; break;
    case ERROR_INSUFFICIENT_BUFFER: text = "The data area passed to a system call is too small."; break;
    case ERROR_ALREADY_EXISTS: text = "Cannot create a file when that file already exists."; break;
    case ERROR_MORE_DATA: text = "More data is available."; break;
    case ERROR_NO_MORE_ITEMS: text = "No more data is available."; break;
    case ERROR_TIMEOUT: text = "This operation returned because the timeout period expired."; break;
    default: break;
    }
    std::string msg;
    if (text) {
        msg = text;
    } else {
        char buf[256];
        // This is the GNU form of strerror_r: it returns the text and may leave buf untouched, so
        // the returned pointer has to be used.
        msg = strerror_r(static_cast<int>(error), buf, sizeof buf);
    }
    CString s = FromUtf8(msg);
    if (oneLine) {
        // The pair is replaced before the single characters; otherwise one line break would leave
        // two blanks.
        s.Replace(u"\r\n", u" ");
        s.Replace(u'\n', u' ');
        s.Replace(u'\r', u' ');
        s.Trim();
    }
    if (maxLength > 0 && s.GetLength() > maxLength) s.Truncate(maxLength);
    return s;
}

// ================= network =================

CString CCoreTools::IPAddressFormIP4(DWORD a)
{
    CString s;
    s.Format(u"%u.%u.%u.%u", (a >> 24) & 0xFF, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return s;
}

CString CCoreTools::IPAddressToString(DWORD address) { return IPAddressFormIP4(address); }

// Stricter than the host lookups: blanks around the address are not trimmed, so they make it fail.
// On FALSE the caller's value stays as it was.
BOOL CCoreTools::IPAddressFromString(LPCTSTR text, DWORD& address)
{
    DWORD v = 0;
    if (!text || !ParseDotted(Utf8(text), v)) return FALSE;
    address = v;
    return TRUE;
}

// Returns 0 for a failure and also for the address 0.0.0.0. Callers that must tell them apart need
// GetHostByName, which reports success separately.
DWORD CCoreTools::ResolveHostAddress(LPCTSTR host)
{
    DWORD a = 0;
    return Resolve(host, a) ? a : 0;
}

BOOL CCoreTools::GetHostByName(int family, LPCTSTR host, DWORD& address)
{
    if (family != AF_INET) return FALSE;
    DWORD a = 0;
    if (!Resolve(host, a)) return FALSE;
    address = a;
    return TRUE;
}

BOOL CCoreTools::GetHostByName(int family, LPCTSTR host, void* address, int size)
{
    if (!address || size < static_cast<int>(sizeof(DWORD))) return FALSE;
    DWORD a = 0;
    if (!GetHostByName(family, host, a)) return FALSE;
    // Copies the DWORD as it lies in memory, in host order, not in the network order that an
    // in_addr holds.
    memcpy(address, &a, sizeof a);
    return TRUE;
}

// A non-zero override wins. Otherwise the first IPv4 interface that is up and not loopback
// decides, in the order the system lists them; with none, or when the list cannot be read, the
// result is 0.
DWORD CCoreTools::GetLocalHostIPAddress()
{
    if (const DWORD o = g_localHostOverride.load()) return o;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    DWORD found = 0;
    for (ifaddrs* p = list; p && !found; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
        if ((p->ifa_flags & IFF_LOOPBACK) || !(p->ifa_flags & IFF_UP)) continue;
        const DWORD a = ntohl(reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
        if ((a >> 24) != 127 && a != 0) found = a;
    }
    freeifaddrs(list);
    return found;
}

void CCoreTools::SetLocalHostIPAddress(DWORD address) { g_localHostOverride.store(address); }

CString CCoreTools::GetHostIP() { return IPAddressFormIP4(GetLocalHostIPAddress()); }

BOOL CCoreTools::IsHostInNetwork(DWORD address)
{
    if (address == 0) return FALSE;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return FALSE;
    BOOL in = FALSE;
    for (ifaddrs* p = list; p && !in; p = p->ifa_next) {
        if (!p->ifa_addr || !p->ifa_netmask || p->ifa_addr->sa_family != AF_INET) continue;
        const DWORD a = ntohl(reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
        const DWORD m = ntohl(reinterpret_cast<const sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr);
        if ((a & m) == (address & m)) in = TRUE;
    }
    freeifaddrs(list);
    return in;
}

// ================= files and folders =================

CString CCoreTools::GetAppPath(HMODULE)
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminator, so the returned length bounds the text. The result keeps its
    // closing slash so that a file name can be appended directly, and "./" stands in when the link
    // cannot be read.
    std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    const size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    return FromUtf8(path);
}

namespace {
struct ModuleSearch {
    std::string suffix1, suffix2;  // "/Name.so", "/libName.so"
    std::string found;
};

// Called by dl_iterate_phdr for each loaded object; a non-zero return ends the walk, so the first
// match is kept. The slash that starts each suffix forces a match on the whole file name:
// "/Foo.so" does not match a path ending in "/MyFoo.so".
int FindLoadedObject(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<ModuleSearch*>(data);
    const std::string path = info->dlpi_name ? info->dlpi_name : "";
    auto endsWith = [&](const std::string& s) {
        return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith(search->suffix1) || endsWith(search->suffix2)) {
        search->found = path;
        return 1;
    }
    return 0;
}
}  // namespace

CString CCoreTools::GetModuleName(HMODULE module, BOOL bNameOnly)
{
    std::string path;
    std::string name;
    if (!module) {
        char buf[4096];
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return CString();
        path.assign(buf, static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        name = slash == std::string::npos ? path : path.substr(slash + 1);
    } else {
        name = Resources::ModuleName(module);
        if (name.empty()) return CString();
        ModuleSearch search{"/" + name + ".so", "/lib" + name + ".so", {}};
        dl_iterate_phdr(FindLoadedObject, &search);
        // A module linked into the program has no file of its own: the program's stands for it.
        path = search.found.empty() ? Utf8(GetModuleName(nullptr, FALSE)) : search.found;
    }
    // Only the short name loses its extension; the path is returned whole. A dot in first place is
    // kept, as cutting there would leave nothing.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return FromUtf8(bNameOnly ? name : path);
}

// Tests the effective user, so a program started by another user but running with root rights
// counts as well.
BOOL CCoreTools::IsCurrentUserLocalAdministrator() { return geteuid() == 0; }

// TRUE for a directory or any other entry too, not just a regular file. stat follows links, so a
// link whose target is gone gives FALSE.
BOOL CCoreTools::FileExist(LPCTSTR path)
{
    if (!path || !*path) return FALSE;
    struct stat st {};
    return stat(AfxNativePath(path).c_str(), &st) == 0;
}

BOOL CCoreTools::CreatePath(LPCTSTR path)
{
    if (!path || !*path) return FALSE;
    const std::string p = Utf8(path);
    // Creates one level after the other, since mkdir makes only the last part of a path: "/a/b"
    // calls it for "/a" and then "/a/b". Starting at 1 keeps a leading slash from giving an empty
    // part.
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            const std::string part = p.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return FALSE;
        }
    }
    // EEXIST is also reported when a plain file has that name, so the end result must be checked
    // to be a directory.
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

CString CCoreTools::GetVideoLocationDir()
{
    std::string d = XdgUserDir("VIDEOS");
    return FromUtf8(d.empty() ? HomeFolder() + "/Videos" : d);
}

CString CCoreTools::GetAudioLocationDir()
{
    std::string d = XdgUserDir("MUSIC");
    return FromUtf8(d.empty() ? HomeFolder() + "/Music" : d);
}

CString CCoreTools::GetApplicationTypeExtention() { return CString(u"_Linux"); }

// Picks `first` only when the environment asks for German or English and `first` is that language;
// any other setting gives `second`. The first non-empty variable decides alone, and the later ones
// are not consulted.
WORD CCoreTools::ValidateLanguage(WORD first, WORD second)
{
    std::string lang;
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = getenv(var);
        if (v && *v) {
            lang = v;
            break;
        }
    }
    // Leaves the bare language code: "de_DE.UTF-8" and the list "de:en" both become "de".
    const size_t cut = lang.find_first_of(":_.@");
    if (cut != std::string::npos) lang.resize(cut);
    for (char& c : lang) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    WORD primary = 0;
    if (lang == "de") primary = LANG_GERMAN;
    else if (lang == "en") primary = LANG_ENGLISH;
    return primary != 0 && primary == PRIMARYLANGID(first) ? first : second;
}

// ================= dates =================

CString CCoreTools::GetFormatedDateString(DATE date, int format)
{
    SYSTEMTIME st;
    if (!VariantTimeToSystemTime(date, &st)) return CString();
    CString s;
    if (format == 1) s.Format(u"%02u.%02u.%04u", st.wDay, st.wMonth, st.wYear);
    else s.Format(u"%04u-%02u-%02u", st.wYear, st.wMonth, st.wDay);
    return s;
}

CString CCoreTools::GetFormatedTimeString(DATE date, int format)
{
    SYSTEMTIME st;
    if (!VariantTimeToSystemTime(date, &st)) return CString();
    CString s;
    if (format == 1) s.Format(u"%02u:%02u", st.wHour, st.wMinute);
    else if (format == 2) s.Format(u"%02u.%02u.%02u", st.wHour, st.wMinute, st.wSecond);
    else s.Format(u"%02u:%02u:%02u", st.wHour, st.wMinute, st.wSecond);
    return s;
}

CString CCoreTools::GetFormatedDateTimeString(DATE date, int format)
{
    // An empty date text marks a date that could not be converted, so no lone blank or time is
    // returned. The same format number serves both halves: 2 has no date form of its own and gives
    // "2024-03-09 14.05.07".
    CString d = GetFormatedDateString(date, format);
    if (d.IsEmpty()) return d;
    return d + u" " + GetFormatedTimeString(date, format);
}

CString CCoreTools::DateTimeToString(DATE date) { return GetFormatedDateTimeString(date, 0); }

// Compares whole rounded seconds, because a DATE holds a fraction of a day and most times of day
// are not exact in it. Values at 9.6 and 10.4 seconds both round to 10 and compare equal.
int CCoreTools::DateCompareInSeconds(DATE a, DATE b)
{
    const long long sa = SecondsOf(a), sb = SecondsOf(b);
    return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

BOOL CCoreTools::IsXMasTime()
{
    const time_t now = time(nullptr);
    tm t {};
    localtime_r(&now, &t);
    // tm_mon counts from 0, so this covers all of December and January 1 to 6, in local time.
    return (t.tm_mon == 11) || (t.tm_mon == 0 && t.tm_mday <= 6);
}

// ================= threads and the UI thread =================

// The hooks as they stand, for the other parts of the tools.
CoreToolsGuiHooks CoreToolsCurrentHooks() { return Hooks(); }

void CCoreTools::SetGuiHooks(const CoreToolsGuiHooks& hooks)
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_hooks = hooks;
}

// The message goes to whatever hook is installed; until SetGuiHooks has provided one it is dropped
// with a trace, and FALSE tells the caller that nobody will handle it.
BOOL CCoreTools::AppPostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const CoreToolsGuiHooks h = Hooks();
    if (!h.postAppThreadMessage) {
        CTRACE(CTRACE_LEVEL_WARNING, "CCoreTools::AppPostThreadMessage: no UI thread, message 0x%04X dropped...", message);
        return FALSE;
    }
    return h.postAppThreadMessage(message, wParam, lParam);
}

BOOL CCoreTools::UpdateGUI(DWORD ms, long count, BOOL flag)
{
    const CoreToolsGuiHooks h = Hooks();
    // without a hook of its own the pool thread's GUI refresh (and its hook) serves
    return h.updateGUI ? h.updateGUI(ms, count, flag) : CPoolThread::UpdateGUI(ms, count, flag);
}

BOOL CCoreTools::UpdateModuleGUI(void*, long count, BOOL flag) { return UpdateGUI(0, count, flag); }

void CCoreTools::RefreshGUI()
{
    const CoreToolsGuiHooks h = Hooks();
    if (h.refreshGUI) h.refreshGUI();
}

void CCoreTools::SetTopLevelFrame(HWND frame) { g_topLevelFrame.store(frame); }

HWND CCoreTools::GetTopLevelFrame() { return g_topLevelFrame.load(); }

BOOL CCoreTools::IsSysCommand(UINT nID) { return nID >= 0xF000 && nID < 0xF200 ? TRUE : FALSE; }

BOOL CCoreTools::IsRelayEvent(const MSG* pMsg)
{
    if (!pMsg) return FALSE;
    switch (pMsg->message) {
    case 0x0200:  // WM_MOUSEMOVE
    case 0x0201:  // WM_LBUTTONDOWN
    case 0x0202:  // WM_LBUTTONUP
    case 0x0204:  // WM_RBUTTONDOWN
    case 0x0205:  // WM_RBUTTONUP
    case 0x0207:  // WM_MBUTTONDOWN
    case 0x0208:  // WM_MBUTTONUP
        return TRUE;
    default:
        return FALSE;
    }
}

void CCoreTools::SwitchToOtherLevelThreads(DWORD ms)
{
    // Zero only gives up the rest of the time slice, while any other value really suspends the
    // thread.
    if (ms == 0) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void CCoreTools::SwitchToSameLevelThreads() { std::this_thread::yield(); }

void CCoreTools::Sleep(DWORD ms)
{
    if (ms == 0) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ================= free helpers =================

int _tcsrevincmp(const TCHAR* a, const TCHAR* b, size_t n)
{
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    // Compares only the last n characters of each text, ignoring case, and walks each tail
    // forwards. "Movie.TS" against ".ts" with n = 3 starts at offset 8 - 3 = 5 and gives 0. When
    // one tail is the beginning of the other, the shorter sorts first.
    const size_t la = TextConv::StrLen(a), lb = TextConv::StrLen(b);
    const size_t ta = la < n ? la : n, tb = lb < n ? lb : n;
    const TCHAR* pa = a + (la - ta);
    const TCHAR* pb = b + (lb - tb);
    const size_t common = ta < tb ? ta : tb;
    for (size_t i = 0; i < common; ++i) {
        const char16_t ca = TextConv::FoldCase(pa[i]), cb = TextConv::FoldCase(pb[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return ta == tb ? 0 : (ta < tb ? -1 : 1);
}

const char* strnstr(const char* haystack, const char* needle, size_t n)
{
    if (!haystack || !needle) return nullptr;
    const size_t ln = strlen(needle);
    if (ln == 0) return haystack;
    for (size_t i = 0; i < n && haystack[i]; ++i) {
        // A match must lie wholly within the first n characters: "ef" in "abcdef" with n = 5 is
        // refused at i = 4, as 4 + 2 > 5. Later positions fit even less, so the search ends, and
        // the comparison below never reads past n.
        if (i + ln > n) return nullptr;
        if (haystack[i] == needle[0] && strncmp(haystack + i, needle, ln) == 0) return haystack + i;
    }
    return nullptr;
}

char* strnstr(char* haystack, const char* needle, size_t n)
{
    // The cast to const selects the other overload; without it this function would call itself
    // without end.
    return const_cast<char*>(strnstr(static_cast<const char*>(haystack), needle, n));
}
