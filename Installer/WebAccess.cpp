/*
 * Carries out HTTP and HTTPS exchanges through libcurl, along two paths. Get and both Post
 * overloads meet in Request, which gathers the answer in memory through CollectPage; GetWebFile
 * streams the body to disk through WriteFileBlock. Both paths create a handle of their own and
 * pass it to CommonOptions. The callbacks can only tell libcurl to stop, so they leave the reason
 * in their sink, where it is read after curl_easy_perform. The abort flag, the wait window and the
 * certificate file belong to the process, not to one CWebAccess object.
 */
#include "WebAccess.h"

#include <algorithm>
#include <atomic>

#include <curl/curl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Convert.h"
#include "InstallerServices.h"

namespace {
// Downloads are written in blocks of this size.
const long kBlockSize = 16384;

bool GlobalInit()
{
    // A local static is initialised once even when several threads arrive together, so
    // curl_global_init runs a single time and later calls get its stored result.
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

// Characters that may stand in a request's path and query as they are; anything else is escaped
// (a blank as "%20").
bool UrlSafe(unsigned char c)
{
    // Control characters, the blank, DEL and bytes of multi-byte UTF-8 characters are refused
    // here. '%' passes below, so an address that already holds "%20" is not escaped a second time.
    if (c >= 0x80 || c <= 0x20 || c == 0x7F) return false;
    return c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' && c != '{' && c != '|' && c != '}';
}

std::string Escape(const std::string& s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (UrlSafe(c)) {
            out += static_cast<char>(c);
        } else {
            // The high four bits give the first digit and the low four the second: a blank is
            // 0x20, digits 2 and 0, so "a b" becomes "a%20b".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Stays set until AbortTransfers(FALSE), so transfers begun after an abort end as well. Atomic,
// because it may be set from another thread than the one transferring.
std::atomic<bool> g_abort{false};
std::atomic<HWND> g_waitWindow{nullptr};

// Called by libcurl at least once a second while a transfer waits: the windows are served, and a
// transfer the user stopped ends.
int OnTransferProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // The messages are served before the flag is read, so an AbortTransfers called by one of their
    // handlers takes effect in this same call. A result other than 0 makes libcurl end with
    // CURLE_ABORTED_BY_CALLBACK.
    if (HWND wnd = g_waitWindow.load()) PumpWaitingMessage(wnd);
    return g_abort.load() ? 1 : 0;
}

std::string& CaFile()
{
    static std::string file;
    return file;
}

// What every request shares: http and https (certificates and host names checked, redirects
// too), bounded connecting and stalling.
void CommonOptions(CURL* curl)
{
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without a file, libcurl keeps its default certificate store. The path is read for each new
    // handle, so SetCaFile acts on requests begun after it.
    if (!CaFile().empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, CaFile().c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Installer");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that sends nothing for a minute has gone.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Works together with the limit above: a transfer slower than 1 byte per second for 60 seconds
    // is ended.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnTransferProgress);
    // libcurl leaves the progress callback uncalled unless this is 0; without it neither the wait
    // window nor the abort flag would be looked at while waiting.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

// The answer of one Request. tooLarge tells the refusal in CollectPage from other failures, as
// libcurl reports only a write error for it.
struct PageSink {
    std::string body;
    bool tooLarge = false;
};

size_t CollectPage(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<PageSink*>(user);
    const size_t n = size * count;
    // Checked before appending, so body never grows past MAX_PAGE: a page of exactly 8388608 bytes
    // is taken, one byte more ends the transfer.
    if (sink->body.size() + n > CWebAccess::MAX_PAGE) {
        sink->tooLarge = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

// The state of one download, shared by GetWebFile and WriteFileBlock. fd stays -1 until a file has
// been opened, and error holds the errno of a failed open or write.
struct FileSink {
    CURL* curl = nullptr;
    std::string path;
    int fd = -1;
    bool failed = false;
    bool tooLarge = false;
    // A body of another status than 200, read and dropped up to a bound, and cut there.
    ULONGLONG dropped = 0;
    // Set when the sink itself cut such a body, so that GetWebFile can still report the status
    // although libcurl returns an error.
    bool droppedCut = false;
    int error = 0;
    ULONGLONG total = 0, received = 0, limit = 0;
    WORD lastPercent = 0;
    HWND pump = nullptr;
    LPFNDOWNLOADPROGRESS progress = nullptr;
    void* context = nullptr;

    bool Open()
    {
        // WriteFileBlock opens the file at the first block of the body, when the headers have been
        // read. libcurl gives -1 for an unknown length, which becomes a total of 0.
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        total = length > 0 ? static_cast<ULONGLONG>(length) : 0;
        ::unlink(path.c_str());
        // The old file of this name was removed just before, and O_EXCL insists on creating a new
        // one: if the name exists again, or is a symbolic link, the open fails instead of writing
        // through it.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) error = errno;
        return fd >= 0;
    }
};

// The last status code received, or 0 while no answer has arrived.
long StatusOf(CURL* curl)
{
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Takes one block of the body. Returning fewer bytes than were handed over makes libcurl end the
// transfer, so each refusal returns 0 after noting its reason in the sink.
size_t WriteFileBlock(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<FileSink*>(user);
    const size_t n = size * count;
    // Only a 200 answer's body is a file; any other status is read and dropped, but never more
    // than a page: an endless body would hold the Installer for ever.
    if (StatusOf(sink->curl) != 200) {
        sink->dropped += n;
        if (sink->dropped > std::min<ULONGLONG>(sink->limit, CWebAccess::MAX_PAGE)) {
            sink->droppedCut = true;
            return 0;
        }
        if (sink->pump) PumpWaitingMessage(sink->pump);
        return n;
    }
    if (sink->fd < 0 && !sink->Open()) {
        sink->failed = true;
        return 0;
    }
    // Never more than the server named, nor than the limit: an endless body would fill the disk.
    const ULONGLONG bound = sink->total > 0 && sink->total < sink->limit ? sink->total : sink->limit;
    // The whole block is checked before any of it is written: with a bound of 1000 and 900 bytes
    // received, a block of 100 passes and one of 101 is refused.
    if (sink->received + n > bound) {
        sink->tooLarge = true;
        sink->failed = true;
        return 0;
    }
    sink->received += n;
    if (sink->total > 0) {
        // 500 of 2000 bytes give 25.0, so p is 25. The fraction is dropped, and 100 is reached
        // only with the last byte. With no announced length there is no percent and the callback
        // is not called.
        const double percent = static_cast<double>(sink->received) * 100.0 / static_cast<double>(sink->total);
        const WORD p = static_cast<WORD>(percent > 100.0 ? 100 : static_cast<int>(percent));
        if (p != sink->lastPercent) {
            sink->lastPercent = p;
            if (sink->progress) sink->progress(p, sink->total, sink->received, sink->context);
        }
    }
    // write may take only part of the block, so the loop goes on from done; a call interrupted by
    // a signal is repeated.
    for (size_t done = 0; done < n;) {
        const ssize_t w = ::write(sink->fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write that takes nothing sets no errno, so it is recorded as a full disk to give
            // the failure text a cause.
            sink->error = w < 0 ? errno : ENOSPC;
            sink->failed = true;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    if (sink->pump) PumpWaitingMessage(sink->pump);
    return n;
}

// Each byte becomes the character of the same value, 0xE9 becoming U+00E9, so no byte is rejected
// as badly encoded.
CString Latin1(const std::string& bytes)
{
    std::u16string s;
    s.reserve(bytes.size());
    for (unsigned char c : bytes) s += static_cast<char16_t>(c);
    return CString(s.c_str());
}

// Prefers the detailed message libcurl left in the error buffer; when that is empty, the general
// text for the code is used.
CString ErrorText(CURLcode rc, const char* detail)
{
    std::string t = detail && *detail ? detail : curl_easy_strerror(rc);
    if (t.size() > 1023) t.resize(1023);
    return CString(TextConv::FromUtf8(t).c_str());
}
}  // namespace

// The result is dropped here; Startup returns the same stored result to a caller that needs it.
CWebAccess::CWebAccess() { GlobalInit(); }

BOOL CWebAccess::Startup() { return GlobalInit() ? TRUE : FALSE; }

void CWebAccess::AbortTransfers(BOOL bAbort) { g_abort = bAbort != FALSE; }

void CWebAccess::SetWaitWindow(HWND hWnd) { g_waitWindow = hWnd; }

CWebAccess::~CWebAccess() = default;

void CWebAccess::SetCaFile(LPCTSTR lpszFile) { CaFile() = TextConv::ToUtf8(lpszFile ? lpszFile : u""); }

// Stricter than Escape: '&', '=' and '%' are encoded too, so a value cannot end its parameter
// early. "a&b" becomes "a%26b".
CString CWebAccess::EncodeQueryValue(const CString& value)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : TextConv::ToUtf8(value.str())) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return CString(TextConv::FromUtf8(out).c_str());
}

void CWebAccess::SplitAddress(const CString& address, CString& server, CString& object)
{
    CString rest = address;
    // "http://" and "https://" addresses are meant: the scheme goes.
    if (rest.Left(8) == u"https://") rest = rest.Mid(8);
    else if (rest.Find(u"http") >= 0) rest = rest.Mid(7);
    const int slash = rest.Find(u'/');
    if (slash < 0) {
        server = rest;
        object.Empty();
    } else {
        server = rest.Left(slash);
        object = rest.Mid(slash + 1);
    }
}

int CWebAccess::Get(LPCTSTR lpszAddress, CString& text) { return Request(lpszAddress, nullptr, 0, false, text); }

int CWebAccess::Post(LPCTSTR lpszAddress, const void* pBody, DWORD dwLength, CString& text)
{
    return Request(lpszAddress, pBody, dwLength, true, text);
}

int CWebAccess::Post(LPCTSTR lpszAddress, const CString& body, CString& text)
{
    // The length passed on is counted in converted bytes, not characters. bytes must live until
    // Request returns, because libcurl reads the body from it without copying.
    const std::string bytes = TextConv::Encode(body.GetString(), static_cast<size_t>(body.GetLength()), CP_ACP);
    return Request(lpszAddress, bytes.data(), static_cast<DWORD>(bytes.size()), true, text);
}

// Returns 1 for status 200, the status itself for other answers, and a negative or WEB_ERROR_BASE
// value for failures. text changes only on status 200 or when a WEB_ERROR_BASE value is returned.
int CWebAccess::Request(LPCTSTR lpszAddress, const void* pBody, DWORD dwLength, bool form, CString& text)
{
    CString server, object;
    SplitAddress(CString(lpszAddress ? lpszAddress : u""), server, object);
    if (server.IsEmpty()) return WEB_CONNECT_FAILED;
    const std::string host = TextConv::ToUtf8(server.str());
    // The server part is a host and perhaps a port, nothing that changes whom we talk to.
    if (host.find_first_of("@/\\?# \t") != std::string::npos) return WEB_CONNECT_FAILED;
    const std::string scheme = CString(lpszAddress ? lpszAddress : u"").Left(8) == u"https://" ? "https://" : "http://";
    const std::string url = scheme + host + "/" + Escape(TextConv::ToUtf8(object.str()));

    CURL* curl = curl_easy_init();
    if (!curl) return WEB_CONNECT_FAILED;
    CommonOptions(curl);
    // A page is small: the whole exchange gets two minutes.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, pBody ? static_cast<const char*>(pBody) : "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pBody ? dwLength : 0));
    curl_slist* headers = nullptr;
    // A header name with nothing after the colon removes that header; otherwise libcurl would
    // label the POST of Get as a form.
    headers = curl_slist_append(headers, form ? "Content-Type: application/x-www-form-urlencoded" : "Content-Type:");
    // Removes "Expect: 100-continue", which libcurl may add to larger bodies and then wait for the
    // server's consent.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    PageSink sink;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectPage);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

    const CURLcode rc = curl_easy_perform(curl);
    const long status = StatusOf(curl);
    long connects = 0;
    // Counts the connections this transfer opened. The handle is new and has none to reuse, so 0
    // means that no server was reached.
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
    const bool connected = connects > 0;
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    if (rc != CURLE_OK) {
        // Not connected, or the request could not be sent: -20; connected but no status: -21.
        if (!connected || rc == CURLE_SEND_ERROR) return WEB_CONNECT_FAILED;
        if (status == 0) return WEB_NO_STATUS;
        text = sink.tooLarge ? CString(u"The answer is too large.") : ErrorText(rc, error);
        // A timeout, CURLE_OPERATION_TIMEDOUT or 28, gives 12028 once a status had arrived; before
        // that the checks above return first.
        return WEB_ERROR_BASE + static_cast<int>(rc);
    }
    if (status == 0) return WEB_NO_STATUS;
    if (status != 200) return static_cast<int>(status);
    text = Latin1(sink.body);
    return 1;
}

int CWebAccess::GetWebFile(LPCTSTR lpszAddress, LPCTSTR lpszFolder, HWND hPumpWnd, LPFNDOWNLOADPROGRESS pfnProgress,
                           void* pContext, CString* pLocalPath)
{
    if (pLocalPath) pLocalPath->Empty();
    m_strFailure = u"not an http or https address";
    const std::string address = TextConv::ToUtf8(lpszAddress ? lpszAddress : u"");
    std::string folder = TextConv::ToUtf8(lpszFolder ? lpszFolder : u"");
    if (address.empty() || folder.empty()) return 0;

    // The address as the URL parser escapes it (a blank becomes "%20"); only http is fetched.
    CURLU* parsed = curl_url();
    char* path = nullptr;
    char* scheme = nullptr;
    std::string escaped;
    // The chain stops at the first failure, leaving later pointers null, which the free calls
    // below accept. Path and URL are copied into strings before libcurl's memory is released.
    bool ok = parsed && curl_url_set(parsed, CURLUPART_URL, address.c_str(), CURLU_URLENCODE) == CURLUE_OK &&
              curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
              (std::string(scheme) == "http" || std::string(scheme) == "https") &&
              curl_url_get(parsed, CURLUPART_PATH, &path, 0) == CURLUE_OK;
    if (ok) escaped = path;
    char* full = nullptr;
    std::string url;
    if (ok && curl_url_get(parsed, CURLUPART_URL, &full, 0) == CURLUE_OK) url = full;
    curl_free(full);
    curl_free(path);
    curl_free(scheme);
    curl_url_cleanup(parsed);
    if (!ok || url.empty()) return 0;

    // The local name is the last part of the escaped path, as it stands.
    const std::string name = escaped.substr(escaped.rfind('/') + 1);
    // An address ending in a slash names no file, and "." or ".." would mean a folder.
    if (name.empty() || name == "." || name == "..") return 0;
    if (folder.back() != '/') folder += '/';

    CURL* curl = curl_easy_init();
    if (!curl) return 0;
    CommonOptions(curl);
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBlockSize);
    // Always from the server, never from a cache on the way.
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept: */*");
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    FileSink sink;
    // WriteFileBlock needs the handle to ask for the status and the announced length.
    sink.curl = curl;
    sink.path = folder + name;
    sink.pump = hPumpWnd;
    sink.progress = pfnProgress;
    sink.context = pContext;
    sink.limit = m_ullDownloadLimit;
    // A length beyond the limit is refused before anything is written.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_ullDownloadLimit));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteFileBlock);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    const CURLcode rc = curl_easy_perform(curl);
    const long status = StatusOf(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    // Another status whose body was cut at its bound is still that status.
    bool complete = (rc == CURLE_OK || (sink.droppedCut && status != 200)) && !sink.failed;
    if (complete && status == 200) {
        // An empty answer still makes an (empty) file.
        if (sink.fd < 0 && !sink.Open()) complete = false;
        // Fewer bytes than announced is a broken download, not a file.
        if (sink.total > 0 && sink.received != sink.total) complete = false;
    }
    // close can report a write error that was held back, so its result counts. fd keeps its number
    // afterwards and serves below as the mark that this call created the file.
    if (sink.fd >= 0 && ::close(sink.fd) != 0) complete = false;
    if (hPumpWnd) PumpWaitingMessage(hPumpWnd);
    if (!complete) {
        if (sink.fd >= 0) ::unlink(sink.path.c_str());
        // The sink's own reasons come before libcurl's, because a refusal in WriteFileBlock
        // reaches rc only as a general write error.
        if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            m_strFailure = CString(
                TextConv::FromUtf8("longer than the " +
                                   std::to_string(sink.total > 0 && sink.total < sink.limit ? sink.total : sink.limit) +
                                   " bytes taken")
                    .c_str());
        else if (sink.error != 0)
            m_strFailure = CString(TextConv::FromUtf8(sink.path + ": " + std::strerror(sink.error)).c_str());
        else if (rc != CURLE_OK) m_strFailure = ErrorText(rc, error);
        else
            m_strFailure = CString(TextConv::FromUtf8("cut after " + std::to_string(sink.received) + " of " +
                                                      std::to_string(sink.total) + " bytes")
                                       .c_str());
        return 0;
    }
    if (status != 200)
        m_strFailure = CString(TextConv::FromUtf8("the server answered " + std::to_string(status)).c_str());
    else m_strFailure.Empty();
    // The path is given only for status 200; after a 404, for example, it stays empty, 404 is
    // returned and m_strFailure names the status.
    if (pLocalPath && status == 200) *pLocalPath = CString(TextConv::FromUtf8(sink.path).c_str());
    return static_cast<int>(status);
}
