// HTTP requests against a loopback server started by each test: the
// builtins, the workers, the tick and the asynchronous events they raise,
// seen as a game sees them (the async_load maps of event 62).
#include "BuiltinCalls.h"
#include "ConsoleText.h"
#include "LoopbackHttpServer.h"
#include "RunnerReset.h"
#include "SaveRoots.h"

#include "core/Console.h"
#include "files/Buffer_Pool.h"
#include "files/IBuffer.h"
#include "files/LoadSave.h"
#include "library/Function_Data_Structures.h"
#include "net/Http.h"
#include "runtime/AsyncRequests.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A loopback server of the test's own for responses without end: a thread on
// 127.0.0.1 (an ephemeral port) that answers each connection on a thread of
// its own, by the request's path (its query only names the case):
//   /chunked    200, a chunked body that never ends
//   /headers    200, header lines that never end
//   /redirect   302 to /ok, with a chunked body that never ends
//   /announced  200 announcing 5,000,000,000 bytes, then bytes without end
//   /early      200 announcing 9 MB of 'x' and sending 8 MB of them before it
//               reads the request's body, which it then reads whole and
//               checks (all 'b'), and then the last 1 MB
//   /ok         200 "ok"
// "Never ends" is bounded: a connection sends at most cap bytes and then ends
// its response properly (so a client without a bound gets a whole answer of
// cap bytes), a send or receive waits at most 10 s, the server takes at most 32
// connections and stops serving after 60 s or at Stop.
class EndlessServer {
public:
    ~EndlessServer() { Stop(); }
    bool Start(int64_t cap)
    {
        m_cap = cap;
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Accept(); });
        return true;
    }
    void Stop()
    {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
        for (std::thread& t : m_connections) t.join();
        m_connections.clear();
        if (m_listen >= 0) close(m_listen);
        m_listen = -1;
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Bytes sent for the request of that path and query (-1: none came).
    int64_t Sent(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_sent.find(path);
        return it == m_sent.end() ? -1 : it->second;
    }
    int64_t Cap() const { return m_cap; }
    // Bytes of the request body /early read, -1 when one was not 'b'.
    int64_t BodyRead(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_body.find(path);
        return it == m_body.end() ? -2 : it->second;
    }

private:
    void Accept()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!m_stop.load() && m_connections.size() < 32 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd >= 0) m_connections.emplace_back([this, fd, deadline] { Serve(fd, deadline); });
        }
    }
    bool SendAll(int fd, const std::string& bytes, int64_t& sent)
    {
        size_t at = 0;
        while (at < bytes.size() && !m_stop.load()) {
            const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;   // the client closed, or 10 s without room
            at += size_t(n);
            sent += n;
        }
        return at == bytes.size();
    }
    void Serve(int fd, std::chrono::steady_clock::time_point deadline)
    {
        timeval wait{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, size_t(n));
        }
        const size_t space = request.find(' ');
        const std::string target =
            space == std::string::npos ? "" : request.substr(space + 1, request.find(' ', space + 1) - space - 1);
        const std::string path = target.substr(0, target.find('?'));
        int64_t sent = 0;
        const std::string chunk = "10000\r\n" + std::string(65536, 'x') + "\r\n";
        const std::string line = "X-Filler: " + std::string(1000, 'y') + "\r\n";
        // Repeats piece until cap bytes are out, then ends with the closing text.
        auto endless = [&](const std::string& head, const std::string& piece, const std::string& closing) {
            if (!SendAll(fd, head, sent)) return;
            while (sent < m_cap && std::chrono::steady_clock::now() < deadline)
                if (!SendAll(fd, piece, sent)) return;
            SendAll(fd, closing, sent);
        };
        const std::string chunked = "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        if (path == "/chunked")
            endless("HTTP/1.1 200 OK\r\n" + chunked, chunk, "0\r\n\r\n");
        else if (path == "/headers")
            endless("HTTP/1.1 200 OK\r\n", line, "Content-Length: 2\r\nConnection: close\r\n\r\nok");
        else if (path == "/redirect")
            endless("HTTP/1.1 302 Found\r\nLocation: /ok\r\nTransfer-Encoding: chunked\r\n\r\n", chunk, "0\r\n\r\n");
        else if (path == "/early") {
            if (SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 9437184\r\nConnection: close\r\n\r\n" +
                                std::string(size_t(8) << 20, 'x'),
                        sent)) {
                const size_t lengthAt = request.find("Content-Length: ");
                const int64_t length = lengthAt == std::string::npos ? 0 : std::atoll(request.c_str() + lengthAt + 16);
                const size_t headEnd = request.find("\r\n\r\n");
                std::string body = headEnd == std::string::npos ? "" : request.substr(headEnd + 4);
                while (int64_t(body.size()) < length) {
                    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    body.append(buffer, size_t(n));
                }
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_body[target] = body.find_first_not_of('b') == std::string::npos ? int64_t(body.size()) : -1;
                }
                SendAll(fd, std::string(size_t(1) << 20, 'x'), sent);
            }
        } else if (path == "/announced")
            endless("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\nConnection: close\r\n\r\n", std::string(65536, 'x'), "");
        else
            SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", sent);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_sent[target] = sent;
        }
        close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    int64_t m_cap = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;   // touched by the accepting thread, then by Stop after its join
    std::mutex m_lock;
    std::map<std::string, int64_t> m_sent;
    std::map<std::string, int64_t> m_body;
};

