// plugin-host: shows plug-in panels without the program.
//   plugin-host [--registry-key KEY] [--screenshot FILE.png] [PLUGIN...]
// A PLUGIN is a module path or a name looked up in Plugins/ beside this program; without any, all
// modules found there are loaded. With --screenshot the window is saved as a PNG and the program
// ends. Recording starts and stops of the plug-ins wait for the window's "Signal" buttons.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QWidget>

#include <cstdio>
#include <cstring>

#include "PluginHostWindow.h"
#include "PluginTestHost.h"

namespace {
void PutText(WCHAR* field, size_t capacity, const QString& text)
{
    const size_t n = std::min(static_cast<size_t>(text.size()), capacity - 1);
    std::memcpy(field, text.utf16(), n * sizeof(WCHAR));
    field[n] = 0;
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    args.removeFirst();
    QString screenshot;
    // A key of its own: trying a panel here does not change the program's settings.
    QString registryKey = QStringLiteral("QanvisNG HD\\PluginHost");
    QStringList plugins;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--screenshot") && i + 1 < args.size()) screenshot = args[++i];
        else if (args[i] == QLatin1String("--registry-key") && i + 1 < args.size()) registryKey = args[++i];
        else plugins << args[i];
    }
    const QDir pluginDir(QApplication::applicationDirPath() + QStringLiteral("/Plugins"));
    if (plugins.isEmpty())
        for (const QString& file : pluginDir.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name))
            plugins << pluginDir.filePath(file);

    CPluginTestHost host;
    PutText(host.BaseParamTemplate().szRegistryKey, 260, registryKey);
    PutText(host.BaseParamTemplate().szProfileName, 260, QStringLiteral("QanvisNG"));
    CPluginHostWindow window(host);
    int loaded = 0;
    for (const QString& name : plugins) {
        const QString path = QFileInfo::exists(name) ? name : pluginDir.filePath(name + QStringLiteral(".so"));
        const std::u16string text = path.toStdU16String();
        if (window.AddPlugin(text.c_str())) ++loaded;
        else std::fprintf(stderr, "plugin-host: %s gives no panel\n", path.toUtf8().constData());
    }
    if (loaded > 0) window.ShowPlugin(0);
    window.GetWidget()->show();
    if (!screenshot.isEmpty()) {
        QApplication::processEvents();
        const bool saved = window.GetWidget()->grab().save(screenshot, "PNG");
        return saved && loaded == plugins.size() ? 0 : 1;
    }
    return QApplication::exec();
}
