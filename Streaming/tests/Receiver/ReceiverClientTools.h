// Helpers of the receiver-operation tests: a running simulator, readers aimed at it, the paths
// the simulator was asked for, a fake PC clock, and the process-wide caches in reach.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Channel.h"
#include "FORTISService.h"
#include "NHttpReader.h"
#include "PIDArray.h"
#include "ReceiverSim.h"

namespace rctest {

using Family = ReceiverSim::Family;
constexpr DWORD kLoopback = 0x7F000001;

inline std::string Utf8(const CString& s) { return TextConv::ToUtf8(s.str()); }

// The reader with the process-wide caches in reach of the tests.
class TestReader : public CNHttpReader {
public:
    using CNHttpReader::CNHttpReader;
    static BOOL PIDCacheDirty()
    {
        CLocalAutoMutex lock(&m_MutexCache);
        return m_bCacheAllPIDsIsDirty;
    }
    static BOOL ChannelCacheDirty()
    {
        CLocalAutoMutex lock(&m_MutexCache);
        return m_bCacheCurrentChannelIsDirty;
    }
    static _ReceiverDispalyMode CachedMode()
    {
        CLocalAutoMutex lock(&m_MutexCache);
        return m_CachedReceiverMode;
    }
    static int CachedPIDCount()
    {
        CLocalAutoMutex lock(&m_MutexCache);
        return m_CacheAllPIDS.GetSize();
    }
    // Forgets the TV/radio mode, so that the next read asks the receiver.
    static void ForgetMode()
    {
        CLocalAutoMutex lock(&m_MutexCache);
        m_CachedReceiverMode = DisplayModeUnknown;
    }
    static INT_PTR FortisServiceCount()
    {
        CLocalAutoMutex lock(&CFORTISServiceArray::GetLock());
        return m_FORTISServices.GetSize();
    }
    // "idx/satIdx;" of each service, in the list's order.
    static std::string FortisServiceOrder()
    {
        CLocalAutoMutex lock(&CFORTISServiceArray::GetLock());
        std::string order;
        for (INT_PTR i = 0; i < m_FORTISServices.GetSize(); ++i)
            order += ToUtf8(CString(m_FORTISServices[i]->GetIdx())) + "/" +
                     ToUtf8(CString(m_FORTISServices[i]->GetSatIdx())) + ";";
        return order;
    }
};

// A simulator of one family, started on a free loopback port.
struct Sim {
    explicit Sim(Family family) : sim(family) { EXPECT_TRUE(sim.Start()) << sim.LastError(); }
    ~Sim() { sim.Stop(); }
    int Port() const { return sim.Port(); }
    ReceiverSim sim;
};

// Short time-outs: the simulator answers at once, and a failure must not wait long.
inline std::unique_ptr<TestReader> MakeReader(int port, const TCHAR* pin = u"5283", const TCHAR* user = u"root",
                                              const TCHAR* password = u"sat4pass", DWORD receiveTimeout = 3000)
{
    return std::make_unique<TestReader>(nullptr, kLoopback, FALSE, port, user, password, FALSE, u"", u"", 0, 0, pin,
                                        1000, receiveTimeout, nullptr);
}

// A plain reader for threads: a derived reader is entered into the reader list before its own
// part is built, so another thread's StopAllReading could look at it half-made.
inline std::unique_ptr<CNHttpReader> MakeThreadReader(int port)
{
    return std::make_unique<CNHttpReader>(nullptr, kLoopback, FALSE, port, u"root", u"sat4pass", FALSE, u"", u"", 0, 0,
                                          u"5283", 1000, 3000, nullptr);
}

// The request targets the simulator received, without the leading slash ("web/about").
inline std::vector<std::string> Paths(const ReceiverSim& sim)
{
    std::vector<std::string> paths;
    for (const std::string& request : sim.Requests()) {
        const size_t start = request.find(" /");
        const size_t end = request.find(" HTTP/1.0");
        paths.push_back(start == std::string::npos || end == std::string::npos || end < start
                            ? request
                            : request.substr(start + 2, end - start - 2));
    }
    return paths;
}

// For tables whose consecutive rows share a family: one simulator and one detected reader, made
// again (after a reset of the detection) when the family changes. Replies a row sets are cleared
// before the next row.
class PerFamily {
public:
    ReceiverSim& Sim(Family family)
    {
        for (const std::string& key : m_keys) m_sim->sim.ClearReply(key);
        m_keys.clear();
        if (!m_sim || m_sim->sim.GetFamily() != family) {
            m_reader.reset();
            m_sim.reset();
            CNHttpReader::Reset();
            m_sim = std::make_unique<rctest::Sim>(family);
            m_reader = MakeReader(m_sim->Port());
        }
        m_sim->sim.ClearRequests();
        return m_sim->sim;
    }
    void SetReply(const std::string& key, const ReceiverSim::Reply& reply)
    {
        m_sim->sim.SetReply(key, reply);
        m_keys.push_back(key);
    }
    TestReader& Reader() { return *m_reader; }

private:
    std::unique_ptr<rctest::Sim> m_sim;
    std::unique_ptr<TestReader> m_reader;
    std::vector<std::string> m_keys;
};

inline CChannel MakeChannel(const TCHAR* id, const TCHAR* satIdx = u"")
{
    return CChannel(u"bouquet", id, u"Kanal", satIdx, COleDateTime(), 0, 0, 0);
}

// The PC's clock as the receiver-time functions see it.
class FakeClock {
public:
    FakeClock() { CNHttpReader::SetClockForTesting(&Now); }
    ~FakeClock() { CNHttpReader::SetClockForTesting(nullptr); }
    static void Set(int year, int month, int day, int hour, int minute, int second)
    {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        s_now = std::mktime(&tm);
    }
    static void Advance(int seconds) { s_now += seconds; }
    static time_t Now() { return s_now; }

private:
    static inline time_t s_now = 0;
};

inline std::string Text(const COleDateTime& t)
{
    if (t.GetStatus() != COleDateTime::valid) return "invalid";
    return Utf8(t.Format(u"%Y-%m-%d %H:%M:%S"));
}

inline std::string Describe(const CPIDArray& list)
{
    std::string out;
    for (int i = 0; i < list.GetSize(); ++i) {
        const CPID* pid = list.GetAt(i);
        if (!out.empty()) out += ' ';
        out += Utf8(pid->GetPID()) + "=" + Utf8(pid->GetName());
    }
    return out;
}

// Every test starts undetected, with empty caches and the real clock, and leaves it so.
class ReceiverClientTest : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean()
    {
        CNHttpReader::ResetAppQuit();
        CNHttpReader::SetClockForTesting(nullptr);
        CNHttpReader::Reset();
    }
};

}  // namespace rctest
