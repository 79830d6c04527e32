#include "Trace.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pwd.h>

#include "Convert.h"

namespace {

std::atomic<DWORD> g_levelMask{0};

// Everything below is guarded by g_sinkLock.
std::mutex g_sinkLock;
FILE* g_logFile = nullptr;
std::string g_logPath;
int g_toStderr = -1;  // -1: not read from the environment yet

bool StderrEnabled()
{
    if (g_toStderr < 0) {
        const char* v = getenv("QANVIS_TRACE_STDERR");
        g_toStderr = (v && *v) ? 1 : 0;
    }
    return g_toStderr == 1;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const std::string& s, size_t pos, const char* word)
{
    for (size_t i = 0; word[i]; ++i)
        if (pos + i >= s.size() || Lower(s[pos + i]) != word[i]) return false;
    return true;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || IsLineEnd(c); }

// Exactly the names that carry credentials, also as the last part of a longer name
// ("proxy_password", "X-Auth-Token", "user.pin"); "mapping" or "typing" are not among them.
bool IsSecretName(const std::string& name)
{
    static const char* const kWords[] = {"password", "passwd", "passphrase", "pwd", "pass", "pin", "pincode",
                                         "pin_code", "pin-code", "secret", "token", "apikey", "api_key", "api-key"};
    std::string n;
    for (char c : name) n.push_back(Lower(c));
    auto isWord = [](const std::string& w) {
        for (const char* k : kWords)
            if (w == k) return true;
        return false;
    };
    if (isWord(n)) return true;
    const size_t sep = n.find_last_of("_-.");
    if (sep != std::string::npos && sep + 1 < n.size() && isWord(n.substr(sep + 1))) return true;
    // "ProxyPassword", "newpasswd": these words never end a name that is not a password
    for (const char* w : {"password", "passwd", "passphrase"}) {
        const size_t k = strlen(w);
        if (n.size() > k && n.compare(n.size() - k, k, w) == 0) return true;
    }
    return false;
}

const char kMask[] = "***";

// Header values: everything after "Authorization:" (also "Proxy-Authorization:") up to the line end,
// keeping the scheme word so the line still says what kind of credential it was.
void MaskAuthorizationHeaders(std::string& s)
{
    static const char kWord[] = "authorization:";
    size_t pos = 0;
    while (pos < s.size()) {
        size_t hit = std::string::npos;
        for (size_t i = pos; i + sizeof(kWord) - 1 <= s.size(); ++i)
            if (StartsWithNoCase(s, i, kWord)) {
                hit = i;
                break;
            }
        if (hit == std::string::npos) return;
        size_t v = hit + sizeof(kWord) - 1;
        while (v < s.size() && (s[v] == ' ' || s[v] == '\t')) ++v;
        size_t end = v;
        while (end < s.size() && !IsLineEnd(s[end])) ++end;
        // keep a scheme word ("Basic", "Bearer", ...) when a credential follows it
        size_t w = v;
        while (w < end && s[w] != ' ' && s[w] != '\t') ++w;
        if (w < end) {
            v = w;
            while (v < end && (s[v] == ' ' || s[v] == '\t')) ++v;
        }
        if (v < end) {
            s.replace(v, end - v, kMask);
            end = v + sizeof(kMask) - 1;
        }
        pos = end;
    }
}

// End of a quoted value that starts at q (the opening quote); the closing quote is included.
size_t QuotedEnd(const std::string& s, size_t q)
{
    const char quote = s[q];
    size_t e = q + 1;
    while (e < s.size() && s[e] != quote && !IsLineEnd(s[e])) e += s[e] == '\\' && e + 1 < s.size() ? 2 : 1;
    return e < s.size() && s[e] == quote ? e + 1 : e;
}

// Replaces [v, end) with the mask; returns where scanning goes on.
size_t MaskRange(std::string& s, size_t v, size_t end)
{
    if (end <= v) return end;
    s.replace(v, end - v, kMask);
    return v + sizeof(kMask) - 1;
}

// Values of credential names in the forms they take in requests, replies and messages:
//   name=value and name="value" (query, form, XML attribute): the value, quotes included;
//   "name": "value" or "name": 1234 (JSON): the text inside the quotes, or the bare value;
//   <name>value</name> (XML): the element's text;
//   Name: value (a header, at the start of a line or after white space): the rest of the line.
void MaskSecretValues(std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        if (!IsNameChar(s[i])) {
            ++i;
            continue;
        }
        const size_t n = i;
        size_t e = i;
        while (e < s.size() && IsNameChar(s[e])) ++e;
        i = e;
        if (e >= s.size() || !IsSecretName(s.substr(n, e - n))) continue;
        const char before = n > 0 ? s[n - 1] : '\n';
        if (s[e] == '=') {
            const size_t v = e + 1;
            size_t end = v;
            if (end < s.size() && (s[end] == '"' || s[end] == '\'')) {
                end = QuotedEnd(s, end);
            } else {
                while (end < s.size() && s[end] != '&' && s[end] != '#' && s[end] != '<' && s[end] != '>' && !IsSpace(s[end]))
                    ++end;
            }
            i = MaskRange(s, v, end);
        } else if ((before == '"' || before == '\'') && s[e] == before) {
            size_t c = e + 1;
            while (c < s.size() && (s[c] == ' ' || s[c] == '\t')) ++c;
            if (c >= s.size() || s[c] != ':') continue;
            size_t v = c + 1;
            while (v < s.size() && (s[v] == ' ' || s[v] == '\t')) ++v;
            if (v < s.size() && (s[v] == '"' || s[v] == '\'')) {
                const size_t end = QuotedEnd(s, v);
                const size_t inner = end > v + 1 && s[end - 1] == s[v] ? end - 1 : end;
                i = MaskRange(s, v + 1, inner);
            } else {
                size_t end = v;
                while (end < s.size() && s[end] != ',' && s[end] != '}' && s[end] != ']' && !IsSpace(s[end])) ++end;
                i = MaskRange(s, v, end);
            }
        } else if (before == '<') {
            size_t gt = e;  // attributes may come between the name and '>'
            while (gt < s.size() && s[gt] != '>' && s[gt] != '<' && !IsLineEnd(s[gt])) ++gt;
            if (gt >= s.size() || s[gt] != '>' || s[gt - 1] == '/') continue;
            size_t end = gt + 1;
            while (end < s.size() && s[end] != '<') ++end;
            i = MaskRange(s, gt + 1, end);
        } else if (s[e] == ':' && (e + 1 >= s.size() || s[e + 1] != ':') && IsSpace(before)) {
            size_t v = e + 1;
            while (v < s.size() && (s[v] == ' ' || s[v] == '\t')) ++v;
            size_t end = v;
            while (end < s.size() && !IsLineEnd(s[end])) ++end;
            i = MaskRange(s, v, end);
        }
    }
}

