// The build's nine plug-ins for a program run inside a test.
#pragma once

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

// Before the application exists: the web views of the plug-ins run without sandbox and GPU.
inline const bool kPluginEngineFlags = [] {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --disable-dev-shm-usage", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// Links the nine plug-ins into `pluginFolder` and the libraries they find beside the program's
// folder into `programFolder`.
inline void LinkBuildPlugins(const std::string& pluginFolder, const std::string& programFolder)
{
    namespace fs = std::filesystem;
    for (const char* name :
         {"Taparo", "Schedix", "Kamvat", "Plannex", "Tunaset", "Transcoder", "Portalix", "Pipconf", "Extrano"})
        fs::create_symlink(std::string(QANVIS_PLUGIN_DIR) + "/" + name + ".so", pluginFolder + "/" + name + ".so");
    for (const auto& e : fs::directory_iterator(fs::path(QANVIS_PLUGIN_DIR).parent_path()))
        if (e.path().extension() == ".so")
            fs::create_symlink(e.path(), programFolder + "/" + e.path().filename().string());
}
