// receiver-sim: serves one firmware family's web interface on 127.0.0.1 until SIGINT or SIGTERM.
#include "ReceiverSim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
int Usage()
{
    std::fprintf(stderr,
                 "usage: receiver-sim --family enigma2|enigma1|neutrino-sd|neutrino-hd|fortis\n"
                 "                    [--port N] [--user U --password P] [--fixtures DIR]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    std::optional<ReceiverSim::Family> family;
    long port = 0;
    std::string fixtures = ReceiverSim::DefaultFixtureRoot();
    std::optional<std::string> user, password;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const char* value = argv[++i];
        if (arg == "--family") {
            family = ReceiverSim::FamilyFromName(value);
            if (!family) return Usage();
        } else if (arg == "--port") {
            char* end = nullptr;
            port = std::strtol(value, &end, 10);
            if (*end || port < 0 || port > 65535) return Usage();
        } else if (arg == "--user") {
            user = value;
        } else if (arg == "--password") {
            password = value;
        } else if (arg == "--fixtures") {
            fixtures = value;
        } else {
            return Usage();
        }
    }
    if (!family || user.has_value() != password.has_value()) return Usage();

    // Blocked before any thread starts, so only sigwait below sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ReceiverSim sim(*family, fixtures);
    if (user) sim.SetCredentials(*user, *password);
    if (!sim.Start(static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "receiver-sim: %s\n", sim.LastError().c_str());
        return 1;
    }
    std::printf("receiver-sim: %s on 127.0.0.1:%u\n", ReceiverSim::FamilyFolder(*family), sim.Port());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    sim.Stop();
    return 0;
}
