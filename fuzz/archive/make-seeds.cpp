// Writes the seed archives of the archive target: one stored object of each class, with the
// selector byte in front. Run once after a change of a stored form:
//   build/bin/fuzz_archive_seeds fuzz/archive/corpus
#include <cstdio>
#include <string>

#include "Bouquet.h"
#include "BouquetArray.h"
#include "CaptureTypes.h"
#include "Channel.h"
#include "ChannelArray.h"
#include "EPG.h"
#include "FuzzSupport.h"
#include "PID.h"
#include "PIDArray.h"
#include "RecordInfo.h"
#include "RecordInfoArray.h"
#include "StreamSettings.h"

namespace {

// Builds small sample objects, stores them through a CArchive and writes the bytes to the corpus
// folder behind a selector byte. main sets g_folder before the first Write, then works from single
// objects to the arrays that hold copies of them. The selectors must agree with the switch in
// LLVMFuzzerTestOneInput, or a seed would be loaded as the wrong class.
std::string g_folder;

// Replaces a seed of the same name. If the file cannot be opened, the reason is printed and this
// seed is left out, while the others are still written.
void Write(const char* name, uint8_t selector, const std::vector<BYTE>& bytes)
{
    const std::string path = g_folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return;
    }
    std::fputc(selector, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The object is not const because the same Serialize both loads and stores.
template <class T> void WriteObject(const char* name, uint8_t selector, T& object)
{
    Write(name, selector, fuzz::StoreArchive([&](CArchive& ar) { object.Serialize(ar); }));
}

// Returns a new channel with one programme entry at each call, so no two containers are given the
// same pointer. OLE dates count in days, so 1.0 / 24 is one hour.
CChannel* MakeChannel()
{
    const COleDateTime selected(2026, 12, 14, 20, 15, 0);
    auto* pChannel = new CChannel(u"bouquet 1", u"1:0:19:283D:3FB:1:C00000:0:0:0:", u"Das Erste HD", u"192", selected,
                                  1, 0, 0);
    pChannel->GetEPGArray()->Add(new CEPG(u"1:0:19:283D:3FB:1:C00000:0:0:0:", selected.m_dt, 1.0 / 24,
                                          u"Tagesschau", u"Nachrichten"));
    return pChannel;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // The folder must exist already, since fopen does not create directories.
    g_folder = argv[1];

    CChannel channel(u"bouquet 1", u"1:0:1:6DCA:44D:1:C00000:0:0:0:", u"ZDF", u"192",
                     COleDateTime(2026, 1, 2, 3, 4, 5), 0, 0, 0);
    // 1.5 / 24 of a day is 90 minutes. The umlauts put characters outside ASCII into the seed.
    CEPG epg(u"1:0:1:6DCA:44D:1:C00000:0:0:0:", COleDateTime(2026, 12, 14, 20, 15, 0).m_dt, 1.5 / 24, u"Film",
             u"Ein Film über \u00e4ußerst Wichtiges");
    CRecordInfo record(u"bouquet 1", &channel, &epg, 0, REC_OUTSTREAM_MPG, DisplayModeTV, u"Beschreibung");
    WriteObject("record-info", 0, record);

    CRecordInfoArray records;
    // The containers get copies made with new, as record itself lives on the stack.
    records.Add(new CRecordInfo(record));
    records.Add(new CRecordInfo(u"bouquet 2", &channel, &epg, 1, REC_OUTSTREAM_LIVE, DisplayModeRadio, u"Radio"));
    WriteObject("record-info-array", 1, records);

    CStreamSettings settings;
    WriteObject("stream-settings", 2, settings);

    CBouquet bouquet(u"1:7:1:0:0:0:0:0:0:0:FROM BOUQUET \"userbouquet.favourites.tv\"", u"Favoriten");
    bouquet.AddChannel(MakeChannel());
    WriteObject("bouquet", 3, bouquet);

    CBouquetArray bouquets;
    bouquets.Add(new CBouquet(bouquet));
    bouquets.Add(new CBouquet(u"2", u"Sport"));
    WriteObject("bouquet-array", 4, bouquets);

    CChannel* pChannel = MakeChannel();
    WriteObject("channel", 5, *pChannel);

    CChannelArray channels;
    channels.Add(pChannel);
    channels.Add(new CChannel(channel));
    WriteObject("channel-array", 6, channels);

    WriteObject("epg", 7, epg);

    CPID pid(u"0x1ff", u"Deutsch", 1, 0);
    WriteObject("pid", 8, pid);

    CPIDArray pids;
    pids.Add(new CPID(pid));
    pids.Add(new CPID(u"0x200", u"Dolby", 2, 1));
    WriteObject("pid-array", 9, pids);

    // The cast to CObject* selects the form that writes a class record before the object. The
    // channel comes twice on purpose: the archive stores the second one as a reference to the
    // first, the case for which LoadAnyObject collects its pointers in a set.
    Write("object", 10, fuzz::StoreArchive([&](CArchive& ar) {
              ar << static_cast<CObject*>(&channel) << static_cast<CObject*>(&epg) << static_cast<CObject*>(&channel);
          }));

    Write("values", 11, fuzz::StoreArchive([&](CArchive& ar) {
              CStringArray strings;
              strings.Add(CString(u"eins"));
              strings.Add(CString(u"zwei"));
              // Each value follows the kind byte that LoadValues switches on, from 0 for a CString
              // to 4 for the string array. The BYTE casts matter, as a plain int would take four
              // bytes.
              ar << BYTE(0) << CString(u"Grüße") << BYTE(1) << CStringA("narrow") << BYTE(2)
                 << COleDateTime(2026, 12, 14, 8, 0, 0) << BYTE(3) << COleDateTimeSpan(1, 2, 3, 4) << BYTE(4);
              strings.Serialize(ar);
          }));
    return 0;
}
