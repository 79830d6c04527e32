// Every reader of the receiver's list and guide replies, each over the same reply text.
#include "Bouquet.h"
#include "BouquetArray.h"
#include "ChannelArray.h"
#include "EPGArray.h"
#include "FORTISService.h"
#include "FuzzSupport.h"
#include "ReceiverListParser.h"

namespace {

// A few services whose favourite masks cover low, high and the sign bit.
void AddServices(CFORTISServiceArray& services)
{
    services.Add(new CFORTISService(u"1", u"10", u"1", u"Eins", u"100", u"101"));
    services.Add(new CFORTISService(u"1", u"11", u"2147483648", u"Zwei", u"200", u"201"));
    services.Add(new CFORTISService(u"2", u"12", u"-1", u"Drei", u"300", u"301"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CString reply = fuzz::Text(data, size);
    const TCHAR* bouquetID = u"bouquet";
    {
        CBouquetArray bouquets;
        CReceiverListParser::ReadNeutrinoBouquets(reply, bouquets);
    }
    {
        CChannelArray channels;
        CReceiverListParser::ReadNeutrinoBouquetChannels(reply, bouquetID, channels);
        CReceiverListParser::ReadNeutrinoChannels(reply, bouquetID, channels);
    }
    {
        CBouquetArray bouquets;
        CReceiverListParser::ReadEnigma2Bouquets(reply, bouquets);
    }
    for (BOOL skipDots : {TRUE, FALSE}) {
        CChannelArray channels;
        CReceiverListParser::ReadEnigma2Channels(reply, bouquetID, channels, skipDots);
    }
    {
        CChannelArray channels;
        CReceiverListParser::ReadEnigma2SubServices(reply, bouquetID, channels);
    }
    {
        CBouquetArray bouquets;
        CReceiverListParser::ReadDreamE1Bouquets(reply, bouquets);
    }
    {
        CChannelArray channels;
        CReceiverListParser::ReadDreamE1Channels(reply, bouquetID, channels);
        CReceiverListParser::ReadDreamE1SubServices(reply, bouquetID, channels);
    }
    {
        CBouquetArray bouquets;
        if (CReceiverListParser::ReadFortisFavouriteGroups(reply, bouquets)) {
            CFORTISServiceArray services;
            AddServices(services);
            for (INT_PTR i = 0; i < bouquets.GetSize(); ++i)
                if (CBouquet* pBouquet = bouquets.GetAt(i))
                    CReceiverListParser::ReadFortisFavouriteChannels(services, *pBouquet);
        }
    }
    {
        CEPGArray epg;
        CReceiverListParser::ReadNeutrinoEPG(reply, epg);
    }
    {
        CEPGArray epg;
        CReceiverListParser::ReadEnigma2EPG(reply, epg);
    }
    {
        CEPGArray epg;
        CReceiverListParser::ReadDreamE1EPG(reply, u"1:0:1:6DCA:44D:1:C00000:0:0:0:", epg);
    }
    {
        CEPGArray epg;
        CReceiverListParser::ReadFortisEPG(reply, epg);
    }
    return 0;
}
