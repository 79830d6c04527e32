// Installer package names and their order, shared by the program's update check and the
// Installer: "<product><platform>_<version>_<language><extension>".
#pragma once

#include <string_view>

#include "CString.h"

// The name with every "build", "final", "release", "xmas", "_" and " " removed, in that order
// (case-sensitive: callers lower-case first).
AFX_EXT_CLASS CString NormalizeInstallerName(const CString& name);

// -1, 0 or 1: both names lower-cased and normalised, then compared code unit by code unit, except
// that runs of digits compare as numbers (so 3.10 comes after 3.9). A name that ends first is
// smaller. Sorting with it puts the newest name last.
AFX_EXT_CLASS int CompareInstallerNames(const CString& a, const CString& b);
// The same over element pointers, for the sort callbacks of string arrays.
AFX_EXT_CLASS int CompareInstallerNames(const CString* a, const CString* b);

// Whether a text taken from the listing page has the form of a package name:
// prefix, "_", version of [0-9A-Za-z.], "_", language tag, extension, and nothing else. Names
// end up on an elevated command line, so quotes, slashes, backslashes, angle brackets and control
// characters are never accepted. A tag given with a leading "_" matches without it.
AFX_EXT_CLASS BOOL IsWellFormedInstallerName(const CString& candidate, const CString& prefix,
                                             const CString& languageTag, const CString& extension);
// The same over views of the texts.
AFX_EXT_CLASS bool MatchesInstallerNameForm(std::u16string_view candidate, std::u16string_view prefix,
                                            std::u16string_view languageTag, std::u16string_view extension);