struct Event {
    int number = 0;
    std::map<std::string, std::string> texts;
    std::map<std::string, double> reals;
    std::map<std::string, std::string> headers;   // the response-header map, when one
    bool hasHeaderMap = false;
    double Real(const std::string& k) const
    {
        auto it = reals.find(k);
        return it == reals.end() ? -999.0 : it->second;
    }
    std::string Text(const std::string& k) const
    {
        auto it = texts.find(k);
        return it == texts.end() ? "<none>" : it->second;
    }
};

std::vector<Event> s_events;

void ReadMap(int id, std::map<std::string, std::string>& texts, std::map<std::string, double>* reals)
{
    const CDS_Map* map = DS_GetMap(id);
    if (!map) return;
    map->ForEach([&](const DsMapEntry& e) {
        if (e.key.kind != VALUE_STRING) return;
        const std::string key = RValue_GetString(e.key);
        if (e.value.kind == VALUE_STRING) texts[key] = std::string(RValue_GetString(e.value), RValue_GetStringLength(e.value));
        else if (reals) (*reals)[key] = e.value.val;
    });
}

void RecordEvent(int n)
{
    Event e;
    e.number = n;
    ReadMap(g_AsyncLoad, e.texts, &e.reals);
    auto it = e.reals.find("response_headers");
    if (it != e.reals.end() && it->second >= 0) {
        e.hasHeaderMap = DS_GetMap(int(it->second)) != nullptr;
        ReadMap(int(it->second), e.headers, nullptr);
    }
    s_events.push_back(e);
}

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        LoopbackHttpServer::DropProxyEnvironment();
        s_events.clear();
        g_AsyncHooks.createMap = DS_CreateAsyncMap;
        g_AsyncHooks.mapSerial = DS_MapSerial;
        g_AsyncHooks.destroyMap = DS_MapDestroy;
        g_AsyncHooks.performAsyncEvent = RecordEvent;
        g_AsyncHooks.tick = HTTP_Tick;
        g_HttpHost.headerMapEntries = DS_MapHeaderEntries;
        g_DebugConsole = &m_console;
        m_root = TestSupport_MakeSaveRoots("tql_http", s_roots);
        g_pfnLoadSaveRoots = [] () -> const LoadSaveRoots& { return s_roots; };
        ASSERT_TRUE(m_server.Start(RUNNER_SOURCE_DIR "/tests/net_http/http_server.py"));
    }
    void TearDown() override
    {
        HTTP_Shutdown();
        m_server.Stop();
        g_pfnLoadSaveRoots = LoadSave_RunnerRoots;
        g_HttpHost = HttpHost{};
        g_HttpSettings = HttpSettings{};
        TestSupport_ResetRunState();
        std::filesystem::remove_all(m_root);
    }

    static double Call(BuiltinHandler f, std::initializer_list<Value> args)
    {
        std::vector<Value> values(args);
        Value result;
        f(result.v, nullptr, nullptr, int(values.size()), values.empty() ? nullptr : &values[0].v);
        return result.v.kind == VALUE_REAL ? result.v.val : -999.0;
    }
    // Runs the asynchronous-events phase until pred holds (at most 10 s).
    static bool Pump(const std::function<bool()>& pred)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 0; i < 100000 && std::chrono::steady_clock::now() < deadline; ++i) {
            HandleAsyncEvents();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // The completion event of request id (progress events have "status" 1
    // and no "result").
    static const Event* Completion(double id)
    {
        for (const Event& e : s_events)
            if (e.Real("id") == id && e.texts.count("result") + e.reals.count("result") > 0) return &e;
        return nullptr;
    }
    static const Event* WaitCompletion(double id)
    {
        Pump([&] { return Completion(id) != nullptr; });
        return Completion(id);
    }
    static HTTP_REQ_CONTEXT* Request(double id)
    {
        for (HTTP_REQ_CONTEXT* r = g_AsyncRequests; r; r = r->next)
            if (r->id == int32_t(id)) return r;
        return nullptr;
    }
    // What the server has seen, one request line each.
    std::string ServerLog()
    {
        const double id = Call(F_HttpGet, {m_server.Url("/log").c_str()});
        const Event* e = WaitCompletion(id);
        return e ? e->Text("result") : "<no log>";
    }
    std::string Console() const { return TestSupport_ConsoleText(m_console); }
    // A loopback port nothing listens on: bound, read and released.
    static int ClosedPort()
    {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        close(s);
        return ntohs(addr.sin_port);
    }

    TErrStreamConsole m_console;
    LoopbackHttpServer m_server;
    std::string m_root;
    static inline LoadSaveRoots s_roots;
};

