// Registered window messages: one id per name, the same in every module of the process.
#pragma once

#include "WinTypes.h"

// The id for the name, from 0xC000 up; every call with the same name (case ignored, as the
// original registry does) gives the same id. 0 for a null or empty name.
AFX_EXT_CLASS UINT RegisterWindowMessageW(LPCWSTR lpString);
#ifndef RegisterWindowMessage
#define RegisterWindowMessage RegisterWindowMessageW
#endif
