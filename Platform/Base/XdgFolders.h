// The one place that resolves the user's folders by the XDG base-directory rules: the registry
// store under the config home, the log under the state home, the media folders from
// user-dirs.dirs. Relative values of the variables are ignored, as the rules ask.
#pragma once

#include <string>

#include "WinTypes.h"

namespace Xdg {
// $HOME, else the home folder of the user's account; empty when neither is known.
AFX_EXT_CLASS std::string Home();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
AFX_EXT_CLASS std::string ConfigHome();
// $XDG_STATE_HOME when absolute, else ~/.local/state.
AFX_EXT_CLASS std::string StateHome();
// XDG_<key>_DIR ("VIDEOS", "MUSIC", ...) from the config home's user-dirs.dirs, without a trailing
// slash; empty when it is not set there.
AFX_EXT_CLASS std::string UserDir(const char* key);
// The suite's own folder below one of the homes: "<home>/QanvisNG HD".
inline std::string SuiteFolder(const std::string& home) { return home + "/QanvisNG HD"; }
}  // namespace Xdg
