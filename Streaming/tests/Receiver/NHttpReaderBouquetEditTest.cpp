// Editing the bouquets of a Neutrino receiver, against the receiver simulator.
#include <gtest/gtest.h>

#include <functional>

#include "Bouquet.h"
#include "BoxControlTestSupport.h"

using namespace BoxControlTest;

namespace {

// Builds a bouquet that the caller owns; the tests hold it in a unique_ptr. The name, "Sport", and
// the channel name, "Kanal", are the same throughout, as the edits tested here send only the ids.
// An empty list gives a bouquet without channels.
CBouquet* MakeBouquet(LPCTSTR id, std::initializer_list<LPCTSTR> channels)
{
    auto* bouquet = new CBouquet(id, u"Sport");
    for (LPCTSTR channel : channels)
        bouquet->AddChannel(new CChannel(id, channel, u"Kanal", u"", COleDateTime(), 0, 0, 0));
    return bouquet;
}

// Splits a query at its separators first and decodes each value afterwards, as a receiver does.
std::vector<std::pair<std::string, std::string>> QueryOf(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> out;
    const size_t q = path.find('?');
    if (q == std::string::npos) return out;
    std::string query = path.substr(q + 1);
    size_t from = 0;
    for (;;) {
        // For "selected=3&bchannels=12ab" the first '&' is at 10, so the first item is
        // "selected=3" and the next search starts at 11. No further '&' is found there, so the
        // rest is the last item. Because decoding comes after the split, a value "a%26b" ends up
        // as "a&b" and not as two items.
        const size_t amp = query.find('&', from);
        const std::string item = query.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        const size_t eq = item.find('=');
        // RoutingTarget decodes the percent escapes of a target.
        out.emplace_back(item.substr(0, eq), ReceiverSim::RoutingTarget(item.substr(eq + 1)));
        if (amp == std::string::npos) break;
        from = amp + 1;
    }
    return out;
}

}  // namespace

// Runs each edit against each receiver family and compares the complete list of requests, so an
// extra or repeated request fails as well as a wrong path.
TEST(NHttpReaderBouquetEdit, RequestPathsPerFamily)
{
    // Both bouquets are captured by reference in the table below and must live as long as it does.
    std::unique_ptr<CBouquet> two(MakeBouquet(u"3", {u"12ab", u"34cd"}));
    std::unique_ptr<CBouquet> one(MakeBouquet(u"4", {u"56ef"}));
    struct Case {
        const char* name;
        std::function<BOOL(CNHttpReader&)> run;
        const char* path;       // the same for every family
        bool enigmaSendsNothing;  // ReloadBouquets: no request for Enigma 2 and Enigma 1
    };
    // The channel ids are joined with a comma and a space, then encoded: "12ab, 34cd" becomes
    // "12ab%2C%2034cd", and a single id has no separator. The three MoveBouquet rows fix the
    // direction: 1 moves up, while 0 and -1 both move down.
    const Case cases[] = {
        {"BouquetChangeChannels two", [&](CNHttpReader& r) { return r.BouquetChangeChannels(two.get()); },
         "control/changebouquet?selected=3&bchannels=12ab%2C%2034cd", false},
        {"BouquetChangeChannels one", [&](CNHttpReader& r) { return r.BouquetChangeChannels(one.get()); },
         "control/changebouquet?selected=4&bchannels=56ef", false},
        {"RenameBouquet", [](CNHttpReader& r) { return r.RenameBouquet(u"Sport Alt", u"Sport Extra"); },
         "control/renamebouquet?selected=Sport%20Alt&nameto=Sport%20Extra", false},
        {"MoveBouquet up", [](CNHttpReader& r) { return r.MoveBouquet(u"Sport Extra", 1); },
         "control/movebouquet?selected=Sport%20Extra&action=up", false},
        {"MoveBouquet 0", [](CNHttpReader& r) { return r.MoveBouquet(u"Sport", 0); },
         "control/movebouquet?selected=Sport&action=down", false},
        {"MoveBouquet -1", [](CNHttpReader& r) { return r.MoveBouquet(u"Sport", -1); },
         "control/movebouquet?selected=Sport&action=down", false},
        {"DeleteBouquet", [](CNHttpReader& r) { return r.DeleteBouquet(u"Sport Extra"); },
         "control/deletebouquet?selected=Sport%20Extra", false},
        {"SetBouquet", [](CNHttpReader& r) { return r.SetBouquet(u"Sport Extra"); },
         "control/setbouquet?selected=Sport%20Extra", false},
        {"ReloadBouquets", [](CNHttpReader& r) { return r.ReloadBouquets(); }, "control/updatebouquet", true},
        {"SaveBouquet", [](CNHttpReader& r) { return r.SaveBouquet(); }, "control/savebouquet", false},
    };
    for (Family family : kFamilies) {
        Box box(family);
        const bool enigma = family == Family::Enigma2 || family == Family::Enigma1;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(ReceiverSim::FamilyFolder(family)) + ": " + c.name);
            // The cases share one box per family, so the requests of the case before have to be
            // dropped first.
            box.sim.ClearRequests();
            const BOOL result = c.run(*box.reader);
            // Here FALSE must come without any request, so there is no path to compare and the
            // rest of the loop body is skipped.
            if (enigma && c.enigmaSendsNothing) {
                EXPECT_FALSE(result);
                EXPECT_TRUE(Paths(box.sim).empty());
                continue;
            }
            EXPECT_EQ(Paths(box.sim), std::vector<std::string>{c.path});
            // Enigma 2 boxes do not know the Neutrino paths (404); the others answer "ok".
            EXPECT_EQ(result, family == Family::Enigma2 ? FALSE : TRUE);
        }
    }
}

