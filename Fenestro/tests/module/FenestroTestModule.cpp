// A module with resources of its own (strings and the test images) for the Fenestro tests.
#include "Resources.h"

AFX_EXT_CLASS HINSTANCE FenestroTestModuleHandle() { return ThisModuleResourceHandle(); }
