// A reader that has detected an in-process receiver simulator on 127.0.0.1, for the box and
// bouquet operations' tests.
#pragma once

#include "ReceiverClientTools.h"

namespace BoxControlTest {

using rctest::Family;
using rctest::kLoopback;
using rctest::Paths;
using rctest::Utf8;

inline const Family kFamilies[] = {Family::Enigma2, Family::Enigma1, Family::NeutrinoSD, Family::NeutrinoHD,
                                   Family::Fortis};

inline _ReceiverType TypeOf(Family family)
{
    switch (family) {
    case Family::Enigma2: return BoxTypeEnigma2;
    case Family::Enigma1: return BoxTypeDreamE1;
    case Family::NeutrinoSD: return BoxTypeNeutrino;
    case Family::NeutrinoHD: return BoxTypeNeutrinoHD;
    case Family::Fortis: return BoxTypeFortis;
    }
    return BoxTypeUnknown;
}

// A reader built after a reset of the detection runs it against the simulator; the probes'
// requests are cleared, so Paths() shows what the operation under test sent.
struct Box {
    explicit Box(Family family) : sim(family)
    {
        EXPECT_TRUE(sim.Start()) << sim.LastError();
        CNHttpReader::Reset();
        // Short time-outs: every reply of the simulator comes at once or not at all.
        reader = std::make_unique<CNHttpReader>(nullptr, kLoopback, FALSE, sim.Port(), u"", u"", FALSE, u"", u"", 0u, 0,
                                                u"5283", 1000u, 2000u, nullptr);
        _ReceiverType type = BoxTypeUnknown;
        EXPECT_TRUE(CNHttpReader::GetBoxType(type));
        EXPECT_EQ(type, TypeOf(family));
        sim.ClearRequests();
    }
    ~Box()
    {
        reader.reset();
        sim.Stop();
        CNHttpReader::Reset();
    }
    ReceiverSim sim;
    std::unique_ptr<CNHttpReader> reader;
};

}  // namespace BoxControlTest
