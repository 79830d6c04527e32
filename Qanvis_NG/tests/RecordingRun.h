// The program against the receiver simulator and its streaming port (Fortis: UDP), a logind mock on
// a private bus, and a scenario that a worker thread plays as a plug-in's thread does, while the UI
// thread runs the real loop. What the recordings wrote is judged by ffprobe, ffmpeg and xmllint.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "AppRun.h"
#include "CaptureTypes.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "DbusMockLogind.h"
#include "FortisUdpStream.h"
#include "InstanceContainer.h"
#include "NHttpReader.h"
#include "PIDInfo.h"
#include "Profile.h"
#include "Qanvis.h"
#include "ReceiverSim.h"
#include "ReceiverStreamPort.h"
#include "RemoteCall.h"
#include "Trace.h"
#include "TsTimestamps.h"

namespace rec {

inline const char* const kLiveKey = "QanvisNG HD\\_Linux";
// What a running recording holds: the PC awake, sleep refused, the shut-down blocked in the name of
// the recording's title.
inline std::vector<std::string> RecordingLocks(const std::string& title)
{
    return {"idle:sleep|QanvisNG HD|Live TV or a recording|block",
            "shutdown|QanvisNG HD|Record still running. \"" + title + "\"|block",
            "sleep|QanvisNG HD|Record still running.|block"};
}
// The blocking locks, sorted; the frame's own sleep delay (held for its whole life) left out.
inline std::vector<std::string> BlockingLocks(std::vector<std::string> locks)
{
    std::erase_if(locks, [](const std::string& l) { return l.ends_with("|delay"); });
    std::sort(locks.begin(), locks.end());
    return locks;
}

inline std::string U8(const CString& s) { return TextConv::ToUtf8(static_cast<LPCTSTR>(s)); }

inline std::string Shell(const std::string& cmd, int* status = nullptr)
{
    std::string out;
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    const int st = ::pclose(f);
    if (status) *status = st;
    return out;
}

// ffprobe's codec names of the file, one line each.
inline std::string Codecs(const std::string& path)
{
    return Shell("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + path + "' 2>/dev/null");
}
// ffmpeg decodes the file and stops at the first error. A stopped recording may end inside the
// last audio frame: the last 0.3 s are left out.
inline bool DecodesClean(const std::string& path)
{
    const std::string duration =
        Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "' 2>/dev/null");
    const double seconds = duration.empty() ? 0 : std::atof(duration.c_str());
    const std::string limit = seconds > 0.6 ? " -t " + std::to_string(seconds - 0.3) : "";
    int status = -1;
    Shell("ffmpeg -v error -xerror -i '" + path + "'" + limit + " -f null - >/dev/null 2>&1", &status);
    return status == 0 && seconds > 1.0;
}
inline bool WellFormedXml(const std::string& path)
{
    int status = -1;
    Shell("xmllint --noout '" + path + "' >/dev/null 2>&1", &status);
    return status == 0;
}

inline std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A UDP port nobody uses now on 127.0.0.1.
inline uint16_t FreeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

template <size_t N> void Put(WCHAR (&to)[N], const char16_t* text)
{
    size_t i = 0;
    for (; text[i] && i + 1 < N; ++i) to[i] = text[i];
    to[i] = 0;
}

// Action 17 or 16 as a plug-in's view packs it; the int answer, -1 when the call failed.
inline int CallRecord(CQanvisApp& app, int action, const tagPIDINFO& request, int wait = 1)
{
    SAFEARRAY* params = nullptr;
    CCoreTools::AddBufferParamToSafeArray(&params, &request, sizeof request);
    if (action == REMOTEACTION::PluginStopRecord)
        CCoreTools::AddVariantParamToSafeArray(&params, CCoreComVariant(static_cast<LONG>(wait)));
    if (app.RemoteExecute(action, &params) != S_OK) return -1;
    VARIANT v;
    VariantInit(&v);
    int result = -1;
    if (CCoreTools::GetVariantParamFromSafeArray(&params, 0, v) && v.vt == VT_I4) result = v.lVal;
    VariantClear(&v);
    CCoreTools::DestroySafeArray(&params);
    return result;
}

// Three copies of the fixture's transport stream (MPEG-2 video 256, MP2 257, AC-3 258, PMT 4096),
// one playing on after the other: the grabber's analysis takes the first half megabyte.
inline std::string SdStream()
{
    const std::string one = ReceiverStreamPort::ReadFileBytes(std::string(QANVIS_SOURCE_DIR) +
                                                              "/Streaming/tests/data/ts/sd_mpeg2_mp2_ac3.ts");
    std::string all;
    for (uint64_t i = 0; i < 3 && !one.empty(); ++i) all += ShiftTimestamps(one, 198000ULL * i);
    return all;
}

class RecordingFixture : public AppRunFixture {
protected:
    RecordingFixture()
    {
        m_runGuardMs = 90000;
        CNHttpReader::ResetAppQuit();
        CNHttpReader::Reset();
        CCoreTools::SetLocalHostIPAddress(0x7F000001);
        m_video = m_dir.path() + "/Videos";
        m_audio = m_dir.path() + "/Music";
    }
    ~RecordingFixture() override
    {
        if (m_fortis) m_fortis.reset();
        if (m_port) m_port->Stop();
        if (m_sim) m_sim->Stop();
        CNHttpReader::Reset();
        CCoreTools::SetLocalHostIPAddress(0);
    }

