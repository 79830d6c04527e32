/*
 * Runs blocking HTTP requests over libcurl and turns each outcome into one result number. Get,
 * Post and GetWebFile check the address, fill an Exchange on their own stack and hand it to
 * Perform, which makes and frees one curl handle per call. The curl callbacks get a pointer to
 * that Exchange and leave the reply, the byte count and the reason for a stop in it. Perform then
 * maps these to 1, an HTTP status or a negative error, and the caller makes a text or a finished
 * file of it. The object itself holds only settings, which the requests read and do not change.
 */
#include "WebAccess.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <unistd.h>

#include "Convert.h"
#include "CoreTools.h"
#include "Trace.h"

namespace {
// The first caller runs the global start-up while others wait in call_once. Its outcome is kept,
// so a failed start is not tried again and every later request fails too.
bool InitCurlOnce()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

// The host of an address, for traces: never the path, the query or credentials.
std::string HostOf(const std::string& url)
{
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    // The search begins behind the scheme, or its own slashes would end the host. With
    // "u@box:80/a" start is 0, the cut at the slash leaves "u@box:80", and the part behind the @
    // is "box:80".
    size_t end = url.find_first_of("/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = host.rfind('@');
    return at == std::string::npos ? host : host.substr(at + 1);
}

CString DecodeBody(const std::string& body)
{
    return CString(TextConv::Decode(body.data(), body.size(), CP_UTF8).c_str());
}
}  // namespace

// State of one request. It must outlive Perform, because curl's callbacks work on it through a raw
// pointer.
struct CWebAccess::Exchange {
    std::string url;
    bool post = false;
    std::string body;
    // reply into memory, or into a file
    std::string reply;
    // Null sends the reply to memory. GetWebFile opens and closes the file; Perform only writes to
    // it.
    FILE* file = nullptr;
    size_t received = 0;
    // A callback can only tell curl to stop, not why. These two flags keep the reason for Perform.
    bool tooLarge = false;
    bool fileError = false;
    long status = 0;
    CString error;
    // Only tested for null, as the switch for serving messages during the transfer.
    HWND pumpWindow = nullptr;
    WEBACCESS_PROGRESS progress = nullptr;
    void* context = nullptr;
    // Starts at -1 so that 0 percent counts as a change and is reported.
    int lastPercent = -1;
};

CWebAccess::CWebAccess(LPCTSTR agent, DWORD, DWORD, LPCTSTR proxy, LPCTSTR, DWORD, DWORD connectTimeout)
    : m_strAgent(agent ? agent : u""), m_strProxy(proxy ? proxy : u""), m_connectTimeout(connectTimeout)
{
}

// Looks at the start of a lowered copy only. Leading blanks are accepted, so callers must trim the
// address before curl gets it.
BOOL CWebAccess::IsWebAddress(LPCTSTR address)
{
    if (!address) return FALSE;
    CString a(address);
    a.TrimLeft();
    a.MakeLower();
    return a.Find(u"http://") == 0 || a.Find(u"https://") == 0 ? TRUE : FALSE;
}

// Needs x.url, plus the body or file fields where they apply. x.error is filled only with a
// negative result; with an HTTP status the reply is what the caller has to look at.
int CWebAccess::Perform(Exchange& x)
{
    if (!InitCurlOnce()) {
        x.error = u"the HTTP library cannot be started";
        return WEB_ERROR_CONNECT;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        x.error = u"the HTTP library cannot be started";
        return WEB_ERROR_CONNECT;
    }
    // Curl writes here during the transfer. The zeroed start shows later whether it left a
    // message.
    char errorText[CURL_ERROR_SIZE] = {};
    // The plus sign turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs.
    auto write = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* ex = static_cast<Exchange*>(user);
        const size_t n = size * count;
        // Tested before storing, so no byte over the limit is kept. With 8388600 of 8388608 bytes
        // received, a block of 8 still passes and one of 9 ends the transfer.
        if (ex->received + n > MAX_REPLY_SIZE) {
            ex->tooLarge = true;
            // Any count other than n makes curl stop with CURLE_WRITE_ERROR.
            return 0;
        }
        ex->received += n;
        if (ex->file) {
            if (std::fwrite(data, 1, n, ex->file) != n) {
                ex->fileError = true;
                return 0;
            }
        } else {
            ex->reply.append(data, n);
        }
        return n;
    };
    auto progress = +[](void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) -> int {
        auto* ex = static_cast<Exchange*>(user);
        // While the total is unknown no progress is reported, which also avoids a division by
        // zero.
        if (ex->progress && total > 0) {
            // Fractions are cut off: 2047 of 2048 bytes give 99, so 100 appears only when
            // everything has arrived.
            const int percent = static_cast<int>(static_cast<double>(now) * 100.0 / static_cast<double>(total));
            if (percent != ex->lastPercent) {
                ex->lastPercent = percent;
                ex->progress(static_cast<WORD>(percent), static_cast<DWORD>(total), static_cast<DWORD>(now),
                             ex->context);
            }
        }
        // Served on every call, also without a progress function. Message handlers can therefore
        // run before the download call has returned.
        if (ex->pumpWindow) CCoreTools::UpdateGUI(0, 0, FALSE);
        // Any other value would make curl abort the transfer.
        return 0;
    };
    curl_easy_setopt(curl, CURLOPT_URL, x.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(MAX_REDIRECTS));
    // Refuses a reply whose announced length is too large. The write callback covers replies that
    // announce none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_REPLY_SIZE));
    // Zero would mean no limit to curl; SetTotalTimeout turns it into 1.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_totalTimeout));
    if (m_connectTimeout) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeout));
    // Keeps curl from using signals for its time-outs, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
    // Without this curl does not call the progress function at all.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
    const std::string agent = m_strAgent.IsEmpty() ? std::string("QanvisNG") : TextConv::ToUtf8(m_strAgent.GetString());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    std::string proxy;
    if (!m_strProxy.IsEmpty()) {
        proxy = TextConv::ToUtf8(m_strProxy.GetString());
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    }
    curl_slist* headers = nullptr;
    if (x.post) {
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // Curl keeps this pointer and does not copy the body. The size is given separately, so
        // zero bytes in the body are sent as well.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, x.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.body.size()));
    }
    const CURLcode rc = curl_easy_perform(curl);
    // The status has to be read before the cleanup frees the handle. The header list is freed
    // last, since the handle refers to it.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &x.status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    int result = RESULT_OK;
    switch (rc) {
    case CURLE_OK:
        // 200 becomes 1, while 404 or 204 is passed on as it is. A finished transfer without any
        // status counts as an error.
        result = x.status == 200 ? RESULT_OK : (x.status > 0 ? static_cast<int>(x.status) : WEB_ERROR_STATUS);
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS: result = WEB_ERROR_ADDRESS; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: result = WEB_ERROR_CONNECT; break;
    case CURLE_OPERATION_TIMEDOUT: result = WEB_ERROR_TIMEOUT; break;
    case CURLE_FILESIZE_EXCEEDED: result = WEB_ERROR_TOO_LARGE; break;
    case CURLE_WRITE_ERROR:
        result = x.tooLarge ? WEB_ERROR_TOO_LARGE : x.fileError ? WEB_ERROR_FILE : WEB_ERROR_STATUS;
        break;
    default: result = WEB_ERROR_STATUS; break;
    }
    if (result < 0) {
        // Curl does not fill the buffer for every error; the general text for the code then stands
        // in.
        x.error = CString(
            TextConv::FromUtf8(*errorText ? std::string(errorText) : std::string(curl_easy_strerror(rc))).c_str());
        if (result == WEB_ERROR_TOO_LARGE) x.error = u"the reply is too large";
        CTRACE(CTRACE_LEVEL_FAILURE, u"CWebAccess: request to %s failed (%d): %s...",
               CString(TextConv::FromUtf8(HostOf(x.url)).c_str()).GetString(), result, x.error.GetString());
    }
    return result;
}

