/*
 * Plays the live side of an Enigma 2 receiver: a zap request changes the current channel, and the
 * status requests report PIDs parsed from that channel's own stream. Answer builds these replies,
 * with Find matching the service reference and ReadPids walking PAT and PMT through FirstSection.
 * Follow replaces the handler with one that merges these answers into those of a ReceiverSimLive.
 * The channel list stays unchanged after construction and is read without a lock, while m_lock
 * guards the current reference and the zap log, which the handler and the accessors share.
 */
#include "ReceiverLiveStreams.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t kPacket = 188;

std::string Xml(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body; }

ReceiverSim::Reply XmlReply(const std::string& body) { return {200, "text/xml; charset=UTF-8", Xml(body)}; }

// The section that starts in the payload of the first packet of the PID with a start indicator.
std::string FirstSection(const std::string& ts, unsigned pid)
{
    // Walks whole packets from offset 0 and skips those without the sync byte 0x47; it does not
    // search for a shifted packet start.
    for (std::size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        const auto* p = reinterpret_cast<const unsigned char*>(ts.data() + at);
        if (p[0] != 0x47) continue;
        const unsigned thisPid = ((p[1] & 0x1F) << 8) | p[2];
        if (thisPid != pid || !(p[1] & 0x40)) continue;
        std::size_t off = 4;
        // An adaptation field takes its length byte plus that many bytes. With p[4] = 7 the
        // payload starts at 4 + 1 + 7 = 12, and with a pointer field of 0 the section starts at
        // 13.
        if (p[3] & 0x20) off += 1 + p[4];
        if (!(p[3] & 0x10) || off >= kPacket) continue;
        off += 1 + p[off];  // pointer field
        if (off + 3 > kPacket) continue;
        // The 12-bit length counts the bytes after the three header bytes, so a length of 23 gives
        // a section of 26. A section that runs on into further packets is cut at the end of this
        // one.
        const std::size_t length = ((p[off + 1] & 0x0F) << 8) | p[off + 2];
        return std::string(reinterpret_cast<const char*>(p + off), std::min(kPacket - off, length + 3));
    }
    return {};
}

// The text of the first `tag` element of `body`; nullopt when there is none.
std::optional<std::string> TagText(const std::string& body, const std::string& tag)
{
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const std::size_t a = body.find(open);
    const std::size_t b = a == std::string::npos ? a : body.find(close, a);
    if (b == std::string::npos) return std::nullopt;
    return body.substr(a + open.size(), b - a - open.size());
}

// Replaces the text of the first `tag` element; a body without that element comes back unchanged.
std::string SetTagText(const std::string& body, const std::string& tag, const std::string& value)
{
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const std::size_t a = body.find(open);
    const std::size_t b = a == std::string::npos ? a : body.find(close, a);
    if (b == std::string::npos) return body;
    return body.substr(0, a + open.size()) + value + body.substr(b);
}

bool HasDescriptor(const unsigned char* d, std::size_t n, unsigned char tag)
{
    // Each descriptor is a tag byte, a length byte and that many bytes of content, so the step is
    // 2 plus the length. The bound keeps both header bytes inside n.
    for (std::size_t i = 0; i + 2 <= n; i += 2 + d[i + 1])
        if (d[i] == tag) return true;
    return false;
}

}  // namespace

std::vector<ReceiverLiveStreams::Pid> ReceiverLiveStreams::ReadPids(const std::string& stream, unsigned* pmtPid)
{
    std::vector<Pid> out;
    const std::string pat = FirstSection(stream, 0);
    // A PAT has 8 header bytes and a 4-byte CRC, so 12 is the smallest size. This return leaves
    // *pmtPid untouched, so a caller should set it beforehand, as Answer does.
    if (pat.size() < 12) return out;
    const auto* a = reinterpret_cast<const unsigned char*>(pat.data());
    unsigned pmt = 0;
    // Entries are four bytes: programme number, then PID. 00 01 E1 00 is programme 1 with its PMT
    // on PID 0x100. Programme 0 names the network PID and is passed over.
    for (std::size_t i = 8; i + 4 <= pat.size() - 4; i += 4) {
        const unsigned program = (a[i] << 8) | a[i + 1];
        if (program != 0) {
            pmt = ((a[i + 2] & 0x1F) << 8) | a[i + 3];
            break;
        }
    }
    if (pmtPid) *pmtPid = pmt;
    const std::string section = FirstSection(stream, pmt);
    if (section.size() < 16) return out;
    const auto* s = reinterpret_cast<const unsigned char*>(section.data());
    const std::size_t end = section.size() - 4;  // CRC
    // The stream entries follow 12 fixed bytes and the programme descriptors, whose 12-bit length
    // is in s[10] and s[11]: F0 06 gives 12 + 6 = 18.
    std::size_t i = 12 + (((s[10] & 0x0F) << 8) | s[11]);
    while (i + 5 <= end) {
        Pid e;
        e.streamType = s[i];
        e.pid = ((s[i + 1] & 0x1F) << 8) | s[i + 2];
        const std::size_t info = ((s[i + 3] & 0x0F) << 8) | s[i + 4];
        e.video = e.streamType == 0x01 || e.streamType == 0x02 || e.streamType == 0x1B || e.streamType == 0x24;
        // Stream type 0x06 is private data, so the AC-3 descriptor 0x6A has to tell what it holds.
        // The loop condition keeps end - i - 5 from going below zero, and min keeps the search
        // inside the section if info claims more.
        e.ac3 = e.streamType == 0x81 ||
                (e.streamType == 0x06 && HasDescriptor(s + i + 5, std::min(info, end - i - 5), 0x6A));
        out.push_back(e);
        i += 5 + info;
    }
    return out;
}

