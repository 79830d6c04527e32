// A receiver simulator: answers HTTP/1.0 GET requests on 127.0.0.1 the way the web interfaces of
// the four firmware families do, from fixture reply files. It is the test peer of the receiver
// client, so it records every request byte for byte and can misbehave on demand (faults).
// Plain C++ and POSIX sockets on purpose: it must not share code with what it tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LoopbackServer.h"

class ReceiverSim : public LoopbackServer
{
public:
    enum class Family { Enigma2, Enigma1, NeutrinoSD, NeutrinoHD, Fortis };

    // One reply. Status 0 is a raw reply: the body goes out as it is, without status line or
    // header lines (Fortis boxes answer that way).
    struct Reply
    {
        int status = 200;
        std::string contentType;  // empty: no Content-Type line
        std::string body;
    };

    enum class FaultKind {
        None,
        Delay,              // wait delayMs, then answer normally
        Stall,              // read the request and never answer until stopped
        Truncate,           // send only the first `bytes` bytes of the reply, then close
        WrongStatus,        // answer with `status` instead of the routed status
        Oversize,           // append `mebibytes` MiB of filler to the body
        CloseWithoutReply,  // read the request and close without a byte
    };

    struct Fault
    {
        FaultKind kind = FaultKind::None;
        std::string path;   // applies to targets starting with this (routing form); empty: all
        int times = 0;      // number of requests it applies to; 0: until cleared
        unsigned delayMs = 0;
        std::size_t bytes = 0;
        int status = 500;
        unsigned mebibytes = 0;
    };

    explicit ReceiverSim(Family family, std::string fixtureRoot = DefaultFixtureRoot());
    ~ReceiverSim() override;
    ReceiverSim(const ReceiverSim&) = delete;
    ReceiverSim& operator=(const ReceiverSim&) = delete;

    // Loads <fixtureRoot>/<family folder>/routes.txt and listens on 127.0.0.1:port (0: any free
    // port). False with LastError() when the routes cannot be loaded or the port not bound.
    bool Start(uint16_t port = 0);
    // Closes every socket and joins every thread; stalled and delayed replies end at once.
    void Stop();
    bool IsRunning() const;
    uint16_t Port() const;
    std::string LastError() const;
    Family GetFamily() const { return m_family; }

    // Basic authentication: while set, a request without these credentials gets 401.
    void SetCredentials(std::string user, std::string password);
    void ClearCredentials();

    // Run-time replies that take precedence over the routing file. The key has the form of a
    // routing-file key ("/web/getcurrent", "/web/zap?sRef=*" for a prefix).
    void SetReply(std::string key, Reply reply);
    void ClearReply(std::string key);

    // Answers requests ahead of the routes: a reply from the handler is sent, no reply (nullopt)
    // leaves the request to the routes. The target is in routing form; the handler runs on the
    // connection's thread, outside the simulator's lock. An empty handler removes it.
    using Handler = std::function<std::optional<Reply>(const std::string& target)>;
    void SetHandler(Handler handler);

    void SetFault(Fault fault);
    void ClearFault();

    // A receiver without some queries: a request whose routing-form target begins with one of
    // these gets 404, ahead of the handler and the routes. An empty list answers everything again.
    void SetMissing(std::vector<std::string> prefixes);
    std::vector<std::string> Missing() const;
    // The queries of a family that a receiver may lack (other firmware builds answer 404) while
    // the program must still read its lists: the clock, the power state, the TV/radio mode and
    // the sound tracks, the sub-services. Each in routing form, as SetMissing takes them.
    static std::vector<std::string> OptionalQueries(Family family);

    // The reply the run-time replies and the routes give for a routing-form target, without the
    // handler; nullopt when nothing routes it. The folder of this family's fixtures.
    std::optional<Reply> RoutedReply(const std::string& target) const;
    std::string FamilyDirectory() const;

    // The box's power state. It starts awake, goes to standby and wakes on its own power requests
    // and tells its state when asked (Enigma 2 "/web/powerstate", Neutrino and Fortis
    // "/control/standby"); a box in standby still answers everything else.
    void SetStandby(bool standby);
    bool InStandby() const;

    // Every request as received (the bytes up to and including the empty line), in arrival order.
    std::vector<std::string> Requests() const;
    std::size_t RequestCount() const;
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    void ClearRequests();

    static std::string DefaultFixtureRoot();
    static const char* FamilyFolder(Family family);  // "enigma2", "neutrino-hd", ...
    static std::optional<Family> FamilyFromName(std::string_view name);
    // The routing form of a request target: percent escapes decoded, an absolute URI cut to its
    // path, trailing blanks and line ends dropped.
    static std::string RoutingTarget(std::string_view target);
    // Whether the request head carries exactly these Basic credentials.
    static bool HasBasicCredentials(std::string_view head, const std::string& user, const std::string& password);

private:
    struct Route
    {
        std::string key;  // routing form; ends in '*' for a prefix match
        Reply reply;
    };
    bool LoadRoutes(std::vector<Route>& routes, std::string& error) const;
    static const Route* Match(const std::vector<Route>& routes, const std::string& target);
    void Serve(int fd, std::size_t index) override;
    bool Authorized(const std::string& head) const;
    std::optional<Fault> TakeFault(const std::string& target);
    void Linger(int fd);
    std::optional<Reply> PowerReply(const std::string& target);  // under m_lock
    void Record(std::string request);

    const Family m_family;
    const std::string m_fixtureRoot;

    mutable std::mutex m_lock;  // guards everything below but the thread handles
    std::vector<Route> m_routes;
    std::vector<Route> m_overrides;
    std::optional<std::pair<std::string, std::string>> m_credentials;
    std::shared_ptr<const Handler> m_handler;
    Fault m_fault;
    int m_faultLeft = 0;
    std::vector<std::string> m_missing;
    bool m_standby = false;
    std::string m_lastError;
    std::vector<std::string> m_requests;
    mutable std::condition_variable m_requestArrived;

    uint16_t m_port = 0;
    bool m_running = false;
};
