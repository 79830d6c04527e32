/*
 * Drives the WinHTTP session, connection, request and handle wrappers, partly against a simulated
 * receiver on the loopback interface. A session is initialized first, a connection is made from
 * it, and a request is opened on that connection and then sent. Send only starts the exchange: the
 * outcome arrives through OnRequestState, which stores it under a mutex and wakes the waiting
 * test. What reached the wire is then checked from the text the simulator recorded. The remaining
 * tests need no server: they cover handle ownership, the list of accepted types and the proxy
 * lookup in the environment.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "HttpTestTools.h"
#include "ReceiverSim.h"
#include "WinHttpConnection.h"
#include "WinHttpRequest.h"
#include "WinHttpSession.h"

namespace {

using namespace httptest;

// No proxy from the environment of the machine running the tests.
struct NoEnvironmentProxy {
    ScopedEnv a{"http_proxy", nullptr}, b{"HTTP_PROXY", nullptr}, c{"https_proxy", nullptr},
        d{"HTTPS_PROXY", nullptr}, e{"no_proxy", nullptr}, f{"NO_PROXY", nullptr};
};

// Records the status notices and lets the test wait for the end of the exchange.
class RecordingRequest : public CWinHttpRequest {
public:
    // The wait has to happen here, while the mutex, the condition variable and this override still
    // exist; a notice arriving later would find them destroyed.
    ~RecordingRequest() override { WaitForEnd(); }
    // The final notice: completed or failed; 0 when none came within 10 s.
    DWORD WaitForEnd()
    {
        std::unique_lock<std::mutex> lk(m_lock);
        // A request not marked as sent expects no notice, so the wait ends at once and the
        // destructor of an unused request costs no time. On a timeout m_end is still 0, and that
        // is what the caller gets.
        m_changed.wait_for(lk, std::chrono::seconds(10), [this] { return m_end != 0 || !m_sent; });
        return m_end;
    }
    // Takes no lock because the flag is written and read on the test's own thread only;
    // OnRequestState does not touch it.
    void MarkSent() { m_sent = true; }

protected:
    void OnRequestState(HINTERNET hInternet, DWORD dwStatus, LPVOID, DWORD) override
    {
        std::lock_guard<std::mutex> lk(m_lock);
        EXPECT_EQ(hInternet, GetHandle());
        // Other statuses leave m_end alone, so progress notices wake the waiter but its condition
        // stays false and it sleeps on.
        if (dwStatus == WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE || dwStatus == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR)
            m_end = dwStatus;
        // Notifying with the lock held keeps the waiter from returning, and the object from being
        // destroyed, before this call is done.
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    DWORD m_end = 0;
    bool m_sent = false;
};

TEST(WinHttpWrappers, RuntimeClassesAndHandleOwnership)
{
    CWinHttpSession session;
    CWinHttpConnection connection;
    CWinHttpRequest request;
    EXPECT_STREQ(session.GetRuntimeClass()->m_lpszClassName, "CWinHttpSession");
    EXPECT_STREQ(connection.GetRuntimeClass()->m_lpszClassName, "CWinHttpConnection");
    EXPECT_STREQ(request.GetRuntimeClass()->m_lpszClassName, "CWinHttpRequest");
    EXPECT_TRUE(request.IsKindOf(RUNTIME_CLASS(CWinHttpHandle)));
    EXPECT_FALSE(session.IsKindOf(RUNTIME_CLASS(CWinHttpRequest)));

    CWinHttpHandle handle;
    EXPECT_EQ(handle.GetHandle(), nullptr);
    EXPECT_FALSE(handle.Attach(nullptr));
    handle.Close();  // nothing held: nothing closed
    ASSERT_TRUE(session.Initialize(u"agent"));
    // Detach hands ownership to the caller, so from here until Attach nothing would close h.
    HINTERNET h = session.Detach();
    EXPECT_EQ(session.GetHandle(), nullptr);
    ASSERT_TRUE(handle.Attach(h));
    handle.Close();
    EXPECT_EQ(handle.GetHandle(), nullptr);
    EXPECT_FALSE(WinHttpCloseHandle(h));  // it really was closed

    // A request that was never opened, and one opened on a connection that never was.
    CWinHttpRequest never;
    EXPECT_FALSE(never.Open(connection, u"/", u"GET", nullptr, nullptr, 0));
    EXPECT_EQ(never.GetHandle(), nullptr);
}

TEST(WinHttpWrappers, AcceptTypesAreCopiedAndEndedByNull)
{
    CWinHttpRequest request;
    CStringArray types;
    // An empty array has to give a null list, not a list holding just the terminator.
    request.SetAcceptTypes(types);
    EXPECT_EQ(request.GetAcceptTypes(), nullptr);
    types.Add(CString(u"text/xml"));
    types.Add(CString(u"text/plain"));
    request.SetAcceptTypes(types);
    types.RemoveAll();  // the request keeps its own copies
    LPCWSTR* list = request.GetAcceptTypes();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(CString(list[0]), CString(u"text/xml"));
    EXPECT_EQ(CString(list[1]), CString(u"text/plain"));
    EXPECT_EQ(list[2], nullptr);
    // The array is empty by now, so this call must drop the two types set before; list is not read
    // again after it.
    request.SetAcceptTypes(types);
    EXPECT_EQ(request.GetAcceptTypes(), nullptr);
}

TEST(WinHttpWrappers, AsynchronousRequestReportsToItsObject)
{
    // Declared first and so destroyed last, after the session and the requests that depend on it.
    NoEnvironmentProxy noProxy;
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    sim.SetCredentials("root", "sat4pass");
    CWinHttpSession session;
    ASSERT_TRUE(session.Initialize(u"QanvisNG-test"));
    CWinHttpConnection connection;
    ASSERT_TRUE(connection.Initialize(session, u"127.0.0.1", static_cast<INTERNET_PORT>(sim.Port())));

    for (bool withTypes : {true, false}) {
        SCOPED_TRACE(withTypes);
        // Without this the second pass would count two requests and read the first pass's text at
        // index 0.
        sim.ClearRequests();
        RecordingRequest request;
        CStringArray types;
        if (withTypes) {
            types.Add(CString(u"text/xml"));
            types.Add(CString(u"text/plain"));
        }
        request.SetAcceptTypes(types);
        ASSERT_TRUE(request.Open(connection, u"/web/about", u"GET", nullptr, nullptr, 0));
        ASSERT_TRUE(request.SetAuthentification(u"root", u"sat4pass", WINHTTP_AUTH_TARGET_SERVER,
                                                WINHTTP_AUTH_SCHEME_BASIC));
        // Marked before Send, so that the destructor waits for the notice even if the test returns
        // early after sending.
        request.MarkSent();
        ASSERT_TRUE(request.Send(WINHTTP_NO_ADDITIONAL_HEADERS, 0));
        EXPECT_EQ(request.WaitForEnd(), WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE);
        // Exactly one request means the credentials went out with the first attempt, not after a
        // refusal and a retry.
        ASSERT_EQ(sim.RequestCount(), 1u);
        const std::string sent = sim.Requests()[0];
        EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "GET /web/about HTTP/1.1");
        EXPECT_EQ(HeaderOf(sent, "User-Agent"), "QanvisNG-test");
        EXPECT_EQ(HeaderOf(sent, "Authorization"), "Basic " + CoreutilsBase64("root:sat4pass"));
        if (withTypes) EXPECT_EQ(HeaderOf(sent, "Accept"), "text/xml, text/plain");
        else EXPECT_EQ(sent.find("text/xml"), std::string::npos);
    }

    // A server that is not there: the request reports its error.
    CWinHttpConnection gone;
    ASSERT_TRUE(gone.Initialize(session, u"127.0.0.1", static_cast<INTERNET_PORT>(FreeLoopbackPort())));
    RecordingRequest failing;
    ASSERT_TRUE(failing.Open(gone, u"/", u"GET", nullptr, nullptr, 0));
    failing.MarkSent();
    // Send still succeeds with no one listening; the refused connection shows up only in the later
    // notice.
    ASSERT_TRUE(failing.Send(WINHTTP_NO_ADDITIONAL_HEADERS, 0));
    EXPECT_EQ(failing.WaitForEnd(), WINHTTP_CALLBACK_STATUS_REQUEST_ERROR);
}

TEST(WinHttpWrappers, SessionProxyCarriesTheRequests)
{
    NoEnvironmentProxy noProxy;
    ReceiverSim proxy(ReceiverSim::Family::Enigma2);  // routes absolute targets like a proxy would
    ASSERT_TRUE(proxy.Start()) << proxy.LastError();
    CWinHttpSession session;
    ASSERT_TRUE(session.Initialize(u"agent"));
    ASSERT_TRUE(session.SetProxy(u"127.0.0.1", static_cast<INTERNET_PORT>(proxy.Port())));
    CWinHttpConnection connection;
    ASSERT_TRUE(connection.Initialize(session, u"127.0.0.1", 9));  // never reached directly
    RecordingRequest request;
    ASSERT_TRUE(request.Open(connection, u"/web/about", u"GET", nullptr, nullptr, 0));
    request.MarkSent();
    ASSERT_TRUE(request.Send(WINHTTP_NO_ADDITIONAL_HEADERS, 0));
    EXPECT_EQ(request.WaitForEnd(), WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE);
    ASSERT_EQ(proxy.RequestCount(), 1u);
    const std::string sent = proxy.Requests()[0];
    // A proxy is given the whole URL, where a server gets just the path as in the test above. The
    // port 9 in it is the connection's target, while the request itself arrived at the simulator's
    // port.
    EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "GET http://127.0.0.1:9/web/about HTTP/1.1");
}

TEST(WinHttpWrappers, ProxyOfAHostFromTheSystemSettings)
{
    NoEnvironmentProxy noProxy;
    CString proxy(u"untouched");
    INTERNET_PORT port = 7;
    EXPECT_FALSE(CWinHttpSession::GetProxyURL(u"receiver", proxy, port));  // none configured
    // A failed lookup must leave both output arguments as they were.
    EXPECT_EQ(proxy, CString(u"untouched"));
    EXPECT_EQ(port, 7);
    {
        ScopedEnv set("http_proxy", "http://proxy.lan:3128/");
        ASSERT_TRUE(CWinHttpSession::GetProxyURL(u"receiver", proxy, port));
        // The URL is taken apart: scheme and trailing slash go, leaving proxy.lan as host and 3128
        // as port.
        EXPECT_EQ(proxy, CString(u"proxy.lan"));
        EXPECT_EQ(port, 3128);
        ScopedEnv bypass("no_proxy", "www.receiver");
        // The successful lookup above overwrote this, so it is reset to show that the bypassed one
        // writes nothing.
        proxy = u"untouched";
        EXPECT_FALSE(CWinHttpSession::GetProxyURL(u"receiver", proxy, port));  // no proxy for it
        EXPECT_EQ(proxy, CString(u"untouched"));
    }
}

}  // namespace