TEST_F(HttpTest, CompletionsCarryTheAnswer)
{
    struct Case {
        const char* what;
        BuiltinHandler builtin;
        const char* path;
        double httpStatus;
        std::string resultHas;
    };
    const Case cases[] = {
        {"get", F_HttpGet, "/text", 200, "hello world"},
        {"post form", F_HttpPostString, "/echo", 200, "Content-Type: application/x-www-form-urlencoded"},
        {"not found", F_HttpGet, "/missing", 404, "not found"},
        {"redirect followed", F_HttpGet, "/redirect-ok", 200, "hello world"},
    };
    for (const Case& c : cases) {
        const double id = c.builtin == F_HttpPostString ? Call(c.builtin, {m_server.Url(c.path).c_str(), "a=1&b=2"})
                                                        : Call(c.builtin, {m_server.Url(c.path).c_str()});
        ASSERT_GE(id, 0) << c.what;
        const Event* e = WaitCompletion(id);
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_EQ(e->number, 62) << c.what;
        EXPECT_EQ(e->Real("http_status"), c.httpStatus) << c.what;
        EXPECT_EQ(e->Real("status"), 0) << c.what;
        EXPECT_NE(e->Text("result").find(c.resultHas), std::string::npos) << c.what << ": " << e->Text("result");
        EXPECT_EQ(e->Text("url").rfind("http://127.0.0.1:", 0), 0u) << c.what;
        EXPECT_TRUE(e->hasHeaderMap) << c.what;
        EXPECT_EQ(e->headers.count("Content-Length"), 1u) << c.what;
    }
    // The form post's body and agent as the server saw them.
    const Event* post = nullptr;
    for (const Event& e : s_events)
        if (e.Text("result").rfind("POST\n", 0) == 0) post = &e;
    ASSERT_NE(post, nullptr);
    EXPECT_NE(post->Text("result").find("User-Agent: Torvane HTTP"), std::string::npos);
    EXPECT_EQ(post->Text("result").substr(post->Text("result").size() - 7), "a=1&b=2");
    // The header map is gone with its request.
    EXPECT_EQ(g_AsyncRequests, nullptr);
}

TEST_F(HttpTest, ABodyOfAnnouncedLengthRaisesProgressEveryFrame)
{
    const double id = Call(F_HttpGet, {m_server.Url("/paced").c_str()});
    ASSERT_GE(id, 0);
    HTTP_REQ_CONTEXT* r = Request(id);
    ASSERT_NE(r, nullptr);
    int32_t last = 0;
    for (int piece = 1; piece <= 15; ++piece) {
        // Wait (bounded) until the piece has arrived, then run one frame.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (r->sizeDownloaded.load() < piece * 65536 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(r->sizeDownloaded.load(), piece * 65536) << piece;
        const size_t before = s_events.size();
        HandleAsyncEvents();
        ASSERT_EQ(s_events.size(), before + 1) << piece;
        const Event& e = s_events.back();
        EXPECT_EQ(e.Real("id"), id);
        EXPECT_EQ(e.Real("status"), 1);
        EXPECT_EQ(e.Real("contentLength"), 1048576);
        EXPECT_GE(e.Real("sizeDownloaded"), double(piece * 65536));
        EXPECT_GT(int32_t(e.Real("sizeDownloaded")), last);
        EXPECT_EQ(e.Text("url"), m_server.Url("/paced"));
        last = int32_t(e.Real("sizeDownloaded"));
        m_server.Send("next");
    }
    const Event* done = WaitCompletion(id);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->Text("result").size(), 1048576u);
    EXPECT_EQ(done->Text("result").substr(1048576 - 2), "PP");
}

TEST_F(HttpTest, ANinthRequestWaitsAndTheOldestStartsFirst)
{
    std::vector<double> held;
    for (int k = 0; k < 8; ++k) held.push_back(Call(F_HttpGet, {m_server.Url("/hold/" + std::to_string(k)).c_str()}));
    EXPECT_EQ(g_HttpThreadCount, 8);
    const double get = Call(F_HttpGet, {m_server.Url("/text").c_str()});
    const double post = Call(F_HttpPostString, {m_server.Url("/echo").c_str(), "x"});
    const int map = DS_CreateMap();
    const double general = Call(F_HttpRequest, {m_server.Url("/echo").c_str(), "PUT", double(map), "y"});
    ASSERT_NE(Request(get), nullptr);
    EXPECT_EQ(Request(get)->status.load(), kHttpWaitingGet);
    EXPECT_EQ(Request(post)->status.load(), kHttpWaitingPost);
    EXPECT_EQ(Request(general)->status.load(), kHttpWaitingRequest);
    // One held request answers: its place goes to the oldest waiting one,
    // and each finished worker's place to the next oldest.
    // A request no longer waiting has started, or finished and left the list
    // in the same tick that delivered another one's completion.
    const auto NotWaiting = [&](double id, int waiting) {
        const HTTP_REQ_CONTEXT* r = Request(id);
        return r == nullptr || r->status.load() != waiting;
    };
    m_server.Send("release 0");
    ASSERT_NE(WaitCompletion(held[0]), nullptr);
    EXPECT_TRUE(NotWaiting(get, kHttpWaitingGet));
    EXPECT_EQ(Request(post)->status.load(), kHttpWaitingPost);
    EXPECT_EQ(Request(general)->status.load(), kHttpWaitingRequest);
    // Each completion is taken once: a second wait runs another frame, in
    // which the post (answered at once) may finish and hand its place on.
    const Event* gotGet = WaitCompletion(get);
    ASSERT_NE(gotGet, nullptr);
    EXPECT_EQ(gotGet->Text("result"), "hello world");
    EXPECT_TRUE(NotWaiting(post, kHttpWaitingPost));
    EXPECT_EQ(Request(general)->status.load(), kHttpWaitingRequest);
    ASSERT_NE(WaitCompletion(post), nullptr);
    EXPECT_TRUE(NotWaiting(general, kHttpWaitingRequest));
    m_server.Send("release");
    const Event* gotGeneral = WaitCompletion(general);
    ASSERT_NE(gotGeneral, nullptr);
    EXPECT_EQ(gotGeneral->Text("result").rfind("PUT\n", 0), 0u);
    for (double id : held) ASSERT_NE(WaitCompletion(id), nullptr);
    EXPECT_EQ(g_HttpThreadCount, 0);
}