// scheme://user:password@host: the password runs from the colon after the user name to the next '@'.
void MaskUrlPasswords(std::string& s)
{
    auto stop = [](char c) { return c == ' ' || c == '\t' || c == '"' || IsLineEnd(c); };
    size_t pos = 0;
    while ((pos = s.find("://", pos)) != std::string::npos) {
        size_t u = pos + 3;
        while (u < s.size() && s[u] != ':' && s[u] != '/' && s[u] != '?' && s[u] != '#' && s[u] != '@' && !stop(s[u])) ++u;
        pos += 3;
        if (u >= s.size() || s[u] != ':') continue;
        size_t at = u + 1;
        while (at < s.size() && s[at] != '@' && !stop(s[at])) ++at;
        if (at < s.size() && s[at] == '@' && at > u + 1) {
            s.replace(u + 1, at - u - 1, kMask);
            pos = u + sizeof(kMask) + 1;
        }
    }
}

std::string HomeFolder()
{
    const char* home = getenv("HOME");
    if (home && *home) return home;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir ? pw->pw_dir : "";
    return "";
}

bool MakeDirs(const std::string& path)
{
    if (path.empty()) return false;
    std::string cur;
    size_t i = 0;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string::npos) slash = path.size();
        cur = path.substr(0, slash);
        if (!cur.empty() && mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
        i = slash + 1;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Prefix()
{
    timeval tv {};
    gettimeofday(&tv, nullptr);
    tm t {};
    localtime_r(&tv.tv_sec, &t);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%d] ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000), static_cast<int>(gettid()));
    return buf;
}

