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
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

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
    ASSERT_NE(WaitCompletion(get), nullptr);
    EXPECT_EQ(WaitCompletion(get)->Text("result"), "hello world");
    EXPECT_TRUE(NotWaiting(post, kHttpWaitingPost));
    EXPECT_EQ(Request(general)->status.load(), kHttpWaitingRequest);
    ASSERT_NE(WaitCompletion(post), nullptr);
    EXPECT_TRUE(NotWaiting(general, kHttpWaitingRequest));
    m_server.Send("release");
    ASSERT_NE(WaitCompletion(general), nullptr);
    EXPECT_EQ(WaitCompletion(general)->Text("result").rfind("PUT\n", 0), 0u);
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

TEST_F(HttpTest, ARefusedConnectionReportsNoAnswer)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/text";
    const double id = Call(F_HttpGet, {url.c_str()});
    const Event* e = WaitCompletion(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Real("status"), -1);
    EXPECT_EQ(e->Real("http_status"), 0);
    EXPECT_EQ(e->Text("result"), "");
    EXPECT_EQ(e->Real("response_headers"), -1);
    EXPECT_NE(Console().find("HttpError:InternetConnect: "), std::string::npos) << Console();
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
