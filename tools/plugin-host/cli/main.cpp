// plugin-host: shows plug-in panels without the program.
//   plugin-host [--registry-key KEY] [--receiver FAMILY] [STEP...] [--screenshot FILE.png] [PLUGIN...]
// A PLUGIN is a module path or a name looked up in Plugins/ beside this program; without any, all
// modules found there are loaded. --receiver starts a receiver simulator of that family
// ("enigma2", "neutrino-hd", ...) on 127.0.0.1 and connects the host to it before the plug-ins
// are loaded. Once loaded, the plug-ins are started as the program starts them (level 64, then
// LoadContent, then their background threads); the steps run after that, in the order given:
//   --level N      SetBaseParam with level N to every plug-in
//   --activate     ActivateView(1) to the plug-in shown
//   --command ID   the command to the plug-ins (the first that handles it)
//   --wait MS      lets the UI thread run for MS milliseconds
// With --screenshot the window is saved as a PNG after the steps and the program ends.
// Recording starts and stops of the plug-ins wait for the window's "Signal" buttons.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "CoreComVariant.h"
#include "CoreTools.h"
#include "PluginHostWindow.h"
#include "PluginTestHost.h"
#include "ReceiverSettings.h"
#include "ReceiverSim.h"
#include "UiThread.h"

namespace {
void PutText(WCHAR* field, size_t capacity, const QString& text)
{
    const size_t n = std::min(static_cast<size_t>(text.size()), capacity - 1);
    std::memcpy(field, text.utf16(), n * sizeof(WCHAR));
    field[n] = 0;
}

struct Step {
    enum Kind { Level, Activate, Command, Wait } kind;
    long value = 0;
};

bool Number(const QString& text, long& value)
{
    bool ok = false;
    value = text.toLong(&ok, 0);
    return ok && value >= 0;
}

int Usage(const char* problem)
{
    std::fprintf(stderr, "plugin-host: %s\n", problem);
    return 2;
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
    QString receiver;
    QStringList plugins;
    std::vector<Step> steps;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        long value = 0;
        if (a == QLatin1String("--screenshot") && hasValue) screenshot = args[++i];
        else if (a == QLatin1String("--registry-key") && hasValue) registryKey = args[++i];
        else if (a == QLatin1String("--receiver") && hasValue) receiver = args[++i];
        else if (a == QLatin1String("--activate")) steps.push_back({Step::Activate});
        else if (a == QLatin1String("--level") || a == QLatin1String("--command") || a == QLatin1String("--wait")) {
            if (!hasValue || !Number(args[++i], value)) return Usage("--level, --command and --wait take a number");
            const Step::Kind kind = a == QLatin1String("--level")     ? Step::Level
                                    : a == QLatin1String("--command") ? Step::Command
                                                                      : Step::Wait;
            steps.push_back({kind, value});
        } else if (a.startsWith(QLatin1String("--"))) {
            return Usage("unknown option");
        } else {
            plugins << a;
        }
    }
    const QDir pluginDir(QApplication::applicationDirPath() + QStringLiteral("/Plugins"));
    if (plugins.isEmpty())
        for (const QString& file : pluginDir.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name))
            plugins << pluginDir.filePath(file);

    // The simulator outlives the host and its plug-ins.
    std::unique_ptr<ReceiverSim> sim;
    if (!receiver.isEmpty()) {
        const std::optional<ReceiverSim::Family> family = ReceiverSim::FamilyFromName(receiver.toStdString());
        if (!family) return Usage("unknown receiver family");
        sim = std::make_unique<ReceiverSim>(*family);
        if (!sim->Start()) {
            std::fprintf(stderr, "plugin-host: the simulator does not start: %s\n", sim->LastError().c_str());
            return 1;
        }
    }
    CPluginTestHost host;
    PutText(host.BaseParamTemplate().szRegistryKey, 260, registryKey);
    PutText(host.BaseParamTemplate().szProfileName, 260, QStringLiteral("QanvisNG"));
    // The guide settings as the program's settings start.
    host.BaseParamTemplate().nEPGRange = CReceiverSettings().GetEPGRange();
    host.BaseParamTemplate().nMinEPG = CReceiverSettings().GetMinEPG();
    host.BaseParamTemplate().nEPGMaxRange = CReceiverSettings::GetEPGMaxRange();
    if (sim && !host.ConnectReceiver(sim->Port())) std::fprintf(stderr, "plugin-host: no receiver type detected\n");
    CPluginHostWindow window(host);
    int loaded = 0;
    for (const QString& name : plugins) {
        const QString path = QFileInfo::exists(name) ? name : pluginDir.filePath(name + QStringLiteral(".so"));
        const std::u16string text = path.toStdU16String();
        if (window.AddPlugin(text.c_str())) ++loaded;
        else std::fprintf(stderr, "plugin-host: %s gives no panel\n", path.toUtf8().constData());
    }
    // As the program does: each plug-in reads what it stores, and a release saves what it read.
    host.StartPlugins();
    const int shown = window.GetFirstVisiblePanel();
    if (shown >= 0) window.ShowPlugin(shown);
    window.GetWidget()->show();
    bool stepsOk = true;
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Level: host.BroadcastLevel(static_cast<WORD>(step.value)); break;
        case Step::Activate: {
            SAFEARRAY* sa = nullptr;
            CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(1)));
            if (shown < 0 || !host.Execute(shown, ActivateView, &sa)) stepsOk = false;
            CCoreTools::DestroySafeArray(&sa);
            break;
        }
        case Step::Command:
            if (host.SendCommand(static_cast<UINT>(step.value)) < 0) {
                std::fprintf(stderr, "plugin-host: no plug-in handles command %ld\n", step.value);
                stepsOk = false;
            }
            break;
        case Step::Wait: AfxPumpMessages(static_cast<DWORD>(step.value)); break;
        }
    }
    if (!screenshot.isEmpty()) {
        QApplication::processEvents();
        const bool saved = window.GetWidget()->grab().save(screenshot, "PNG");
        return saved && stepsOk && loaded == plugins.size() ? 0 : 1;
    }
    return QApplication::exec();
}
