// The simulator as a receiver that is running now: the PC's clock is its clock, its programme
// guides start in the current hour, and the current service and the TV/radio mode follow the zaps
// and mode changes it is sent. Everything else stays with the fixture routes.
#pragma once

#include "ReceiverSim.h"

#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class ReceiverSimLive {
public:
    using Clock = std::function<std::time_t()>;

    // Reads the family's service lists from the fixtures; `clock` gives the PC's time (tests give
    // their own).
    explicit ReceiverSimLive(ReceiverSim& sim, Clock clock = nullptr);

    // Installs Answer as the simulator's handler.
    void Install();
    // The live reply for a routing-form target, or nullopt for the routes' own.
    std::optional<ReceiverSim::Reply> Answer(const std::string& target);

    std::string CurrentService() const;
    bool IsRadio() const;

    // Moves every guide time of a fixture body so that its earliest event starts in the hour of
    // `now`: epoch seconds (10 digits) and ISO local times ("2024-03-01T05:00[:00]").
    static std::string ShiftGuide(const std::string& body, std::time_t now);

    struct Service {
        std::string name;
        bool radio = false;
    };
    // Every service of the lists, by id in lower case.
    const std::map<std::string, Service>& Services() const { return m_services; }

private:
    void LoadServices();
    std::optional<ReceiverSim::Reply> Routed(const std::string& target) const;
    void Zap(const std::string& id);
    std::string NameOf(const std::string& id) const;

    std::optional<ReceiverSim::Reply> Enigma2(const std::string& target, std::time_t now);
    std::optional<ReceiverSim::Reply> Enigma1(const std::string& target, std::time_t now);
    std::optional<ReceiverSim::Reply> Neutrino(const std::string& target, std::time_t now);
    std::optional<ReceiverSim::Reply> Fortis(const std::string& target, std::time_t now);

    ReceiverSim& m_sim;
    Clock m_clock;
    std::map<std::string, Service> m_services;  // id as the lists spell it, lower case

    mutable std::mutex m_lock;  // guards the state below
    std::string m_current;
    bool m_radio = false;
    std::string m_fortisLive;  // the <svc .../> element of the live service
};
