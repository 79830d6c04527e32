// The framework core in one include: base types, strings, exceptions, run-time classes, files,
// archives and collections.
#pragma once

#include "WinTypes.h"
#include "CString.h"
#include "Exceptions.h"
#include "Object.h"
#include "File.h"
#include "MemFile.h"
#include "Archive.h"
#include "Collections.h"
#include "OsVersion.h"