ReceiverLiveStreams::ReceiverLiveStreams(ReceiverSim& sim, std::vector<Channel> channels, std::string current)
    : m_sim(sim), m_channels(std::move(channels)), m_current(std::move(current))
{
    ReceiverStreamPort::Options options;
    options.family = ReceiverSim::Family::Enigma2;
    options.repeat = 0;
    // a channel runs on: no seam where the fixture starts again, and nothing kept of what it sent
    options.continuous = true;
    options.keepSent = false;
    // at a receiver's pace (near the fixtures' own rate, the SD one the highest): unpaced, a
    // channel arrives at hundreds of megabytes a second and a recording of seconds fills the disk
    options.bitsPerSecond = kLiveBitsPerSecond;
    // Each lookup copies the channel's stream; a path that matches no channel yields an empty one.
    options.streamFor = [this](const std::string& path) {
        const Channel* c = Find(path);
        return c ? c->stream : std::string();
    };
    m_port = std::make_unique<ReceiverStreamPort>(options);
    m_sim.SetHandler([this](const std::string& target) { return Answer(target); });
}

ReceiverLiveStreams::~ReceiverLiveStreams()
{
    // Both the handler and streamFor capture this, so the handler is removed and the port stopped
    // before the members go.
    m_sim.SetHandler(nullptr);
    m_port->Stop();
}

bool ReceiverLiveStreams::Start(uint16_t port) { return m_port->Start(port); }

uint16_t ReceiverLiveStreams::StreamPort() const { return m_port->Port(); }

std::string ReceiverLiveStreams::Current() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_current;
}

std::vector<std::string> ReceiverLiveStreams::Zaps() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_zaps;
}

void ReceiverLiveStreams::ClearZaps()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_zaps.clear();
}

const ReceiverLiveStreams::Channel* ReceiverLiveStreams::Find(const std::string& ref) const
{
    // Case is ignored, so 1:0:19:2b and 1:0:19:2B are the same service. The pointer stays valid
    // for the life of this object because m_channels is not changed.
    for (const Channel& c : m_channels)
        if (c.ref.size() == ref.size() && strcasecmp(c.ref.c_str(), ref.c_str()) == 0) return &c;
    return nullptr;
}

