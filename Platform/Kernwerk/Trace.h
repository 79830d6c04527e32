// Tracing and the log file.
//
// CTRACE([level,] format, args...) writes one trace line when the level's bit is in the mask set at
// start; the form without a level counts as a failure (bit 1). Narrow and wide formats follow the
// Windows printf rules of FormatEngine ("%s" is UTF-16 in a wide format; CString arguments are
// recognised in either). CLOG(logLevel, sourceFile, line, format, args...) always writes a log line.
// Lines go to the log file (and to stderr when QANVIS_TRACE_STDERR is set). Before anything is
// written, credentials are masked: Authorization/Proxy-Authorization header values, the values of
// credential names (password, PIN, secret, token, ...) as query or form parameters, JSON members,
// XML elements and attributes and header lines, and the password of user:password@ in URLs.
#pragma once

#include <string>
#include <type_traits>

#include "Format.h"
#include "WinTypes.h"

// Level bits of CTRACE.
#define CTRACE_LEVEL_FAILURE 0x01
#define CTRACE_LEVEL_PROGRESS 0x02
#define CTRACE_LEVEL_STATISTICS 0x04
#define CTRACE_LEVEL_WARNING 0x08
#define CTRACE_LEVEL_DUMP 0x10
#define CTRACE_LEVEL_ALL 0x1F

// Log levels of CLOG.
#define CLOG_LEVEL_INFO 0
#define CLOG_LEVEL_ERROR 2

// Sets the level mask and opens the log file `logFileName` (a plain file name) in the state folder,
// $XDG_STATE_HOME/QanvisNG HD/ (default ~/.local/state/QanvisNG HD/), creating the folder. A null or
// empty name keeps the current file. FALSE when the file cannot be opened (tracing then goes to
// stderr only, if enabled).
AFX_EXT_CLASS BOOL KernwerkInitTrace(DWORD levelMask, LPCTSTR logFileName);
// Opens (or switches to) the log file; the mask stays.
AFX_EXT_CLASS BOOL KernwerkOpenLogFile(LPCTSTR logFileName);
// Closes the log file; later lines go to stderr only (when enabled).
AFX_EXT_CLASS void KernwerkCloseTrace();
AFX_EXT_CLASS void KernwerkSetTraceLevel(DWORD levelMask);
AFX_EXT_CLASS DWORD KernwerkGetTraceLevel();
// Full path of the open log file, empty when none is open.
AFX_EXT_CLASS std::string KernwerkGetLogFilePath();
// The folder the log file lives in (created on demand), with a trailing slash.
AFX_EXT_CLASS std::string KernwerkGetStateFolder();
// Whether a trace of this level would be written (any bit of it in the mask).
AFX_EXT_CLASS bool KernwerkTraceEnabled(DWORD level);
// The masking the sink applies to every line (exposed for tests).
AFX_EXT_CLASS std::string KernwerkMaskSecrets(const std::string& text);

#define CTRACE_SET_LEVEL(mask) KernwerkSetTraceLevel(static_cast<DWORD>(mask))

namespace KernwerkTrace {
AFX_EXT_CLASS void Write(DWORD level, const char16_t* fmt, const FormatArg* args, size_t count);
AFX_EXT_CLASS void Write(DWORD level, const char* fmt, const FormatArg* args, size_t count);
AFX_EXT_CLASS void Log(int logLevel, const std::string& source, int line, const char16_t* fmt, const FormatArg* args,
                       size_t count);
AFX_EXT_CLASS std::string SourceName(const char16_t* source);

template <typename L>
inline constexpr bool IsLevel = std::is_integral_v<L> || std::is_enum_v<L>;

template <typename Ch, typename... Args> inline void Emit(DWORD level, const Ch* fmt, const Args&... args)
{
    if (!KernwerkTraceEnabled(level)) return;  // masked out: no formatting at all
    if constexpr (sizeof...(Args) == 0) {
        Write(level, fmt, nullptr, 0);
    } else {
        const FormatArg a[] = {FormatArg(args)...};
        Write(level, fmt, a, sizeof...(Args));
    }
}
}  // namespace KernwerkTrace

template <typename L, typename... Args>
    requires KernwerkTrace::IsLevel<L>
inline void CTRACE(L level, const char16_t* fmt, const Args&... args)
{
    KernwerkTrace::Emit(static_cast<DWORD>(level), fmt, args...);
}

template <typename L, typename... Args>
    requires KernwerkTrace::IsLevel<L>
inline void CTRACE(L level, const char* fmt, const Args&... args)
{
    KernwerkTrace::Emit(static_cast<DWORD>(level), fmt, args...);
}

// The form without a level: failures.
template <typename... Args> inline void CTRACE(const char16_t* fmt, const Args&... args)
{
    KernwerkTrace::Emit(CTRACE_LEVEL_FAILURE, fmt, args...);
}

template <typename... Args> inline void CTRACE(const char* fmt, const Args&... args)
{
    KernwerkTrace::Emit(CTRACE_LEVEL_FAILURE, fmt, args...);
}

// CLOG(logLevel, source file, line, wide format, args...): the source file may be narrow (__FILE__)
// or wide text.
template <typename... Args>
inline void CLOG(int logLevel, const char* source, int line, const char16_t* fmt, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        KernwerkTrace::Log(logLevel, source ? source : "", line, fmt, nullptr, 0);
    } else {
        const FormatArg a[] = {FormatArg(args)...};
        KernwerkTrace::Log(logLevel, source ? source : "", line, fmt, a, sizeof...(Args));
    }
}

template <typename... Args>
inline void CLOG(int logLevel, const char16_t* source, int line, const char16_t* fmt, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        KernwerkTrace::Log(logLevel, KernwerkTrace::SourceName(source), line, fmt, nullptr, 0);
    } else {
        const FormatArg a[] = {FormatArg(args)...};
        KernwerkTrace::Log(logLevel, KernwerkTrace::SourceName(source), line, fmt, a, sizeof...(Args));
    }
}