TEST_F(HttpTest, OnlyHttpAndHttpsUrlsMakeRequests)
{
    const std::string port = std::to_string(m_server.Port());
    const std::vector<Value> refused = {
        Value(("HTTP://127.0.0.1:" + port + "/text").c_str()),
        Value(("Http://127.0.0.1:" + port + "/text").c_str()),
        Value(("ftp://127.0.0.1:" + port + "/text").c_str()),
        Value("file:///etc/hostname"),
        Value(42.0),
        Value(""),
        Value("http:/127.0.0.1/"),
    };
    for (const Value& url : refused) {
        const int32_t next = Async_PeekNextId();
        for (BuiltinHandler f : {F_HttpGet, F_HttpGetFile, F_HttpPostString}) {
            EXPECT_EQ(Call(f, {url, "x"}), -1) << url.Text();
        }
        const int map = DS_CreateMap();
        EXPECT_EQ(Call(F_HttpRequest, {url, "GET", double(map), ""}), -1) << url.Text();
        DS_MapDestroy(map);
        EXPECT_EQ(Async_PeekNextId(), next) << url.Text();
        EXPECT_EQ(g_AsyncRequests, nullptr) << url.Text();
    }
    // A redirect away from http and https is not followed: nothing is read.
    for (const char* path : {"/redirect-file", "/redirect-ftp"}) {
        const double id = Call(F_HttpGet, {m_server.Url(path).c_str()});
        const Event* e = WaitCompletion(id);
        ASSERT_NE(e, nullptr) << path;
        EXPECT_EQ(e->Real("status"), -1) << path;
        EXPECT_EQ(e->Text("result"), "") << path;
    }
    EXPECT_NE(Console().find("HttpError:HttpOpenRequest: "), std::string::npos) << Console();
}

TEST_F(HttpTest, GeneralRequestsSendTheirHeadersAndRefuseInjections)
{
    const int headers = DS_CreateMap();
    DS_MapAddString(headers, "X-One", "1");
    DS_MapAddString(headers, "X-Two", "two words");
    DS_MapAddReal(headers, "X-Number", 5);   // not text: left out
    const double id = Call(F_HttpRequest, {m_server.Url("/echo").c_str(), "PATCH", double(headers), "payload"});
    const Event* e = WaitCompletion(id);
    ASSERT_NE(e, nullptr);
    const std::string seen = e->Text("result");
    EXPECT_EQ(seen.rfind("PATCH\n", 0), 0u) << seen;
    EXPECT_NE(seen.find("X-One: 1\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("X-Two: two words\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("X-Number"), std::string::npos) << seen;
    EXPECT_EQ(seen.substr(seen.size() - 7), "payload") << seen;
    // A header map id naming no map sends no headers.
    const double none = Call(F_HttpRequest, {m_server.Url("/echo").c_str(), "GET", 9999.0, ""});
    ASSERT_NE(WaitCompletion(none), nullptr);
    EXPECT_EQ(WaitCompletion(none)->Real("status"), 0);

    struct Injection {
        const char* key;
        const char* value;
        const char* method;
        const char* named;
    };
    const Injection injections[] = {
        {"X-Ok", "a\r\nX-Injected: 1", "GET", "X-Ok"},
        {"X-Ok", "a\nb", "GET", "X-Ok"},
        {"Bad Key", "1", "GET", "Bad Key"},
        {"X:Colon", "1", "GET", "X:Colon"},
        {"X-Ok", "1", "GET\r\nX-Injected: 1", "method"},
        {"X-Ok", "1", "", "method"},
        {"X-Ok", "1", "GET /other", "method"},
    };
    int k = 0;
    for (const Injection& c : injections) {
        const int map = DS_CreateMap();
        DS_MapAddString(map, c.key, c.value);
        const std::string path = "/echo?inject=" + std::to_string(k++);
        const double rid = Call(F_HttpRequest, {m_server.Url(path).c_str(), c.method, double(map), "body"});
        ASSERT_GE(rid, 0) << c.named;
        const Event* r = WaitCompletion(rid);
        ASSERT_NE(r, nullptr) << c.named;
        EXPECT_EQ(r->Real("status"), -1) << c.named;
        EXPECT_EQ(r->Real("http_status"), 0) << c.named;
        EXPECT_NE(Console().find(c.named), std::string::npos) << c.named << "\n" << Console();
    }
    EXPECT_EQ(ServerLog().find("inject"), std::string::npos) << ServerLog();
}

TEST_F(HttpTest, BuffersTakeTheAnswerOrGiveTheBody)
{
    // Seek 0: the answer goes into the buffer; "result" is the new seek.
    const int into = Buffer_Create(4, buffer_grow, 1);
    const int noHeaders = DS_CreateMap();
    const double id = Call(F_HttpRequest, {m_server.Url("/text").c_str(), "GET", double(noHeaders), double(into)});
    const Event* e = WaitCompletion(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Real("result"), 11);
    EXPECT_EQ(e->Real("sizeDownloaded"), 11);
    EXPECT_EQ(e->Real("status"), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Buffer_Lookup(into)->GetData()), 11), "hello world");
    EXPECT_EQ(Buffer_Lookup(into)->Position(), 11);

    // A sought buffer is the body: Content-Length bytes of it (never past its
    // end), else up to its first zero byte.
    struct Case {
        const char* contentLength;
        std::string body;
    };
    const Case cases[] = {{"5", "ABCDE"}, {nullptr, "ABCDEFGH"}, {"100", std::string("ABCDEFGH\0\0\0\0", 12)}};
    for (const Case& c : cases) {
        const int from = Buffer_Create(12, buffer_fixed, 1);
        IBuffer* b = Buffer_Lookup(from);
        b->WriteBytes("ABCDEFGH", 1, 8);
        ASSERT_EQ(b->Position(), 8);
        const int map = DS_CreateMap();
        if (c.contentLength) DS_MapAddString(map, "Content-Length", c.contentLength);
        const double rid = Call(F_HttpRequest, {m_server.Url("/echo").c_str(), "POST", double(map), double(from)});
        const Event* r = WaitCompletion(rid);
        ASSERT_NE(r, nullptr);
        const std::string seen = r->Text("result");
        // The answer comes as text, cut at its first zero byte.
        const std::string expect = c.body.substr(0, c.body.find('\0'));
        EXPECT_EQ(seen.substr(seen.size() - expect.size()), expect) << seen;
        EXPECT_NE(seen.find("Content-Length: " + std::to_string(c.body.size())), std::string::npos) << seen;
    }
    // Neither text nor a buffer: no request.
    const int32_t next = Async_PeekNextId();
    EXPECT_EQ(Call(F_HttpRequest, {m_server.Url("/text").c_str(), "GET", double(noHeaders), 777.0}), -1);
    EXPECT_EQ(Async_PeekNextId(), next);
}

