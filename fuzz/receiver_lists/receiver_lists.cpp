// Every reader of the receiver's list and guide replies, each over the same reply text.
#include "Bouquet.h"
#include "BouquetArray.h"
#include "ChannelArray.h"
#include "EPGArray.h"
#include "FORTISService.h"
#include "FuzzSupport.h"
#include "ReceiverListParser.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A few services whose favourite masks cover low, high and the sign bit.
void AddServices(CFORTISServiceArray& services)
{
    // The third text is the favourite mask. Here it is 1, so just the lowest bit is set.
    services.Add(new CFORTISService(u"1", u"10", u"1", u"Eins", u"100", u"101"));
    // 2147483648 is 2^31, one more than a signed 32-bit number can hold, so this mask tests the
    // reading of the top bit from an unsigned text.
    services.Add(new CFORTISService(u"1", u"11", u"2147483648", u"Zwei", u"200", u"201"));
    // As a 32-bit two's complement number -1 has all bits set, the top one included, this time
    // written with a minus sign.
    services.Add(new CFORTISService(u"2", u"12", u"-1", u"Drei", u"300", u"301"));
}

// What a list holds, as one text per entry.
void Note(CBouquetArray& list, std::vector<std::u16string>& seen)
{
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        seen.push_back(CString(list[i]->GetID()).str() + u"|" + list[i]->GetName() + u"|" + list[i]->GetFavID());
    // The mark closes the list, so an empty one leaves a trace too and an entry cannot slip
    // unnoticed into the next list: A then nothing gives "A, --, --", nothing then A gives "--, A,
    // --".
    seen.push_back(u"--");
}
void Note(CChannelArray& list, std::vector<std::u16string>& seen)
{
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        seen.push_back(CString(list[i]->GetID()).str() + u"|" + list[i]->GetName() + u"|" + list[i]->GetBouquetID() +
                       (list[i]->IsComment() ? u"|c" : u""));
    seen.push_back(u"--");
}
void Note(CEPGArray& list, std::vector<std::u16string>& seen)
{
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        char times[64];
        // Hexadecimal floating point keeps every bit of a double, so times that differ in the last
        // place stay different; a rounded decimal would hide that. As text, two NaNs also compare
        // equal. A value takes at most 24 characters, so both with the bar fit into 64.
        std::snprintf(times, sizeof times, "%a|%a", list[i]->GetTime(), list[i]->GetDuration());
        seen.push_back(CString(list[i]->GetID()).str() + u"|" + list[i]->GetTitle() + u"|" + list[i]->GetDetails() +
                       u"|" + CString(times).str());
    }
    seen.push_back(u"--");
}

}  // namespace

// Every reader over one reply, given as UTF-16 text or as the bytes,
// in their order: what they read, entry by entry.
template <class Reply> std::vector<std::u16string> ReadAll(const Reply& reply)
{
    // Despite its name this holds the entries' texts and the end marks, not counts.
    std::vector<std::u16string> sizes;
    const TCHAR* bouquetID = u"bouquet";
    {
        CBouquetArray bouquets;
        CReceiverListParser::ReadNeutrinoBouquets(reply, bouquets);
        Note(bouquets, sizes);
    }
    {
        CChannelArray channels;
        CReceiverListParser::ReadNeutrinoBouquetChannels(reply, bouquetID, channels);
        Note(channels, sizes);
        // The array is not emptied in between, so this reader starts from whatever the one before
        // left in it, and the second note shows the outcome of both.
        CReceiverListParser::ReadNeutrinoChannels(reply, bouquetID, channels);
        Note(channels, sizes);
    }
    {
        CBouquetArray bouquets;
        CReceiverListParser::ReadEnigma2Bouquets(reply, bouquets);
        Note(bouquets, sizes);
    }
    for (BOOL skipDots : {TRUE, FALSE}) {
        CChannelArray channels;
        CReceiverListParser::ReadEnigma2Channels(reply, bouquetID, channels, skipDots);
        Note(channels, sizes);
    }
    {
        CChannelArray channels;
        CReceiverListParser::ReadEnigma2SubServices(reply, bouquetID, channels);
        Note(channels, sizes);
    }
    {
        CBouquetArray bouquets;
        CReceiverListParser::ReadDreamE1Bouquets(reply, bouquets);
        Note(bouquets, sizes);
    }
    {
        CChannelArray channels;
        CReceiverListParser::ReadDreamE1Channels(reply, bouquetID, channels);
        Note(channels, sizes);
        CReceiverListParser::ReadDreamE1SubServices(reply, bouquetID, channels);
        Note(channels, sizes);
    }
    {
        CBouquetArray bouquets;
        if (CReceiverListParser::ReadFortisFavouriteGroups(reply, bouquets)) {
            CFORTISServiceArray services;
            AddServices(services);
            for (INT_PTR i = 0; i < bouquets.GetSize(); ++i)
                if (CBouquet* pBouquet = bouquets.GetAt(i)) {
                    // The channels come from the services and the bouquet, not from the reply, and
                    // are noted from the bouquet's own list.
                    CReceiverListParser::ReadFortisFavouriteChannels(services, *pBouquet);
                    Note(*pBouquet->GetChannels(), sizes);
                }
        }
        // Stands outside the condition, so the groups are noted even when the reader reports
        // failure.
        Note(bouquets, sizes);
    }
    {
        CEPGArray epg;
        CReceiverListParser::ReadNeutrinoEPG(reply, epg);
        Note(epg, sizes);
    }
    {
        CEPGArray epg;
        CReceiverListParser::ReadEnigma2EPG(reply, epg);
        Note(epg, sizes);
    }
    {
        CEPGArray epg;
        CReceiverListParser::ReadDreamE1EPG(reply, u"1:0:1:6DCA:44D:1:C00000:0:0:0:", epg);
        Note(epg, sizes);
    }
    {
        CEPGArray epg;
        CReceiverListParser::ReadFortisEPG(reply, epg);
        Note(epg, sizes);
    }
    return sizes;
}

// No selector byte is taken off: the whole input is the reply. Both passes run for any input, and
// the results are compared by position, which works because ReadAll calls its readers in a fixed
// order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::u16string> fromText = ReadAll(fuzz::Text(data, size));
    // The bytes as they came, the way the receiver's replies reach the readers.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::u16string> fromBytes = ReadAll(bytes);
    // Where the bytes are UTF-8 the text is the same reply: both read the same.
    if (TextConv::IsValidUtf8(bytes.data(), bytes.size()))
        fuzz::Check(fromText == fromBytes, "the bytes and their text read differently");
    return 0;
}
