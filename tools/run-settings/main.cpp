// Seeds a settings store of its own for trying the program against the receiver simulator:
// the receiver at 127.0.0.1 on the given port (and streaming port), TV mode. The store is the one QANVIS_REGISTRY
// names; the program's caller points it away from the user's own settings.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CoreTools.h"
#include "Profile.h"
#include "ReceiverSettings.h"

int main(int argc, char** argv)
{
    const char* store = std::getenv("QANVIS_REGISTRY");
    if (argc < 2 || argc > 3 || !store || !*store) {
        std::fprintf(stderr, "usage: QANVIS_REGISTRY=FILE run-settings PORT [STREAMING_PORT]\n");
        return 2;
    }
    const long port = std::strtol(argv[1], nullptr, 10);
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "run-settings: bad port %s\n", argv[1]);
        return 2;
    }
    const long streamingPort = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (argc == 3 && (streamingPort <= 0 || streamingPort > 65535)) {
        std::fprintf(stderr, "run-settings: bad streaming port %s\n", argv[2]);
        return 2;
    }
    AppProfile::SetRegistryKey(CString(u"QanvisNG HD\\") + CCoreTools::GetApplicationTypeExtention());
    CReceiverSettings rs;
    rs.LoadSettings();
    rs.SetReceiverAdress(u"127.0.0.1");
    rs.SetDBoxIP(0x7F000001);
    rs.SetHttpPort(static_cast<int>(port));
    if (streamingPort) rs.SetStreamingPort(static_cast<int>(streamingPort));
    rs.SetReceiverMode(0);
    if (!rs.SaveSettings()) {
        std::fprintf(stderr, "run-settings: the settings cannot be written to %s\n", store);
        return 1;
    }
    std::printf("run-settings: receiver 127.0.0.1:%ld in %s\n", port, store);
    return 0;
}
