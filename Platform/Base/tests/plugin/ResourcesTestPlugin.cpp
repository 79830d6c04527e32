// A library loaded with dlopen by the resource tests, as plug-ins are.
#include "Resources.h"

extern "C" AFX_EXT_CLASS HINSTANCE ResourcesTestPluginHandle() { return ThisModuleResourceHandle(); }