TEST_F(HttpTest, HeadersKeepTheirFirstValueAndCredentialsStayOutOfTheLog)
{
    const double dup = Call(F_HttpGet, {m_server.Url("/dup").c_str()});
    const Event* e = WaitCompletion(dup);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->headers.at("X-Twice"), "first");
    for (const auto& [key, value] : e->headers) EXPECT_EQ(key.find("HTTP/"), std::string::npos) << key;

    const std::string port = std::to_string(m_server.Port());
    const double auth = Call(F_HttpGet, {("http://sam:se%20cret@127.0.0.1:" + port + "/auth").c_str()});
    const Event* a = WaitCompletion(auth);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Text("result"), "Basic c2FtOnNlIGNyZXQ=");   // base64 of "sam:se cret"
    // A failing request with credentials: its error line names neither.
    const std::string closedPort = std::to_string(ClosedPort());
    const double bad = Call(F_HttpGet, {("http://sam:se%20cret@127.0.0.1:" + closedPort + "/auth").c_str()});
    ASSERT_NE(WaitCompletion(bad), nullptr);
    EXPECT_NE(Console().find("HttpError:"), std::string::npos);
    EXPECT_EQ(Console().find("cret"), std::string::npos) << Console();
    EXPECT_EQ(Console().find("sam"), std::string::npos) << Console();
}

TEST_F(HttpTest, FilesGoIntoTheSaveArea)
{
    const double id = Call(F_HttpGetFile, {m_server.Url("/text").c_str(), "a/b/c.txt"});
    const Event* e = WaitCompletion(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Real("status"), 0);
    EXPECT_EQ(e->Text("result"), s_roots.save + "a/b/c.txt");
    std::ifstream f(s_roots.save + "a/b/c.txt");
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str(), "hello world");

    // A name the save area refuses still downloads; its write fails.
    const double refused = Call(F_HttpGetFile, {m_server.Url("/bytes/3").c_str(), "../../outside.txt"});
    const Event* r = WaitCompletion(refused);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Real("status"), -1);
    EXPECT_EQ(r->Real("http_status"), 200);
    EXPECT_NE(ServerLog().find("GET /bytes/3"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(m_root + "/outside.txt"));
}

// http_get_file's body goes to a temporary file beside the target while it
// comes and takes the target's name only at completion: a body far larger
// than a request's first data buffer arrives whole with nothing left beside
// it, a request that got no answer leaves no file, and one cancelled in the
// middle of its body leaves the old file as it was.
TEST_F(HttpTest, FileBodiesStreamToTheirFileAndReplaceItOnlyAtCompletion)
{
    const std::string folder = s_roots.save + "d/";
    auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto contents = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        return text.str();
    };
    const int big = 3 * kHttpBufferSize + 12345;
    const std::string url = m_server.Url("/bytes/" + std::to_string(big));
    const Event* e = WaitCompletion(Call(F_HttpGetFile, {url.c_str(), "d/big.bin"}));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Real("status"), 0);
    EXPECT_EQ(contents(folder + "big.bin"), std::string(size_t(big), 'x'));
    EXPECT_EQ(entries(), std::vector<std::string>{"big.bin"});

    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/text";
    const Event* none = WaitCompletion(Call(F_HttpGetFile, {closed.c_str(), "d/none.bin"}));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Real("status"), -1);
    EXPECT_EQ(none->Real("http_status"), 0);
    EXPECT_EQ(entries(), std::vector<std::string>{"big.bin"});

    std::ofstream(folder + "keep.txt") << "old";
    const double slow = Call(F_HttpGetFile, {m_server.Url("/slow").c_str(), "d/keep.txt"});
    HTTP_REQ_CONTEXT* r = Request(slow);
    ASSERT_NE(r, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (r->sizeDownloaded.load() < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(r->sizeDownloaded.load(), 10);
    HTTP_Shutdown();
    Async_FreeAll();
    EXPECT_EQ(contents(folder + "keep.txt"), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"big.bin", "keep.txt"}));
}

