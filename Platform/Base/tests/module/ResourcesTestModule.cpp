// A library with resources of its own, for the resource tests.
#include "Resources.h"

AFX_EXT_CLASS HINSTANCE ResourcesTestModuleHandle() { return ThisModuleResourceHandle(); }
