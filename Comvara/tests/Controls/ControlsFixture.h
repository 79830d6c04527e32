// A small receiver content for the control tests: two TV bouquets, the first with four channels
// (one current, one comment line) and the first channel with an evening of EPG events that has a
// gap between 19:00 and 20:00.
#pragma once

#include "BouquetArray.h"
#include "OleDateTime.h"

// The raw pointers are shortcuts into the model built by the constructor; the fixture itself
// deletes none of them. Tests rely on the exact order and times below.
struct ControlsFixture {
    CBouquetArray bouquets;
    CBouquet* favourites = nullptr;
    CBouquet* news = nullptr;
    CChannel* first = nullptr;

    static double At(int hour, int minute, int second = 0) { return COleDateTime(2026, 12, 14, hour, minute, second).m_dt; }
    // OLE dates count in days and a day has 1440 minutes, so Minutes(60) is 1/24.
    static double Minutes(int minutes) { return minutes / 1440.0; }

    ControlsFixture()
    {
        favourites = new CBouquet(u"1:7:1:0:0:0:0:0:0:0:FROM BOUQUET \"userbouquet.favourites.tv\" ORDER BY bouquet", u"Favourites (TV)");
        news = new CBouquet(u"1:7:1:0:0:0:0:0:0:0:FROM BOUQUET \"userbouquet.news.tv\" ORDER BY bouquet", u"Nachrichten");
        bouquets.Add(favourites);
        bouquets.Add(news);
        const COleDateTime never;
        first = new CChannel(favourites->GetID(), u"1:0:19:283D:3FB:1:C00000:0:0:0:", u"Das Erste HD", u"192", never, 1, 0, 0);
        favourites->AddChannel(first);
        favourites->AddChannel(new CChannel(favourites->GetID(), u"1:0:19:2B66:3F3:1:C00000:0:0:0:", u"ZDF HD", u"192", never, 0, 0, 0));
        // The comment line takes index 2 like any channel, which puts the next one at index 3.
        favourites->AddChannel(new CChannel(favourites->GetID(), u"1:64:1:0:0:0:0:0:0:0:", u"--- Regional ---", u"", never, 0, 1, 0));
        favourites->AddChannel(new CChannel(favourites->GetID(), u"1:0:19:2B7A:3F3:1:C00000:0:0:0:", u"WDR HD Köln", u"192", never, 0, 0, 0));
        news->AddChannel(new CChannel(news->GetID(), u"1:0:19:2B8E:3F2:1:C00000:0:0:0:", u"tagesschau24 HD", u"192", never, 0, 0, 0));

        CEPGArray* epg = first->GetEPGArray();
        // The first event ends at 19:00 and the next starts at 20:00. From there they join without
        // a break: 20:15 plus 90 minutes is 21:45, and the last one ends at 22:15.
        epg->Add(new CEPG(u"5001", At(18, 0), Minutes(60), u"Sportschau", u"Fußball-Bundesliga, 14. Spieltag"));
        epg->Add(new CEPG(u"5002", At(20, 0), Minutes(15), u"Tagesschau", u"Die Nachrichten des Tages"));
        epg->Add(new CEPG(u"5003", At(20, 15), Minutes(90), u"Tatort: Der Fall Holdt", u"Ein Kriminalfall aus Niedersachsen"));
        epg->Add(new CEPG(u"5004", At(21, 45), Minutes(30), u"Tagesthemen", u"Mit dem Wetter"));
        // Index 2 is the event at 20:15, the only one marked.
        epg->GetAt(2)->SetMarked(TRUE);
    }
};