int CWebAccess::Get(LPCTSTR address, CString& text)
{
    Exchange x;
    if (!IsWebAddress(address)) {
        text = u"not an http or https address";
        return WEB_ERROR_ADDRESS;
    }
    x.url = TextConv::ToUtf8(CString(address).Trim().GetString());
    const int result = Perform(x);
    // A status such as 404 also delivers its decoded body, so the text alone does not tell success
    // from failure.
    if (result == RESULT_OK) text = DecodeBody(x.reply);
    else if (result < 0) text = x.error;
    else text = DecodeBody(x.reply);
    return result;
}

int CWebAccess::Post(LPCTSTR address, const void* body, DWORD length, CString& text)
{
    Exchange x;
    if (!IsWebAddress(address)) {
        text = u"not an http or https address";
        return WEB_ERROR_ADDRESS;
    }
    x.url = TextConv::ToUtf8(CString(address).Trim().GetString());
    x.post = true;
    // Without a body the request is still a POST, with length 0.
    if (body && length) x.body.assign(static_cast<const char*>(body), length);
    const int result = Perform(x);
    text = result < 0 ? x.error : DecodeBody(x.reply);
    return result;
}

int CWebAccess::Post(LPCTSTR address, LPCTSTR body, CString& text)
{
    const std::string bytes = body ? TextConv::ToUtf8(body) : std::string();
    return Post(address, bytes.data(), static_cast<DWORD>(bytes.size()), text);
}