// One record: every line of the (masked) text gets the time stamp, thread and tag. Leading and
// trailing line breaks are dropped.
void Sink(const std::string& tag, const std::string& rawText)
{
    std::string text = KernwerkMaskSecrets(rawText);
    size_t b = 0, e = text.size();
    while (b < e && IsLineEnd(text[b])) ++b;
    while (e > b && IsLineEnd(text[e - 1])) --e;
    const std::string head = Prefix() + tag;
    std::string out;
    for (size_t i = b;;) {
        size_t nl = i;
        while (nl < e && !IsLineEnd(text[nl])) ++nl;
        out += head;
        out.append(text, i, nl - i);
        out += '\n';
        if (nl >= e) break;
        if (text[nl] == '\r' && nl + 1 < e && text[nl + 1] == '\n') ++nl;
        i = nl + 1;
    }

    std::lock_guard<std::mutex> lock(g_sinkLock);
    if (g_logFile) {
        fputs(out.c_str(), g_logFile);
        fflush(g_logFile);
    }
    if (StderrEnabled()) fputs(out.c_str(), stderr);
}

}  // namespace

std::string KernwerkMaskSecrets(const std::string& text)
{
    std::string s = text;
    MaskAuthorizationHeaders(s);
    MaskSecretValues(s);
    MaskUrlPasswords(s);
    return s;
}

std::string KernwerkGetStateFolder()
{
    std::string base;
    const char* xdg = getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/') base = xdg;  // relative values are to be ignored
    else base = HomeFolder() + "/.local/state";
    std::string folder = base + "/QanvisNG HD/";
    MakeDirs(folder.substr(0, folder.size() - 1));
    return folder;
}

BOOL KernwerkOpenLogFile(LPCTSTR logFileName)
{
    if (!logFileName || !*logFileName) return FALSE;
    std::string name = TextConv::ToUtf8(logFileName);
    if (name.find('/') != std::string::npos || name == "." || name == "..") return FALSE;
    std::string path = KernwerkGetStateFolder() + name;
    FILE* f = fopen(path.c_str(), "a");
    std::lock_guard<std::mutex> lock(g_sinkLock);
    g_toStderr = -1;  // read the environment again
    if (!f) return FALSE;
    if (g_logFile) fclose(g_logFile);
    g_logFile = f;
    g_logPath = path;
    return TRUE;
}

BOOL KernwerkInitTrace(DWORD levelMask, LPCTSTR logFileName)
{
    g_levelMask.store(levelMask, std::memory_order_relaxed);
    if (!logFileName || !*logFileName) {
        std::lock_guard<std::mutex> lock(g_sinkLock);
        g_toStderr = -1;
        return g_logFile != nullptr;
    }
    return KernwerkOpenLogFile(logFileName);
}

void KernwerkCloseTrace()
{
    std::lock_guard<std::mutex> lock(g_sinkLock);
    if (g_logFile) fclose(g_logFile);
    g_logFile = nullptr;
    g_logPath.clear();
}

void KernwerkSetTraceLevel(DWORD levelMask) { g_levelMask.store(levelMask, std::memory_order_relaxed); }

DWORD KernwerkGetTraceLevel() { return g_levelMask.load(std::memory_order_relaxed); }

std::string KernwerkGetLogFilePath()
{
    std::lock_guard<std::mutex> lock(g_sinkLock);
    return g_logPath;
}

bool KernwerkTraceEnabled(DWORD level) { return (g_levelMask.load(std::memory_order_relaxed) & level) != 0; }

namespace KernwerkTrace {

static std::string LevelTag(DWORD level)
{
    char buf[16];
    snprintf(buf, sizeof buf, "T%02u ", static_cast<unsigned>(level & 0xFF));
    return buf;
}

void Write(DWORD level, const char16_t* fmt, const FormatArg* args, size_t count)
{
    std::u16string text;
    FormatEngine::Append(text, fmt, args, count);
    Sink(LevelTag(level), TextConv::ToUtf8(text));
}

void Write(DWORD level, const char* fmt, const FormatArg* args, size_t count)
{
    std::string text;
    FormatEngine::Append(text, fmt, args, count);
    Sink(LevelTag(level), text);
}

void Log(int logLevel, const std::string& source, int line, const char16_t* fmt, const FormatArg* args, size_t count)
{
    std::u16string text;
    FormatEngine::Append(text, fmt, args, count);
    char buf[32];
    snprintf(buf, sizeof buf, "LOG%d ", logLevel);
    std::string tag = buf + source;
    snprintf(buf, sizeof buf, "(%d): ", line);
    tag += buf;
    Sink(tag, TextConv::ToUtf8(text));
}

std::string SourceName(const char16_t* source) { return source ? TextConv::ToUtf8(source) : std::string(); }

}  // namespace KernwerkTrace
