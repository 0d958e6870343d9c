// The loopback HTTP server of the HTTP tests (tests/net_http/http_server.py)
// as a child process: it listens on 127.0.0.1 on a free port, which Start
// reads from its first line; Send writes its control lines ("next",
// "release"); the destructor closes its input, which stops it, and reaps it.
// Every wait is bounded.
#pragma once
#include "ChildWatchdog.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

class LoopbackHttpServer {
public:
    LoopbackHttpServer() = default;
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
    ~LoopbackHttpServer() { Stop(); }

    // Starts the server (with TLS when cert and key are given); false when it
    // ended without reporting its port, or did not report it before the
    // wall-clock backstop (ChildWatchdog.h): a server slowed by a loaded
    // machine is waited for.
    bool Start(const std::string& script, const std::string& cert = "", const std::string& key = "")
    {
        int in[2], out[2];
        if (pipe(in) != 0) return false;
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {"/usr/bin/python3", script};
        if (!cert.empty()) args.insert(args.end(), {"--tls", cert, key});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (rc != 0) {
            m_pid = -1;
            return false;
        }
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTestSupport_WallBackstopSeconds);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c[64];
            const ssize_t n = read(m_out, c, sizeof c);
            if (n <= 0) break;
            line.append(c, size_t(n));
        }
        if (line.rfind("PORT ", 0) != 0) return false;
        m_port = std::atoi(line.c_str() + 5);
        return m_port > 0;
    }
    void Send(const std::string& line)
    {
        const std::string text = line + "\n";
        if (m_in >= 0) (void)!write(m_in, text.data(), text.size());
    }
    void Stop()
    {
        if (m_in >= 0) close(m_in);
        m_in = -1;
        if (m_pid > 0) {
            // It ends once its input closes; a server that does not is ended.
            int status = 0;
            for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(10000);
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
        m_pid = -1;
        if (m_out >= 0) close(m_out);
        m_out = -1;
    }
    int Port() const { return m_port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // Proxy settings of the environment would send loopback requests
    // elsewhere: the tests run without them.
    static void DropProxyEnvironment()
    {
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            unsetenv(name);
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    int m_port = 0;
};
