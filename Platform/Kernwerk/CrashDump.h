// Crash handling at module start. Each module passes ExceptionTranslator and
// HandleNativeExceptions to the two installers below and then calls EnableDump(TRUE). Here a fatal
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes the signal and a backtrace to the log
// file (and to stderr) and the process then ends with that signal as before.
#pragma once

#include "WinTypes.h"

// What the handler hands to the unhandled-exception filter.
struct EXCEPTION_POINTERS {
    int signal;            // the fatal signal
    const void* address;  // the faulting address, when the signal has one
};
typedef EXCEPTION_POINTERS* PEXCEPTION_POINTERS;

#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_EXECUTE_HANDLER 1

typedef void (*_se_translator_function)(unsigned int code, EXCEPTION_POINTERS* info);
typedef LONG (*LPTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS* info);

// Kept for the modules' start code: signals are never turned into C++ exceptions here (unwinding
// out of a signal handler is not safe), so the translator is only remembered.
AFX_EXT_CLASS _se_translator_function _set_se_translator(_se_translator_function translator);
// The filter that the fatal-signal handler calls first; returns the previous one.
AFX_EXT_CLASS LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

AFX_EXT_CLASS void ExceptionTranslator(unsigned int code, EXCEPTION_POINTERS* info);
// Writes the signal and the backtrace to the log; answers EXCEPTION_EXECUTE_HANDLER.
AFX_EXT_CLASS LONG HandleNativeExceptions(EXCEPTION_POINTERS* info);
// TRUE installs the fatal-signal handlers (once per process) and remembers the current log file;
// FALSE stops writing backtraces (the handlers then only end the process as before).
AFX_EXT_CLASS void EnableDump(BOOL enable);
