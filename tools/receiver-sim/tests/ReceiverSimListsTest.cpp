/*
 * Checks the generated channel lists and programme guides twice, first as strings straight from
 * the generator and then as replies of a running simulator. The first test counts entry markers in
 * each family's format and hands the XML formats to xmllint by way of temporary files. The second
 * starts one simulator per family, installs small lists and reads them back through a plain socket
 * client. It can compare whole bodies because equal arguments must give equal text, which the
 * first test asserts for the guide.
 */
#include <gtest/gtest.h>

#include "ReceiverSim.h"
#include "ReceiverSimLists.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using Family = ReceiverSim::Family;
namespace fs = std::filesystem;

const Family kFamilies[] = {Family::Enigma2, Family::Enigma1, Family::NeutrinoSD, Family::NeutrinoHD,
                            Family::Fortis};
constexpr long long kFirstStart = 1709265600;  // 2024-03-01 04:00 UTC

bool WellFormed(const fs::path& file)
{
    // The path stands in single quotes for the shell, so it must not hold one itself. If xmllint
    // cannot be run the status is nonzero too, and the file counts as malformed.
    const std::string cmd = "xmllint --noout '" + file.string() + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // The search goes on behind each hit, so matches do not overlap. An empty `what` would be
    // found at the same place for ever.
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

std::string Get(uint16_t port, const std::string& path)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The path comes without its leading slash. Reading below ends only when the server closes the
    // connection or the receive timeout runs out.
    const std::string request = "GET /" + path + " HTTP/1.0\r\nAuthorization: Basic Og==\r\n\r\n";
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

std::string Body(const std::string& reply)
{
    // A raw reply has no HTTP head and starts with its XML, so it is all body. An HTTP reply
    // starts with its status line and is cut at the blank line.
    if (reply.rfind("<?xml", 0) == 0) return reply;
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}
}  // namespace

TEST(ReceiverSimLists, GeneratedListsHoldTheAskedSizeAndAreWellFormed)
{
    const fs::path dir = fs::temp_directory_path() / ("receiver-sim-lists-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (Family family : kFamilies) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(family));
        const std::string list = ReceiverSimLists::ChannelList(family, 2000);
        int events = 0;
        // One byte more than 2 MiB is asked for, 2097153, so the check for more than 2097152 holds
        // only if the guide reaches the full size.
        const std::string guide = ReceiverSimLists::Guide(family, ReceiverSimLists::ChannelId(family, 0),
                                                          2u * 1024 * 1024 + 1, kFirstStart, &events);
        EXPECT_GT(guide.size(), 2u * 1024 * 1024);
        EXPECT_GT(events, 100);
        EXPECT_EQ(ReceiverSimLists::Guide(family, ReceiverSimLists::ChannelId(family, 0), 2u * 1024 * 1024 + 1,
                                          kFirstStart),
                  guide);

        // The set drops duplicates, so 2000 entries mean that no two channels share an id.
        std::set<std::string> ids;
        for (int i = 0; i < 2000; ++i) ids.insert(ReceiverSimLists::ChannelId(family, i));
        EXPECT_EQ(ids.size(), 2000u);

        switch (family) {
        case Family::Enigma2:
            EXPECT_EQ(Count(list, "<e2service>"), 2000u);
            EXPECT_EQ(Count(guide, "<e2event>"), static_cast<std::size_t>(events));
            break;
        case Family::Fortis:
            EXPECT_EQ(Count(list, "<svc "), 2000u);
            EXPECT_EQ(Count(guide, "<evt "), static_cast<std::size_t>(events));
            break;
        case Family::Enigma1:
            EXPECT_EQ(Count(list, "\n"), 2000u);
            // Events are counted by the channel id here, so the id has to occur once per event.
            EXPECT_EQ(Count(guide, ReceiverSimLists::ChannelId(family, 0)), static_cast<std::size_t>(events));
            break;
        default:
            EXPECT_EQ(Count(list, family == Family::NeutrinoHD ? "\r\n" : "\n"), 2000u);
            EXPECT_EQ(Count(guide, "\n"), static_cast<std::size_t>(events));
            break;
        }
        if (family == Family::Enigma2 || family == Family::Fortis) {
            const fs::path listFile = dir / (std::string(ReceiverSim::FamilyFolder(family)) + "-list.xml");
            const fs::path guideFile = dir / (std::string(ReceiverSim::FamilyFolder(family)) + "-guide.xml");
            // The unnamed stream is closed at the end of its statement, so the file is complete
            // before xmllint reads it.
            std::ofstream(listFile, std::ios::binary) << list;
            std::ofstream(guideFile, std::ios::binary) << guide;
            EXPECT_TRUE(WellFormed(listFile));
            EXPECT_TRUE(WellFormed(guideFile));
        }
    }
    fs::remove_all(dir);
}

TEST(ReceiverSimLists, InstallServesTheGeneratedListsAtTheFamilysRoutes)
{
    struct Case
    {
        Family family;
        const char* list;
        const char* guide;
    };
    const Case cases[] = {
        {Family::Enigma2,
         "web/getservices?sRef=1:7:1:0:0:0:0:0:0:0:(type%20==%201)%20%7C%7C%20(type==2)%7C%7C%20(type%20==%2017)%20%7C%7C%20"
         "(type%20==%20195)%20%7C%7C%20(type%20==%2025)%20ORDER%20BY%20name",
         "web/epgservice?sRef=1:0:19:2B66:3F3:1:C00000:0:0:0:"},
        {Family::Enigma1, "cgi-bin/getServices?ref=1:15:fffffffe:12:ffffffff:0:0:0:0:0:",
         "cgi-bin/getcurrentepg?ref=1:0:1:2ee2:441:1:c00000:0:0:0:"},
        {Family::NeutrinoSD, "control/channellist", "control/epg?c00003f300012b66"},
        {Family::NeutrinoHD, "control/channellist", "control/epg?c00003f300012b66"},
        {Family::Fortis, "frql?q=svc_list", "frql?q=epg_info&svc_type=0&svc_idx=100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(c.family));
        ReceiverSim sim(c.family);
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        // Installed after the start, so the lists have to take effect on a simulator that is
        // already serving.
        ReceiverSimLists::Install(sim, 50, 64 * 1024, kFirstStart);
        EXPECT_EQ(Body(Get(sim.Port(), c.list)), ReceiverSimLists::ChannelList(c.family, 50));
        EXPECT_EQ(Body(Get(sim.Port(), c.guide)),
                  ReceiverSimLists::Guide(c.family, ReceiverSimLists::ChannelId(c.family, 0), 64 * 1024, kFirstStart));
        sim.Stop();
    }
}
