// Generated channel lists and programme guides, for the cases the fixture files are too small for:
// thousands of channels, a guide of several MiB. Deterministic: the same arguments give the same
// bytes. The forms are those of the fixture files (fixtures/make-lists.py).
#pragma once

#include <cstddef>
#include <string>

#include "ReceiverSim.h"

namespace ReceiverSimLists {

// Channel `index` (from 0) as the family's lists name it: Enigma 2 and Enigma 1 service
// references, the Neutrino channel id, the Fortis service index.
std::string ChannelId(ReceiverSim::Family family, int index);
// Its name; plain ASCII.
std::string ChannelName(int index);

// The reply body of the family's list of all services with `count` channels: the Enigma 2
// service list, the Enigma 1 service lines, the Neutrino channel list (CR LF line ends for
// Neutrino HD) and for Fortis the service list, every service in favourite group 0.
std::string ChannelList(ReceiverSim::Family family, int count);

// The reply body of the family's programme guide of one channel: gap-free events from
// `firstStart` (seconds since 1970; for Fortis written as a date without zone) until the body
// holds at least `minBytes` bytes. `events` (optional) receives the number of events.
std::string Guide(ReceiverSim::Family family, const std::string& channelId, std::size_t minBytes,
                  long long firstStart, int* events = nullptr);

// Serves both as run-time replies of `sim`: the channel list at the family's all-services route
// (Fortis: the service list), the guide at the family's guide route for every channel.
void Install(ReceiverSim& sim, int channels, std::size_t guideBytes, long long firstStart);

}  // namespace ReceiverSimLists