// Checks the encoding twice: against the literal bytes of the path, and by reading the query back
// as a receiver would.
TEST(NHttpReaderBouquetEdit, UserTextIsPercentEncodedAsUtf8)
{
    Box box(Family::NeutrinoHD);
    // The texts hold the characters that mean something in a URL: '&' and '=' divide a query, '#'
    // starts a fragment and '+' is often read as a space. The umlauts and the ß take two bytes
    // each in UTF-8, so ß must appear as %C3%9F.
    const char16_t* const selected = u"Filme & Serien #1";
    const char16_t* const name = u"Sport+Spiel & Spaß für Österreich #2=ü";
    ASSERT_TRUE(box.reader->RenameBouquet(selected, name));
    // Stops the test here if no request was sent, as the next line takes the first element
    // unchecked.
    ASSERT_EQ(box.sim.RequestCount(), 1u);
    const std::string path = Paths(box.sim)[0];
    EXPECT_EQ(path,
              "control/renamebouquet?selected=Filme%20%26%20Serien%20%231"
              "&nameto=Sport%2BSpiel%20%26%20Spa%C3%9F%20f%C3%BCr%20%C3%96sterreich%20%232%3D%C3%BC");
    // What the receiver reads back: exactly two values, each the user's text.
    const auto query = QueryOf(path);
    // Had the '&' in each of the two texts gone out unencoded, the split would give four items
    // instead of two.
    ASSERT_EQ(query.size(), 2u);
    EXPECT_EQ(query[0].first, "selected");
    EXPECT_EQ(query[0].second, Utf8(selected));
    EXPECT_EQ(query[1].first, "nameto");
    EXPECT_EQ(query[1].second, Utf8(name));

    // The other operations that carry a bouquet name encode it the same way.
    for (auto run : {+[](CNHttpReader& r, LPCTSTR s) { return r.MoveBouquet(s, 1); },
                     +[](CNHttpReader& r, LPCTSTR s) { return r.DeleteBouquet(s); },
                     +[](CNHttpReader& r, LPCTSTR s) { return r.SetBouquet(s); }}) {
        box.sim.ClearRequests();
        // The unary plus turns each lambda into a plain function pointer, which gives the three
        // entries of the list one common type.
        EXPECT_TRUE(run(*box.reader, name));
        const auto q = QueryOf(Paths(box.sim).at(0));
        // At least one rather than exactly one, because MoveBouquet sends an action after the
        // name.
        ASSERT_GE(q.size(), 1u);
        EXPECT_EQ(q[0].first, "selected");
        EXPECT_EQ(q[0].second, Utf8(name));
    }

    // Channel ids with characters of the query syntax stay inside the channel list.
    std::unique_ptr<CBouquet> odd(MakeBouquet(u"a&b", {u"x=1", u"y#2"}));
    box.sim.ClearRequests();
    EXPECT_TRUE(box.reader->BouquetChangeChannels(odd.get()));
    const auto q = QueryOf(Paths(box.sim).at(0));
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].second, "a&b");
    EXPECT_EQ(q[1].first, "bchannels");
    // The separator of the list is encoded along with the ids, so the whole list comes back as one
    // value.
    EXPECT_EQ(q[1].second, "x=1, y#2");
}

// Covers the ways an edit returns FALSE: arguments refused before anything is sent, a reply with
// the wrong text, an error status, and a connection closed without a reply.
TEST(NHttpReaderBouquetEdit, MissingArgumentsAndRefusedReplies)
{
    Box box(Family::NeutrinoSD);
    // A bouquet without channels is refused just like a null pointer.
    std::unique_ptr<CBouquet> empty(MakeBouquet(u"5", {}));
    EXPECT_FALSE(box.reader->BouquetChangeChannels(empty.get()));
    EXPECT_FALSE(box.reader->BouquetChangeChannels(nullptr));
    EXPECT_FALSE(box.reader->RenameBouquet(nullptr, u"x"));
    EXPECT_FALSE(box.reader->RenameBouquet(u"x", nullptr));
    EXPECT_FALSE(box.reader->MoveBouquet(nullptr, 1));
    EXPECT_FALSE(box.reader->DeleteBouquet(nullptr));
    EXPECT_FALSE(box.reader->SetBouquet(nullptr));
    // Shows that the refusals above came from the argument checks: no request reached the
    // simulator, so no reply can have caused them.
    EXPECT_EQ(box.sim.RequestCount(), 0u);

    // Only a reply that begins with "ok" counts.
    box.sim.SetReply("/control/savebouquet", {200, "text/plain", "error: ok later\n"});
    EXPECT_FALSE(box.reader->SaveBouquet());
    box.sim.SetReply("/control/savebouquet", {200, "text/plain", "ok\n"});
    EXPECT_TRUE(box.reader->SaveBouquet());
    // The fault is bound to the path of the call that follows, here an answer with status 500; the
    // next one drops the connection instead.
    box.sim.SetFault({ReceiverSim::FaultKind::WrongStatus, "/control/updatebouquet", 1, 0, 0, 500, 0});
    EXPECT_FALSE(box.reader->ReloadBouquets());
    box.sim.SetFault({ReceiverSim::FaultKind::CloseWithoutReply, "/control/deletebouquet", 1, 0, 0, 0, 0});
    EXPECT_FALSE(box.reader->DeleteBouquet(u"x"));

    // A stopped reader still edits: the stop signal is not asked.
    box.sim.ClearFault();
    box.reader->StopReading();
    // Drops the requests of the earlier calls, so the count of 1 belongs to SetBouquet and proves
    // that it really was sent.
    box.sim.ClearRequests();
    EXPECT_TRUE(box.reader->SetBouquet(u"x"));
    EXPECT_EQ(box.sim.RequestCount(), 1u);
}
