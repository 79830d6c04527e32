// Receiver replies through the real client: a CNHttpReader on loopback against the receiver
// simulator, whose every target answers with the input bytes as they stand (status line, header
// lines and body, or a Fortis-style bare body). The first byte picks the firmware family and the
// operation; detection runs against the family's normal replies first.
#include <cstdio>
#include <memory>
#include <string>

#include "Bouquet.h"
#include "BouquetArray.h"
#include "Channel.h"
#include "ChannelArray.h"
#include "EPG.h"
#include "FORTISService.h"
#include "FuzzSupport.h"
#include "NHttpReader.h"
#include "PIDArray.h"
#include "ReceiverSim.h"

namespace {

using Family = ReceiverSim::Family;
constexpr DWORD kLoopback = 0x7F000001;
constexpr int kFamilies = 5;
constexpr int kOperations = 14;

struct Target {
    std::unique_ptr<ReceiverSim> sim;
    std::unique_ptr<CNHttpReader> reader;
    int family = -1;
};
Target g_target;

std::unique_ptr<CNHttpReader> MakeReader(int port)
{
    // Short time-outs: the simulator answers at once, and a reply that never ends must not
    // hold the fuzzer up.
    return std::make_unique<CNHttpReader>(nullptr, kLoopback, FALSE, port, u"root", u"sat4pass", FALSE, u"", u"", 0,
                                          0, u"5283", 1000, 500, nullptr);
}

// A detected reader of the family, kept while the family stays.
bool Prepare(int family)
{
    if (g_target.family == family && CNHttpReader::IsInitialized()) return true;
    g_target.reader.reset();
    g_target.sim.reset();
    g_target.family = -1;
    CNHttpReader::Reset();
    g_target.sim = std::make_unique<ReceiverSim>(static_cast<Family>(family));
    if (!g_target.sim->Start()) {
        std::fprintf(stderr, "receiver simulator: %s\n", g_target.sim->LastError().c_str());
        return false;
    }
    g_target.reader = MakeReader(g_target.sim->Port());
    if (!g_target.reader->Initialize()) return false;
    g_target.family = family;
    return true;
}

CChannel MakeChannel(int family)
{
    if (family == static_cast<int>(Family::Fortis))
        return CChannel(u"1", u"10", u"Eins", u"1", COleDateTime(), 0, 0, 0);
    return CChannel(u"bouquet", u"1:0:19:283D:3FB:1:C00000:0:0:0:", u"Das Erste HD", u"", COleDateTime(), 0, 0, 0);
}

void Run(CNHttpReader& reader, int family, int operation)
{
    switch (operation) {
    case 0: {
        CBouquetArray bouquets;
        if (reader.GetBouquetList(&bouquets, DisplayModeTV) && bouquets.GetSize() > 0)
            reader.GetBouquetChannels(bouquets.GetAt(0), DisplayModeTV);
        break;
    }
    case 1: {
        CChannelArray channels;
        reader.GetChannelList(channels, u"bouquet");
        break;
    }
    case 2: {
        CChannelArray channels;
        reader.GetAllSubChannels(channels, u"bouquet");
        break;
    }
    case 3: {
        CChannel channel = MakeChannel(family);
        reader.GetEPGList(&channel, 1);
        break;
    }
    case 4: {
        CPIDArray pids;
        reader.GetAllPIDs(pids, TRUE, TRUE, TRUE, -1);
        break;
    }
    case 5: {
        COleDateTime time;
        reader.GetTime(time);
        break;
    }
    case 6: {
        CString id, satIdx;
        reader.GetCurrentChannel(id, satIdx);
        break;
    }
    case 7: {
        CString name;
        reader.GetBoxTypeName(name);
        break;
    }
    case 8: {
        _ReceiverDispalyMode mode;
        reader.GetReceiverMode(mode);
        break;
    }
    case 9: {
        int video = 0, audio = 0;
        reader.GetPIDs(video, audio);
        break;
    }
    case 10: {
        CEPG epg(u"1:0:19:283D:3FB:1:C00000:0:0:0:", COleDateTime(2026, 12, 14, 20, 15, 0).m_dt, 1.0 / 24, u"Titel",
                 u"");
        reader.GetEPGDetail(&epg);
        break;
    }
    case 11: {
        int running = 0;
        reader.GetControlSectionSD(running);
        break;
    }
    case 12: {
        CString text;
        reader.GetBouquetsXml(text);
        break;
    }
    default: {
        // Detection itself over the input reply.
        g_target.family = -1;
        CNHttpReader::Reset();
        reader.Initialize();
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t selector = fuzz::TakeByte(data, size);
    const int family = selector % kFamilies;
    const int operation = (selector / kFamilies) % kOperations;
    if (!Prepare(family)) return 0;
    // Every cache that would spare the request.
    CNHttpReader::ResetPIDCache();
    CNHttpReader::ResetTimeCache();
    CFORTISServiceArray::ResetList();

    ReceiverSim::Reply reply;
    reply.status = 0;  // the input is the whole reply
    reply.body.assign(reinterpret_cast<const char*>(data), size);
    g_target.sim->SetReply("/*", reply);
    Run(*g_target.reader, family, operation);
    g_target.sim->ClearReply("/*");
    return 0;
}