    // The simulator of the family with its streaming port (Fortis: the UDP stream on a start
    // request), and the receiver settings for it.
    void StartReceiver(ReceiverSim::Family family, const char16_t* pin = u"", uint64_t bitsPerSecond = 4000000,
                       std::optional<std::size_t> dropAfter = std::nullopt)
    {
        m_family = family;
        // The Neutrino SD receiver's one-time notice is a modal box: seen before, it stays away.
        if (CInstanceContainer* notices = CPoolThreadArray::GetInstanceContainer())
            notices->Add(CCoreTools::GetModuleName(nullptr, TRUE), 631);
        m_sim = std::make_unique<ReceiverSim>(family);
        ASSERT_TRUE(m_sim->Start()) << m_sim->LastError();
        m_stream = SdStream();
        ASSERT_FALSE(m_stream.empty());
        if (family == ReceiverSim::Family::Fortis) {
            FortisUdpStream::Options o;
            o.stream = m_stream;
            o.bitsPerSecond = bitsPerSecond;
            m_fortis = std::make_unique<FortisUdpStream>(*m_sim, o);
            m_streamingPort = FreeUdpPort();
        } else {
            ReceiverStreamPort::Options o;
            o.family = family;
            o.stream = m_stream;
            o.bitsPerSecond = bitsPerSecond;
            o.firstBytes = 12 * 188;
            // After the stream the receiver holds the connection silent, as one that has nothing more.
            if (dropAfter) o.dropAfter = dropAfter;
            else o.stallAfter = m_stream.size();
            m_port = std::make_unique<ReceiverStreamPort>(o);
            ASSERT_TRUE(m_port->Start()) << m_port->LastError();
            m_streamingPort = m_port->Port();
        }
        AppProfile::SetRegistryKey(CString(TextConv::FromUtf8(kLiveKey).c_str()));
        CReceiverSettings rs;
        rs.SetReceiverAdress(u"127.0.0.1");
        rs.SetDBoxIP(0x7F000001);
        rs.SetHttpPort(m_sim->Port());
        rs.SetReceiverMode(0);
        rs.SetStreamingPort(m_streamingPort);
        rs.SetPINCode(pin);
        rs.SetEPGRange(1);
        rs.SetDefaultOutputStream(REC_OUTSTREAM_MPG);
        rs.SetChannelSwitchWaitTime(CReceiverSettings::DEFAULT_CHANNEL_SWITCH_TIMEOUT_MIN);
        ASSERT_TRUE(rs.SaveSettings());
    }

    // The simulator's PIDs made those of the fixture's stream (video 256, German 257, AC-3 258,
    // PMT 4096), on the routes an Enigma 2 reports them.
    void MatchStreamPIDs()
    {
        const std::string root = ReceiverSim::DefaultFixtureRoot() + "/enigma2/";
        auto swap = [](std::string text) {
            for (auto [from, to] : {std::pair<std::string, std::string>{">1101<", ">256<"},
                                    {">1102<", ">257<"},
                                    {">1100<", ">4096<"},
                                    {">1106<", ">258<"},
                                    {">1104<", ">259<"}}) {
                for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
            }
            return text;
        };
        for (const char* route : {"/web/about", "/web/getcurrent", "/web/getaudiotracks"}) {
            const std::string file = std::string(route).substr(5) + ".xml";
            const std::string name = file == "getaudiotracks.xml" ? "audiotracks.xml" : file;
            m_sim->SetReply(route, {200, "text/xml; charset=UTF-8", swap(ReadFile(root + name))});
        }
    }

