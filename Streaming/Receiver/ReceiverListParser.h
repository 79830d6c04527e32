// The readers of the receiver's list replies: bouquets, channels, sub-services and programme
// guides, one reader per firmware form. CNHttpReader's list operations send the request and hand
// the reply body over as UTF-8 bytes; the readers fill the caller's lists, adding what one reply
// holds in one step under the target list's lock when the reading ends (also when it stops at a
// fault). Kept apart from the exchange so that the parsing can be measured and tested on its own.
//
// Every reader takes the body's bytes (UTF-8; the XML readers take the string over and parse it
// where it stands) or, alike, a UTF-16 text.
#pragma once

#include <string>
#include <string_view>

#include "BouquetArray.h"

class CFORTISServiceArray;

class AFX_EXT_CLASS CReceiverListParser {
public:
    // Neutrino lines (SD and HD): "number name" bouquets, "number id name" bouquet channels and
    // "id name" channels and sub-channels. A reply without any LF gives nothing; reading stops at
    // a line that begins with CR LF.
    static void ReadNeutrinoBouquets(const CString& reply, CBouquetArray& bouquets);
    static void ReadNeutrinoBouquets(std::string_view reply, CBouquetArray& bouquets);
    static void ReadNeutrinoBouquetChannels(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels);
    static void ReadNeutrinoBouquetChannels(std::string_view reply, LPCTSTR pszBouquetID, CChannelArray& channels);
    static void ReadNeutrinoChannels(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels);
    static void ReadNeutrinoChannels(std::string_view reply, LPCTSTR pszBouquetID, CChannelArray& channels);

    // Enigma 2 service lists. Bouquet and channel ids are the escaped service references; the
    // comment flag is taken from the reference before escaping.
    enum Enigma2Result {
        Enigma2NotLoaded = -2,   // the reply is not an XML document
        Enigma2NoList = -1,      // no "e2servicelist"
        Enigma2EntryFailed = 0,  // an entry without reference or name ended the reading
        Enigma2Complete = 1,
    };
    static int ReadEnigma2Bouquets(const CString& reply, CBouquetArray& bouquets);
    static int ReadEnigma2Bouquets(std::string reply, CBouquetArray& bouquets);
    // bSkipDots: entries named "." or ".." are passed over (the listing of a bouquet).
    static int ReadEnigma2Channels(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels,
                                   BOOL bSkipDots);
    static int ReadEnigma2Channels(std::string reply, LPCTSTR pszBouquetID, CChannelArray& channels,
                                   BOOL bSkipDots);
    // Sub-services are default-built channels whose bouquet id, id and name are set afterwards.
    static int ReadEnigma2SubServices(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels);
    static int ReadEnigma2SubServices(std::string reply, LPCTSTR pszBouquetID, CChannelArray& channels);

    // Enigma 1 lines "reference;name[;more]". Bouquets: FALSE (traced) when a line lacks its ";" or
    // its LF; lines without reference or name make no bouquet. Services: one channel per line.
    static BOOL ReadDreamE1Bouquets(const CString& reply, CBouquetArray& bouquets);
    static BOOL ReadDreamE1Bouquets(std::string_view reply, CBouquetArray& bouquets);
    static void ReadDreamE1Channels(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels);
    static void ReadDreamE1Channels(std::string_view reply, LPCTSTR pszBouquetID, CChannelArray& channels);
    // The video channels of "xml/currentservicedata"; ids are the escaped references.
    static BOOL ReadDreamE1SubServices(const CString& reply, LPCTSTR pszBouquetID, CChannelArray& channels);
    static BOOL ReadDreamE1SubServices(std::string reply, LPCTSTR pszBouquetID, CChannelArray& channels);

    // Fortis favourite groups: one bouquet per named "fav" element, id "sat_idx", FavID "idx".
    static BOOL ReadFortisFavouriteGroups(const CString& reply, CBouquetArray& bouquets);
    static BOOL ReadFortisFavouriteGroups(std::string reply, CBouquetArray& bouquets);
    // The services of `services` whose favourite mask has the bit of the bouquet's FavID.
    static void ReadFortisFavouriteChannels(const CFORTISServiceArray& services, CBouquet& bouquet);

    // Programme guides. TRUE when the reply was read to its end, whereupon the caller cleans the
    // guide up; FALSE when the Enigma 2 or Fortis reading stopped at a fault (the events read so
    // far stay). The Neutrino and Enigma 1 readers always give TRUE.
    static BOOL ReadNeutrinoEPG(const CString& reply, CEPGArray& epg);
    static BOOL ReadNeutrinoEPG(std::string_view reply, CEPGArray& epg);
    // A reply that is not XML also marks the guide not loadable.
    static BOOL ReadEnigma2EPG(const CString& reply, CEPGArray& epg);
    static BOOL ReadEnigma2EPG(std::string reply, CEPGArray& epg);
    // Every event of the page carries the channel's id as its own.
    static BOOL ReadDreamE1EPG(const CString& reply, LPCTSTR pszChannelID, CEPGArray& epg);
    static BOOL ReadDreamE1EPG(std::string_view reply, LPCTSTR pszChannelID, CEPGArray& epg);
    static BOOL ReadFortisEPG(const CString& reply, CEPGArray& epg);
    static BOOL ReadFortisEPG(std::string reply, CEPGArray& epg);

    // A Fortis date "YYYY-MM-DDTHH:MM", optionally followed by seconds, as local time. FALSE when
    // the text does not have that shape; TRUE otherwise, with the date invalid when it names no
    // calendar time.
    static BOOL ConvertFORTISDate(LPCTSTR pszDate, COleDateTime& date);
    // Whole seconds since 1970 (decimal text, 64-bit) as a local date; invalid when the local
    // time cannot be had.
    static COleDateTime UnixTimeToDate(LPCTSTR pszSeconds);
};