// A connection refused (a loopback port where nothing listens) is no answer:
// "status" -1, nothing in "result" and "http_status" 0, never 200, so that a
// game testing http_status == 200 does not take it for a success. Every
// builtin and every kind of completion reports it alike.
TEST_F(HttpTest, ARefusedConnectionReportsNoAnswer)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/text";
    const int headers = DS_CreateMap();
    const int into = Buffer_Create(4, buffer_grow, 1);
    struct Case {
        const char* what;
        std::function<double()> start;
        std::function<void(const Event&)> result;
    };
    const auto noText = [](const Event& e) { EXPECT_EQ(e.Text("result"), ""); };
    const Case cases[] = {
        {"http_get", [&] { return Call(F_HttpGet, {url.c_str()}); }, noText},
        {"http_post_string", [&] { return Call(F_HttpPostString, {url.c_str(), "a=1"}); }, noText},
        {"http_request text", [&] { return Call(F_HttpRequest, {url.c_str(), "PUT", double(headers), "x"}); }, noText},
        {"http_request buffer", [&] { return Call(F_HttpRequest, {url.c_str(), "GET", double(headers), double(into)}); },
         [&](const Event& e) {
             EXPECT_EQ(e.Real("result"), 0);
             EXPECT_EQ(e.Real("sizeDownloaded"), 0);
             EXPECT_EQ(Buffer_Lookup(into)->Position(), 0);
         }},
        {"http_get_file", [&] { return Call(F_HttpGetFile, {url.c_str(), "refused.txt"}); },
         [&](const Event& e) {
             EXPECT_EQ(e.Text("result"), s_roots.save + "refused.txt");
             EXPECT_FALSE(std::filesystem::exists(s_roots.save + "refused.txt"));
         }},
    };
    for (const Case& c : cases) {
        const double id = c.start();
        ASSERT_GE(id, 0) << c.what;
        const Event* e = WaitCompletion(id);
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_EQ(e->Real("status"), -1) << c.what;
        EXPECT_EQ(e->Real("http_status"), 0) << c.what;
        EXPECT_EQ(e->Real("response_headers"), -1) << c.what;
        c.result(*e);
    }
    EXPECT_NE(Console().find("HttpError:InternetConnect: "), std::string::npos) << Console();
}