    // A plug-in's request for the fixture's TV channel: video, German sound and the PMT.
    tagPIDINFO Request(const char16_t* title = u"Tatort") const
    {
        tagPIDINFO r{};
        Put(r.szPID[0], u"256");
        Put(r.szPIDName[0], u"Video");
        Put(r.szPID[1], u"257");
        Put(r.szPIDName[1], u"Deutsch");
        Put(r.szPID[2], u"4096");
        Put(r.szPIDName[2], u"pmt");
        r.nPIDIndex[0] = 0;
        r.nPIDIndex[1] = -1;
        r.wPIDCount = 2;
        Put(r.szTitle, title);
        Put(r.szChannelName, u"Kanal Eins");
        Put(r.szChannelID, m_family == ReceiverSim::Family::Fortis ? u"7" : u"1:0:19:2B66:3F3:1:C00000:0:0:0:");
        Put(r.szSatIdx, u"2");
        Put(r.szRecordID, u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
        r.dwReceiverIP = 0x7F000001;
        r.nOutputFormat = REC_OUTSTREAM_MPG;
        r.bPeriodical = 1;
        r.nHttpPort = m_sim ? m_sim->Port() : 0;
        r.nStreamingPort = m_streamingPort;
        r.dwMinReadTimeout = 0;
        r.dwMaxReadTimeout = 300;
        return r;
    }

    // The recording folders and names of the program, set on the UI thread after the start.
    void PrepareApp(CQanvisApp& app)
    {
        CStreamSettings& s = app.m_StreamSettings;
        s.m_strVideoDirectory = CString(TextConv::FromUtf8(m_video).c_str());
        s.m_strAudioDirectory = CString(TextConv::FromUtf8(m_audio).c_str());
        s.m_bFileNameWithChannel = 1;
        s.m_bFileNameWithTitle = 1;
        s.m_bFileNameWithDate = 0;
        s.m_bFileNameWithTime = 0;
        s.m_bNoFileSizeLimit = 1;
        s.m_bUseSubDirectoryOnPeriodicals = 1;
        s.m_bPassPIDInfo = 1;
        KernwerkSetTraceLevel(CTRACE_LEVEL_ALL);
    }

    // Runs the program; the scenario plays on a worker thread once the start-up is over, and the
    // program is told to quit when it returns.
    AppRunResult RunScenario(std::function<void(CQanvisApp&)> scenario)
    {
        std::thread worker;
        std::atomic<bool> done{false};
        QTimer poll;
        AppRunResult r = Run("", [&](CQanvisApp& app) {
            QObject::connect(&poll, &QTimer::timeout, [&, papp = &app] {
                // the scenario begins once the start-up's wait for the receiver is over
                if (!worker.joinable()) {
                    if (!Started(*papp)) return;
                    PrepareApp(*papp);
                    worker = std::thread([&, papp] {
                        scenario(*papp);
                        done = true;
                    });
                    return;
                }
                if (!done) return;
                poll.stop();
                if (papp->m_pMainWnd) papp->m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
            });
            poll.start(20);
        });
        if (worker.joinable()) worker.join();
        return r;
    }

    static bool Started(const CQanvisApp& app)
    {
        const std::vector<CString> steps = app.GetStepTrace();
        return !steps.empty() && steps.back() == CString(u"started");
    }

    // Waits (bounded) until the receiver has sent the whole stream once.
    void WaitForStreamSent()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            size_t sent = 0;
            if (m_fortis) sent = m_fortis->Sent().size();
            else if (m_port)
                for (const std::string& s : m_port->SentStreams()) sent = std::max(sent, s.size());
            if (sent >= m_stream.size()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // what arrived last reaches the writer
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }

    // A value of the UI thread's state, read there.
    template <typename F> static auto OnUi(CQanvisApp& app, F f)
    {
        decltype(f()) value{};
        app.RunOnUiThread([&]() -> LRESULT {
            value = f();
            return 1;
        });
        return value;
    }

    // The request lines the receiver's streaming side saw.
    std::vector<std::string> StreamRequestLines() const
    {
        std::vector<std::string> lines;
        const std::vector<std::string> all = m_port ? m_port->Requests() : m_sim->Requests();
        for (const std::string& r : all) {
            const std::string line = r.substr(0, r.find("\r\n"));
            if (m_port || line.find("start_streaming") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    // Everything a finished recording of the fixture must be: the files of a program stream and
    // its side file, which the oracles accept.
    void ExpectRecording(const std::string& folder, const std::string& base, bool sideFile = true)
    {
        const std::string mpg = folder + "/" + base + ".mpg";
        EXPECT_THAT(FilesIn(folder), testing::Contains(base + ".mpg")) << folder;
        ASSERT_TRUE(std::filesystem::exists(mpg));
        EXPECT_GT(std::filesystem::file_size(mpg), 40u * 1024);
        const std::string codecs = Codecs(mpg);
        EXPECT_NE(codecs.find("mpeg2video"), std::string::npos) << codecs;
        EXPECT_NE(codecs.find("mp2"), std::string::npos) << codecs;
        EXPECT_TRUE(DecodesClean(mpg)) << mpg;
        const std::string side = folder + "/" + base + "..Info.xml";
        EXPECT_EQ(std::filesystem::exists(side), sideFile) << testing::PrintToString(FilesIn(folder));
        if (sideFile && std::filesystem::exists(side)) {
            EXPECT_TRUE(WellFormedXml(side));
        }
        if (const char* keep = getenv("QANVIS_KEEP_RECORDING")) Shell("cp -r '" + folder + "' '" + keep + "/'");
    }

    DbusMockLogind m_logind;
    ReceiverSim::Family m_family = ReceiverSim::Family::Enigma2;
    std::unique_ptr<ReceiverSim> m_sim;
    std::unique_ptr<ReceiverStreamPort> m_port;
    std::unique_ptr<FortisUdpStream> m_fortis;
    std::string m_stream;
    uint16_t m_streamingPort = 0;
    std::string m_video, m_audio;
};

}  // namespace rec
