// HTTP transfers against a loopback server in this process (one thread per
// connection, each answer followed by a close): a 100 MB download through
// http_get_file against the curl command fetching the same URL to a file
// (goal: within 1.2x; the floor is the loopback copy and one write), and
// 1,000 requests of 1 KB through the eight workers against
// `curl --parallel --parallel-max 8` on the same URLs (goal: at least 80% of
// its rate). The curl runs are skipped, with the reason, when the command is
// absent.
#include "files/LoadSave.h"
#include "library/Function_Data_Structures.h"
#include "net/Http.h"
#include "runtime/AsyncRequests.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Times HTTP downloads made through the runner's builtins and through the curl command, both
// served by an in-process Server. Setup points the file roots at a temporary folder and installs
// the async hooks; Call then issues a request, and Await keeps running HandleAsyncEvents until
// CountCompletion has seen enough finished transfers. The count lives in s_completions, which has
// to be set to 0 before the first request of each pass because Await compares against the running
// total. 100 << 20 is 104,857,600 bytes.
constexpr size_t kBigBody = size_t(100) << 20;
constexpr size_t kSmallBody = 1024;
constexpr int kSmallRequests = 1000;

// Answers each connection on its own thread and picks the body size from the request path.
// Connection threads use m_block and the listening thread uses m_fd, so both must be ready before
// m_accept starts and must outlive every thread.
class Server {
public:
    Server()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the system picks a free one; getsockname reads it back for
        // Url.
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        listen(m_fd, 256);
        m_block.assign(1 << 20, 'x');
        // Started last, once the socket listens and the block is filled. A client that connects
        // before the thread runs simply waits in the listen queue.
        m_accept = std::thread([this] { Accept(); });
    }
    ~Server()
    {
        m_stop = true;
        // Once the accept thread has ended nothing can add to m_connections, so the loop below
        // walks it without the lock.
        m_accept.join();
        for (std::thread& t : m_connections) t.join();
        close(m_fd);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    void Accept()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The 50 ms timeout bounds how long the destructor waits for m_stop to be noticed; a
            // timeout (0) and an error (-1) both go round again.
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0) continue;
            std::lock_guard<std::mutex> lock(m_lock);
            // The lambda copies the socket number, so the thread does not depend on this loop's
            // variables. Finished threads stay in the vector until the destructor joins them.
            m_connections.emplace_back([this, c] { Serve(c); });
        }
    }
    void Serve(int c)
    {
        std::string request;
        char buf[4096];
        // The request head may arrive in several pieces, so reading goes on until its blank line,
        // with a cap near 64 KB.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, size_t(n));
        }
        // rfind with position 0 can match only at the start, which makes it a prefix test; any
        // other path gets the 1 KB body.
        const size_t body = request.rfind("GET /big", 0) == 0 ? kBigBody : kSmallBody;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body) +
                                 "\r\nConnection: close\r\n\r\n";
        SendAll(c, head.data(), head.size());
        for (size_t sent = 0; sent < body;) {
            // The big body takes 100 rounds of the 1 MB block, the small one a single round of
            // 1024 bytes.
            const size_t n = std::min(body - sent, m_block.size());
            if (!SendAll(c, m_block.data(), n)) break;
            sent += n;
        }
        shutdown(c, SHUT_RDWR);
        close(c);
    }
    static bool SendAll(int c, const char* p, size_t n)
    {
        while (n > 0) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
            // closed connection into an error return instead of a SIGPIPE that would end the
            // process.
            const ssize_t k = send(c, p, n, MSG_NOSIGNAL);
            if (k <= 0) return false;
            p += k;
            n -= size_t(k);
        }
        return true;
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_accept;
    std::mutex m_lock;
    std::vector<std::thread> m_connections;
    std::string m_block;
};

int s_completions = 0;
double s_lastStatus = 0;

// Reads the event's map through g_AsyncLoad. Only a map with a "result" key counts as a finished
// transfer; one without it can still update s_lastStatus, so that holds the latest status seen.
void CountCompletion(int n)
{
    if (n != kAsyncEventHttp) return;
    const CDS_Map* map = DS_GetMap(g_AsyncLoad);
    if (!map) return;
    bool completion = false;
    map->ForEach([&](const DsMapEntry& e) {
        if (e.key.kind != VALUE_STRING) return;
        const std::string key = RValue_GetString(e.key);
        if (key == "result") completion = true;
        if (key == "status") s_lastStatus = e.value.val;
    });
    if (completion) ++s_completions;
}