// Responses without end stop at their bound: a body kept in memory (every
// builtin that keeps one, a redirect's body that curl reads past, a length
// announced beyond the bound), endless header lines, and a body streamed to
// http_get_file's file. The request completes with "status" -1, nothing of
// what arrived is delivered, the console says why, and the server was cut off
// well before its own cap (without the bound each of these is a whole answer
// of cap bytes, delivered with "status" 0).
TEST_F(HttpTest, ResponsesWithoutEndStopAtTheirBound)
{
    const int64_t bound = int64_t(2) << 20;
    EndlessServer endless;
    ASSERT_TRUE(endless.Start(bound + (int64_t(64) << 20)));
    g_HttpSettings.maxBodyInMemory = bound;
    g_HttpSettings.maxBodyOnDisk = bound;
    const int headers = DS_CreateMap();
    const int into = Buffer_Create(4, buffer_grow, 1);
    std::ofstream(s_roots.save + "kept.bin") << "old";
    const std::string memoryLine = "HttpError:InternetReadFile: the response is larger than " +
                                   std::to_string(bound) + " bytes, the bound of a response kept in memory";
    const std::string diskLine = "HttpError:InternetReadFile: the response is larger than " + std::to_string(bound) +
                                 " bytes, the bound of a download to a file; the file was not written";
    const std::string headerLine = "HttpError:HttpSendRequest: the response's header lines pass " +
                                   std::to_string(kHttpMaxHeaderBytes) + " bytes";
    struct Case {
        std::string target;   // path and query: the server counts what it sent for it
        BuiltinHandler builtin;
        std::vector<Value> more;   // the arguments after the URL
        std::string line;          // on the console
        bool endsInFile = false;
    };
    const Case cases[] = {
        {"/chunked?get", F_HttpGet, {}, memoryLine},
        {"/chunked?post", F_HttpPostString, {Value("a=1")}, memoryLine},
        {"/chunked?request", F_HttpRequest, {Value("PUT"), Value(double(headers)), Value("body")}, memoryLine},
        {"/chunked?buffer", F_HttpRequest, {Value("GET"), Value(double(headers)), Value(double(into))}, memoryLine},
        {"/redirect?get", F_HttpGet, {}, memoryLine},
        {"/announced?get", F_HttpGet, {}, memoryLine},
        {"/headers?get", F_HttpGet, {}, headerLine},
        {"/chunked?file", F_HttpGetFile, {Value("kept.bin")}, diskLine, true},
        {"/headers?file", F_HttpGetFile, {Value("kept.bin")}, headerLine, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const size_t before = s_events.size();
        std::vector<Value> args;
        args.reserve(1 + c.more.size());
        args.emplace_back(endless.Url(c.target).c_str());
        for (const Value& v : c.more) args.emplace_back(v);
        Value result;
        c.builtin(result.v, nullptr, nullptr, int(args.size()), &args[0].v);
        ASSERT_EQ(result.v.kind, VALUE_REAL);
        const double id = result.v.val;
        ASSERT_GE(id, 0);
        const Event* e = WaitCompletion(id);
        ASSERT_NE(e, nullptr) << "no completion: the response was read on";
        EXPECT_EQ(e->Real("status"), -1);
        if (c.endsInFile) {
            EXPECT_EQ(e->Text("result"), s_roots.save + "kept.bin");
        } else if (c.builtin == F_HttpRequest && c.more[2].v.kind == VALUE_REAL) {
            EXPECT_EQ(e->Real("result"), 0);
            EXPECT_EQ(e->Real("sizeDownloaded"), 0);
        } else {
            EXPECT_EQ(e->Text("result").size(), 0u);   // (its size only: it could be the whole cap)
        }
        EXPECT_NE(Console().find(c.line), std::string::npos) << Console().substr(0, 2000);
        // No progress event ever counted more than the bound.
        double most = 0;
        for (size_t k = before; k < s_events.size(); ++k)
            if (s_events[k].Real("id") == id) most = std::max(most, s_events[k].Real("sizeDownloaded"));
        EXPECT_LE(most, double(bound));
        // The server was cut off: it counts what it sent once the connection ends.
        Pump([&] { return endless.Sent(c.target) >= 0; });
        EXPECT_GE(endless.Sent(c.target), 0);
        EXPECT_LT(endless.Sent(c.target), endless.Cap());
    }
    // The buffer and the file were left as they were, and no temporary file stays.
    EXPECT_EQ(Buffer_Lookup(into)->Position(), 0);
    std::ifstream kept(s_roots.save + "kept.bin");
    std::stringstream text;
    text << kept.rdbuf();
    EXPECT_EQ(text.str(), "old");
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(s_roots.save)) names.push_back(f.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"kept.bin"});
    EXPECT_EQ(g_AsyncRequests, nullptr);
}

// A request body goes out whole and unchanged even when the answer comes
// before it is sent: the answer is written into the request's data buffer
// from its start (and grows it, which moves it), while the body is sent from
// a copy.
TEST_F(HttpTest, AnAnswerBeforeTheWholeBodyLeavesTheBodyAlone)
{
    EndlessServer endless;
    ASSERT_TRUE(endless.Start(0));
    const std::string body(size_t(16) << 20, 'b');
    const int headers = DS_CreateMap();
    const double post = Call(F_HttpPostString, {endless.Url("/early?post").c_str(), body.c_str()});
    const double put = Call(F_HttpRequest, {endless.Url("/early?put").c_str(), "PUT", double(headers), body.c_str()});
    for (const auto& request : {std::pair{post, "/early?post"}, std::pair{put, "/early?put"}}) {
        const double id = request.first;
        const char* target = request.second;
        SCOPED_TRACE(target);
        const Event* e = WaitCompletion(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Real("status"), 0);
        EXPECT_EQ(e->Text("result").size(), size_t(9) << 20);
        EXPECT_EQ(e->Text("result").find_first_not_of('x'), std::string::npos);
        Pump([&] { return endless.BodyRead(target) != -2; });
        EXPECT_EQ(endless.BodyRead(target), int64_t(body.size()));
    }
}