std::optional<ReceiverSim::Reply> ReceiverLiveStreams::Answer(const std::string& target)
{
    static const std::string zap = "/web/zap?sRef=";
    if (target.rfind(zap, 0) == 0) {
        const std::string ref = target.substr(zap.size());
        bool ok = Find(ref) != nullptr;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // The request is logged before its outcome is settled, so Zaps also lists unknown and
            // refused references.
            m_zaps.push_back(ref);
            // A refusal is used up only by a zap that would have worked. After RefuseZaps(1), an
            // unknown reference fails by itself, the next known one is refused and the one after
            // that succeeds.
            if (ok && m_refuse > 0) {
                --m_refuse;
                ok = false;
            }
            if (ok) m_current = ref;
        }
        return XmlReply(std::string("<e2simplexmlresult>\n\t<e2state>") + (ok ? "True" : "False") +
                        "</e2state>\n\t<e2statetext>" + (ok ? "Active service switched" : "Service not found") +
                        "</e2statetext>\n</e2simplexmlresult>\n");
    }
    const bool about = target == "/web/about", current = target == "/web/getcurrent",
               tracks = target == "/web/getaudiotracks";
    if (!about && !current && !tracks) return std::nullopt;
    // Current takes m_lock itself and returns a copy, so this must not be called with the lock
    // held.
    const Channel* c = Find(Current());
    if (!c) return std::nullopt;
    unsigned pmt = 0;
    // With the PIDs hidden, pmt stays 0, video and audio stay "N/A" and the track list comes out
    // empty.
    std::vector<Pid> pids = m_hidePids ? std::vector<Pid>() : ReadPids(c->stream, &pmt);
    std::string video = "N/A", audio = "N/A";
    for (const Pid& p : pids) {
        if (p.video && video == "N/A") video = std::to_string(p.pid);
        if (!p.video && audio == "N/A") audio = std::to_string(p.pid);
    }
    if (tracks) {
        std::string body = "<e2audiotracklist>\n";
        // Ids count the non-video entries from 0, and the first is marked active: with video on
        // 256 and sound on 257 and 258, track 0 is 257 and track 1 is 258.
        int id = 0;
        for (const Pid& p : pids) {
            if (p.video) continue;
            body += "\t<e2audiotrack>\n\t\t<e2audiotrackdescription>" +
                    std::string(p.ac3 ? "Dolby Digital" : "Stereo") +
                    "</e2audiotrackdescription>\n\t\t<e2audiotrackid>" + std::to_string(id) +
                    "</e2audiotrackid>\n\t\t<e2audiotrackpid>" + std::to_string(p.pid) +
                    "</e2audiotrackpid>\n\t\t<e2audiotrackactive>" + (id == 0 ? "True" : "False") +
                    "</e2audiotrackactive>\n\t</e2audiotrack>\n";
            ++id;
        }
        return XmlReply(body + "</e2audiotracklist>\n");
    }
    // The PCR PID is reported as the video PID, so a channel without video shows "N/A" for both.
    const std::string fields = "\t\t<e2servicename>" + c->name + "</e2servicename>\n\t\t<e2apid>" + audio +
                               "</e2apid>\n\t\t<e2vpid>" + video + "</e2vpid>\n\t\t<e2pcrpid>" + video +
                               "</e2pcrpid>\n\t\t<e2pmtpid>" + std::to_string(pmt) + "</e2pmtpid>\n";
    if (about)
        return XmlReply(
            "<e2abouts>\n\t<e2about>\n\t\t<e2enigmaversion>2023-06-11</e2enigmaversion>\n"
            "\t\t<e2model>SimBox 7100</e2model>\n" +
            fields + "\t</e2about>\n</e2abouts>\n");
    return XmlReply("<e2currentserviceinformation>\n\t<e2service>\n\t\t<e2servicereference>" + c->ref +
                    "</e2servicereference>\n" + fields + "\t</e2service>\n</e2currentserviceinformation>\n");
}

void ReceiverLiveStreams::Follow(ReceiverSimLive& live)
{
    // Takes the place of the handler set in the constructor. It holds `live` by reference.
    m_sim.SetHandler([this, &live](const std::string& target) -> std::optional<ReceiverSim::Reply> {
        if (target.rfind("/web/zap?sRef=", 0) == 0) {
            // Answer runs first because it decides on refusals; `live` hears of a zap only once it
            // was accepted here, and its reply is then the one sent.
            std::optional<ReceiverSim::Reply> own = Answer(target);
            // A refused zap leaves the receiver where it was.
            if (own && own->body.find("<e2state>True</e2state>") == std::string::npos) return own;
            return live.Answer(target);
        }
        if (target == "/web/getaudiotracks") return Answer(target);
        if (target != "/web/getcurrent" && target != "/web/about") return live.Answer(target);
        // The base reply comes from `live`, else from the simulator's routes; when neither has
        // one, the reply built here is used whole.
        std::optional<ReceiverSim::Reply> reply = live.Answer(target);
        if (!reply) reply = m_sim.RoutedReply(target);
        const std::optional<ReceiverSim::Reply> own = Answer(target);
        if (!reply || !own) return reply ? reply : own;
        // Only the four PID fields are overwritten, so the name and the other fields stay as the
        // base reply has them. A tag missing on either side changes nothing.
        for (const char* tag : {"e2vpid", "e2apid", "e2pcrpid", "e2pmtpid"})
            if (const std::optional<std::string> value = TagText(own->body, tag))
                reply->body = SetTagText(reply->body, tag, *value);
        return reply;
    });
}

std::vector<ReceiverLiveStreams::Channel> ReceiverLiveStreams::ChannelsOf(const ReceiverSimLive& live,
                                                                          const std::string& sd, const std::string& hd,
                                                                          const std::string& radio)
{
    std::vector<Channel> out;
    for (const auto& [id, service] : live.Services()) {
        // The size check comes first because the subtraction would wrap for a shorter name. The
        // match is case-sensitive: "Sim HD" gets `hd`, "Sim Hd" gets `sd`. A radio service carries
        // `radio` whatever its name.
        const bool isHd = service.name.size() >= 2 && service.name.compare(service.name.size() - 2, 2, "HD") == 0;
        out.push_back({id, service.name, service.radio ? radio : (isHd ? hd : sd), service.radio});
    }
    return out;
}
