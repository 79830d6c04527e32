// Icon names of a freedesktop icon theme that stand for a module's images. A module's generated
// resource source registers them with its set when an image of its images.txt names any
// ("2001 = logo_tv.png | video-television tv").
#pragma once

#include <string>

#include "WinTypes.h"

// The theme's icon names of one image, blank-separated, the most fitting first.
struct ResourceImageTheme {
    UINT id;
    const char* names;
};

namespace Resources {
// Registers the names of a module's images; they are forgotten with the module's set.
AFX_EXT_CLASS void RegisterImageThemes(HINSTANCE module, const ResourceImageTheme* themes, UINT count);
// The icon names of image `id` of a module; empty when it names none.
AFX_EXT_CLASS std::string FindImageTheme(HINSTANCE module, UINT id);
// The loaded module whose image has these bytes (as FindImage gives them), NULL when none has.
AFX_EXT_CLASS HINSTANCE FindImageModule(const BYTE* data);
}  // namespace Resources