// The bounds a run starts with are the named constants, and the one in memory
// holds at its full size: an endless body stops at 256 MB, not at the 2 GB the
// record could count.
TEST_F(HttpTest, AnEndlessBodyStopsAtTheDefaultBound)
{
    EXPECT_EQ(g_HttpSettings.maxBodyInMemory, kHttpMaxBodyInMemory);
    EXPECT_EQ(g_HttpSettings.maxBodyOnDisk, kHttpMaxBodyOnDisk);
    EXPECT_EQ(kHttpMaxBodyInMemory, int64_t(256) << 20);
    EndlessServer endless;
    ASSERT_TRUE(endless.Start(kHttpMaxBodyInMemory + (int64_t(64) << 20)));
    const double id = Call(F_HttpGet, {endless.Url("/chunked").c_str()});
    ASSERT_GE(id, 0);
    double most = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Completion(id) && std::chrono::steady_clock::now() < deadline) {
        HandleAsyncEvents();
        for (const Event& e : s_events)
            if (e.Real("id") == id) most = std::max(most, e.Real("sizeDownloaded"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const Event* e = Completion(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Real("status"), -1);
    EXPECT_EQ(e->Text("result").size(), 0u);
    EXPECT_LE(most, double(kHttpMaxBodyInMemory));
    EXPECT_NE(Console().find("the response is larger than 268435456 bytes"), std::string::npos)
        << Console().substr(0, 2000);
    Pump([&] { return endless.Sent("/chunked") >= 0; });
    EXPECT_GE(endless.Sent("/chunked"), kHttpMaxBodyInMemory);
    EXPECT_LT(endless.Sent("/chunked"), endless.Cap());
}

TEST_F(HttpTest, ShutDownCancelsASlowDownload)
{
    const double id = Call(F_HttpGet, {m_server.Url("/slow").c_str()});
    HTTP_REQ_CONTEXT* r = Request(id);
    ASSERT_NE(r, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (r->sizeDownloaded.load() < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(r->sizeDownloaded.load(), 10);
    HTTP_Shutdown();
    EXPECT_EQ(g_HttpThreadCount, 0);
    // The record stays for the list's end, which frees it.
    Async_FreeAll();
    EXPECT_EQ(g_AsyncRequests, nullptr);
}

TEST_F(HttpTest, HttpsVerifiesThePeer)
{
    LoopbackHttpServer tls;
    ASSERT_TRUE(tls.Start(RUNNER_SOURCE_DIR "/tests/net_http/http_server.py", RUNNER_TEST_DATA "/net_http/server.pem",
                          RUNNER_TEST_DATA "/net_http/server.key"));
    const std::string url = "https://127.0.0.1:" + std::to_string(tls.Port()) + "/text";
    // Trusted through the CA setting: answered.
    g_HttpSettings.caBundle = RUNNER_TEST_DATA "/net_http/ca.pem";
    const Event* ok = WaitCompletion(Call(F_HttpGet, {url.c_str()}));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->Real("http_status"), 200);
    EXPECT_EQ(ok->Text("result"), "hello world");
    // The system's store does not know the test CA: refused before any answer.
    g_HttpSettings = HttpSettings{};
    const Event* refused = WaitCompletion(Call(F_HttpGet, {url.c_str()}));
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->Real("status"), -1);
    EXPECT_EQ(refused->Real("http_status"), 0);
    EXPECT_NE(Console().find("HttpError:InternetConnect: "), std::string::npos) << Console();
}

TEST(HttpUrl, CrackedParts)
{
    struct Case {
        const char* url;
        const char* host;
        const char* path;
        int port;
        bool secure;
    };
    const Case cases[] = {
        {"http://example.test/a/b?c=1&d", "example.test", "/a/b?c=1&d", 80, false},
        {"http://example.test:443/x", "example.test", "/x", 443, true},
        {"https://example.test/", "example.test", "/", 443, true},
        {"https://example.test:8443", "example.test", "/", 8443, true},
        {"http://127.0.0.1:8080/a b", "127.0.0.1", "/a%20b", 8080, false},
        {"http://u:p@h.test/", "h.test", "/", 80, false},
    };
    for (const Case& c : cases) {
        HttpUrlParts parts;
        ASSERT_TRUE(HTTP_CrackUrl(c.url, parts)) << c.url;
        EXPECT_STREQ(parts.host, c.host) << c.url;
        EXPECT_STREQ(parts.path, c.path) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.secure, c.secure) << c.url;
        parts.Free();
    }
    HttpUrlParts parts;
    ASSERT_TRUE(HTTP_CrackUrl("http://u%40x:p%3Aw@h.test/", parts));
    EXPECT_STREQ(parts.user, "u@x");
    EXPECT_STREQ(parts.password, "p:w");
    parts.Free();
    for (const char* bad : {"http://h.test/a\r\nb", "http://h.test/\x01", "ftp://h.test/", "http://", "nonsense"}) {
        std::string error;
        EXPECT_FALSE(HTTP_CrackUrl(bad, parts, &error)) << bad;
        EXPECT_EQ(error.rfind("InternetCanonicalizeUrl: ", 0), 0u) << bad;
        parts.Free();
    }
}

TEST(HttpHeaders, ParsedPairs)
{
    const std::string raw = "HTTP/1.1 200 OK\r\nA: 1\r\nB: two: parts\r\nA: again\r\nNoColon\r\n\r\nC:x\r\nD: \r\n";
    std::vector<std::string> storage;
    std::vector<AsyncPair> pairs;
    HTTP_ParseResponseHeaders(raw.data(), raw.size(), storage, pairs);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_STREQ(pairs[0].key, "A");
    EXPECT_STREQ(pairs[0].text, "1");
    EXPECT_STREQ(pairs[1].key, "B");
    EXPECT_STREQ(pairs[1].text, "two: parts");
    EXPECT_STREQ(pairs[2].key, "D");
    EXPECT_STREQ(pairs[2].text, "");
    struct Token {
        const char* text;
        bool token;
    };
    for (const Token& t : {Token{"GET", true}, Token{"X-Custom_1", true}, Token{"", false}, Token{"A B", false},
                           Token{"A:B", false}, Token{"A\r\n", false}, Token{"caf\xc3\xa9", false}})
        EXPECT_EQ(HTTP_IsToken(t.text, std::strlen(t.text)), t.token) << t.text;
    EXPECT_TRUE(HTTP_IsSafeHeaderValue("a b: c", 6));
    EXPECT_FALSE(HTTP_IsSafeHeaderValue("a\rb", 3));
    EXPECT_FALSE(HTTP_IsSafeHeaderValue("a\0b", 3));
}

} // namespace
