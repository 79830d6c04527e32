// Text conversions between UTF-16 and the narrow code pages the system meets: UTF-8 (also the
// "ANSI" code page of this platform), UTF-7, ISO-8859-1, ISO-8859-9 and Windows-1252.
#pragma once

#include <string>
#include <string_view>

#include "WinTypes.h"

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_THREAD_ACP 3u
#define CP_UTF7 65000u
#define CP_UTF8 65001u
#define CP_WINDOWS_1252 1252u
#define CP_ISO_8859_1 28591u
#define CP_ISO_8859_9 28599u
#define MB_ERR_INVALID_CHARS 0x08u
#define WC_NO_BEST_FIT_CHARS 0x400u

namespace TextConv {
// Decodes bytes of the code page into UTF-16. Invalid UTF-8 bytes are taken as Windows-1252, so
// no input is ever lost or rejected. Unknown code pages decode as UTF-8.
AFX_EXT_CLASS std::u16string Decode(const char* p, size_t n, UINT codePage);
// Encodes UTF-16 into the code page; characters the page lacks become '?'.
AFX_EXT_CLASS std::string Encode(const char16_t* p, size_t n, UINT codePage);
// Whether the bytes are well-formed UTF-8.
AFX_EXT_CLASS bool IsValidUtf8(const char* p, size_t n);

inline std::u16string FromUtf8(const std::string& s) { return Decode(s.data(), s.size(), CP_UTF8); }
inline std::string ToUtf8(const std::u16string& s) { return Encode(s.data(), s.size(), CP_UTF8); }
AFX_EXT_CLASS std::string ToUtf8(const char16_t* s);
AFX_EXT_CLASS size_t StrLen(const char16_t* s);

// The one case folding of this platform, for every comparison that ignores case (CString, the
// registry's names, registered messages, file suffixes): upper case as Windows compares names,
// over ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic. Dotted capital I and dotless small i
// keep their own identity (they fold together only in Turkish). The registry stores folded names,
// so this table must not change.
AFX_EXT_CLASS char16_t FoldCase(char16_t c);

// The code page of a charset or encoding name ("UTF-8", "iso-8859-9", "latin1", ...), any case;
// 0 when it is none of the pages above.
AFX_EXT_CLASS UINT CodePageOfCharset(std::string_view name);
// The encoding an XML declaration at the start of the bytes names (a UTF-8 byte-order mark may
// come first); empty when there is no declaration or it names none.
AFX_EXT_CLASS std::string XmlDeclaredEncoding(const char* p, size_t n);
// The code page of a web reply's body: the charset of its Content-Type value, else the encoding of
// its XML declaration, else UTF-8 when the bytes are valid UTF-8, else ISO-8859-1.
AFX_EXT_CLASS UINT CodePageOfReply(std::string_view contentType, const char* body, size_t n);
}  // namespace TextConv

// Win32 forms. cchWideChar/cbMultiByte of -1 means the source is zero-terminated and the
// terminator is converted too. A zero destination size returns the size needed.
AFX_EXT_CLASS int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbMultiByte, LPWSTR dst, int cchWideChar);
AFX_EXT_CLASS int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchWideChar, LPSTR dst, int cbMultiByte,
                                      LPCSTR defaultChar, LPBOOL usedDefaultChar);