int CWebAccess::GetWebFile(LPCTSTR address, LPCTSTR folder, HWND pumpWindow, WEBACCESS_PROGRESS progress, void* context)
{
    // A missing folder gives the address error as well.
    if (!IsWebAddress(address) || !folder || !*folder) return WEB_ERROR_ADDRESS;
    Exchange x;
    x.url = TextConv::ToUtf8(CString(address).Trim().GetString());
    // The file name: the last segment of the path, as it stands in the address.
    std::string path = x.url.substr(x.url.find("://") + 3);
    // Query and fragment go first because they may hold slashes: "box/f/list.xml?x=a/b" must give
    // "list.xml", not "b".
    const size_t cut = path.find_first_of("?#");
    if (cut != std::string::npos) path.resize(cut);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    // A bare host or a path ending in a slash leaves no name, and the dot names stand for
    // directories.
    if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CWebAccess::GetWebFile: the address names no file...");
        return WEB_ERROR_ADDRESS;
    }
    std::string dir = TextConv::ToUtf8(folder);
    for (char& c : dir)
        if (c == '\\') c = '/';
    if (dir.back() != '/') dir += '/';
    const std::string target = dir + name;
    // Placed in the target folder so that the rename stays within one file system. mkstemp needs
    // the six X at the end and overwrites them in this buffer.
    std::string temp = dir + "." + name + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CWebAccess::GetWebFile: cannot write into %s...", dir.c_str());
        return WEB_ERROR_FILE;
    }
    x.file = fdopen(fd, "wb");
    if (!x.file) {
        // The stream takes over the descriptor only when fdopen succeeds; here it must be closed
        // by hand.
        close(fd);
        unlink(temp.c_str());
        return WEB_ERROR_FILE;
    }
    x.pumpWindow = pumpWindow;
    x.progress = progress;
    x.context = context;
    int result = Perform(x);
    // Closing writes out what is still buffered, so a full disk may show only here. It must come
    // before the rename, and an earlier error is kept.
    if (std::fclose(x.file) != 0 && result == RESULT_OK) result = WEB_ERROR_FILE;
    x.file = nullptr;
    if (result == RESULT_OK && std::rename(temp.c_str(), target.c_str()) != 0) result = WEB_ERROR_FILE;
    // Covers HTTP statuses too: after a 404 the error page is deleted and 404 returned.
    if (result != RESULT_OK) {
        unlink(temp.c_str());
        return result;
    }
    if (pumpWindow) CCoreTools::UpdateGUI(0, 0, FALSE);
    // Success is 200 here, not the 1 that Get and Post return.
    return 200;
}