// Only one may live at a time, since the hooks and s_roots are global and point at this object's
// roots.
struct Setup {
    Setup()
    {
        folder = (std::filesystem::temp_directory_path() / ("bench_http_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder + "/save");
        roots = {folder, folder + "/", folder + "/", folder + "/save/"};
        s_roots = &roots;
        // The lambda captures nothing, so it reaches the roots through the static pointer.
        g_pfnLoadSaveRoots = [] () -> const LoadSaveRoots& { return *s_roots; };
        g_AsyncHooks.createMap = DS_CreateAsyncMap;
        g_AsyncHooks.mapSerial = DS_MapSerial;
        g_AsyncHooks.destroyMap = DS_MapDestroy;
        g_AsyncHooks.performAsyncEvent = CountCompletion;
        g_AsyncHooks.tick = HTTP_Tick;
    }
    ~Setup()
    {
        // Transfers and requests are ended while the hooks and the folder still stand; only then
        // are the globals restored and the files deleted.
        HTTP_Shutdown();
        Async_FreeAll();
        g_pfnLoadSaveRoots = LoadSave_RunnerRoots;
        g_AsyncHooks = AsyncHooks{};
        std::filesystem::remove_all(folder);
    }
    // Runs the asynchronous-events phase until count completions arrived.
    static void Await(int count)
    {
        // There is no timeout, so count must not exceed the number of requests issued since
        // s_completions was reset.
        while (s_completions < count) {
            HandleAsyncEvents();
            // Skipped once the target is reached, so the last completion adds no extra sleep to
            // the measured time.
            if (s_completions < count) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    std::string folder;
    LoadSaveRoots roots;
    static inline LoadSaveRoots* s_roots = nullptr;
};

void Call(BuiltinHandler f, std::initializer_list<const char*> texts)
{
    std::vector<RValue> args;
    for (const char* t : texts) {
        RValue v;
        RValue_InitString(v, t);
        args.push_back(v);
    }
    RValue result = RValue_MakeReal(0);
    f(result, nullptr, nullptr, int(args.size()), args.data());
    // The strings must last through the handler call, so they are released only after it returns.
    for (RValue& v : args) RValue_Release(v);
}

bool HaveCurl(benchmark::State& state)
{
    if (access("/usr/bin/curl", X_OK) == 0) return true;
    state.SkipWithError("the curl command is not installed (scripts/setup.sh installs it)");
    return false;
}

void BM_HttpGetFile100MB(benchmark::State& state)
{
    Server server;
    // Declared after the server so that it is destroyed first: the HTTP side shuts down before the
    // server joins its connection threads.
    Setup setup;
    const std::string url = server.Url("/big");
    for (auto _ : state) {
        s_completions = 0;
        Call(F_HttpGetFile, {url.c_str(), "big.bin"});
        Setup::Await(1);
    }
    // A status of 0 means success. The check comes after the loop, so it sees the last status
    // reported.
    if (s_lastStatus != 0) state.SkipWithError("the download failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigBody));
}
// The transfer runs largely on other threads, so wall time is the figure that counts, not this
// thread's CPU time.
BENCHMARK(BM_HttpGetFile100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlCommand100MB(benchmark::State& state)
{
    if (!HaveCurl(state)) return;
    Server server;
    const std::string out = (std::filesystem::temp_directory_path() / ("bench_http_curl_" + std::to_string(getpid()))).string();
    const std::string command = "/usr/bin/curl -s -o " + out + " " + server.Url("/big");
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    std::filesystem::remove(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigBody));
}
BENCHMARK(BM_CurlCommand100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two 100 MB downloads alternated, five times each against one server,
// so both see the same load: the best time of each and their ratio.
void BM_HttpGetFileAgainstCurl100MB(benchmark::State& state)
{
    if (!HaveCurl(state)) return;
    Server server;
    Setup setup;
    const std::string url = server.Url("/big");
    const std::string out = (std::filesystem::temp_directory_path() / ("bench_http_curl_" + std::to_string(getpid()))).string();
    const std::string command = "/usr/bin/curl -s -o " + out + " " + url;
    double ours = -1, curl = -1;
    // A negative value means no time has been kept yet: from -1, times of 0.12 and then 0.11 leave
    // 0.11.
    auto best = [](double& keep, double seconds) { keep = keep < 0 ? seconds : std::min(keep, seconds); };
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s_completions = 0;
        Call(F_HttpGetFile, {url.c_str(), "big.bin"});
        Setup::Await(1);
        const auto t1 = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
        const auto t2 = std::chrono::steady_clock::now();
        const double mine = std::chrono::duration<double>(t1 - t0).count();
        best(ours, mine);
        best(curl, std::chrono::duration<double>(t2 - t1).count());
        // Only the runner's download becomes the benchmark's reported time; curl's time, process
        // start included, shows in the counters alone.
        state.SetIterationTime(mine);
    }
    std::filesystem::remove(out);
    if (s_lastStatus != 0) state.SkipWithError("the download failed");
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["curl_ms"] = curl * 1e3;
    // 60 ms against 50 ms gives 1.2, the limit of the goal; below 1 the runner is faster.
    state.counters["ratio_ours_to_curl"] = curl > 0 ? ours / curl : -1;
}
BENCHMARK(BM_HttpGetFileAgainstCurl100MB)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HttpThousandSmall(benchmark::State& state)
{
    Server server;
    Setup setup;
    const std::string url = server.Url("/small");
    for (auto _ : state) {
        s_completions = 0;
        // All 1,000 requests are issued before the first Await, so no completion is handled until
        // the whole batch is queued.
        for (int i = 0; i < kSmallRequests; ++i) Call(F_HttpGet, {url.c_str()});
        Setup::Await(kSmallRequests);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSmallRequests);
}
BENCHMARK(BM_HttpThousandSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlParallelThousandSmall(benchmark::State& state)
{
    if (!HaveCurl(state)) return;
    Server server;
    const std::string config =
        (std::filesystem::temp_directory_path() / ("bench_http_curl_" + std::to_string(getpid()) + ".cfg")).string();
    {
        // The inner scope closes the stream, so the config is fully written before curl reads it.
        std::ofstream f(config);
        // Each url line is paired with its own output line, since curl applies one output to one
        // URL.
        for (int i = 0; i < kSmallRequests; ++i)
            f << "url = \"" << server.Url("/small") << "\"\noutput = \"/dev/null\"\n";
    }
    const std::string command = "/usr/bin/curl -s --parallel --parallel-max 8 -K " + config;
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    std::filesystem::remove(config);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSmallRequests);
}
BENCHMARK(BM_CurlParallelThousandSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
