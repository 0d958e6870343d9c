// Worker threads and the locks they share state under. A CThread runs one
// thread function; its owner asks it to finish through the stop request and
// waits for it (or polls IsRunning). Mutex is a real lock: the main thread
// and workers exclude each other through it.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// A named lock. The same thread may take it again while it holds it (each
// Lock needs its Unlock), as the runtime's named locks always allowed.
class Mutex {
public:
    explicit Mutex(const char* name);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    bool Lock();  // true once held
    bool TryLock();
    void Unlock();
    const std::string& Name() const { return m_name; }

private:
    std::recursive_mutex m_lock;
    std::string m_name;
};

// Holds a Mutex for a scope.
class MutexLock {
public:
    explicit MutexLock(Mutex& m) : m_mutex(m) { m_mutex.Lock(); }
    ~MutexLock() { m_mutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mutex;
};

class CThread {
public:
    using Function = int (*)(CThread* thread);

    CThread();
    // Asks a thread that is still there to stop and waits for it.
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Stores the function and data, sets running and starts the thread. False
    // (running cleared, LastError set) when the system cannot start one, or
    // when this record's thread is still running.
    bool Start(Function function, void* userData);
    // Waits without limit for the thread to end (returns at once when none).
    void WaitForExit();

    void RequestStop() { m_stopRequest.store(true); }
    void ClearStopRequest() { m_stopRequest.store(false); }
    bool StopRequested() const { return m_stopRequest.load(); }
    bool IsRunning() const { return m_running.load(); }
    void* UserData() const { return m_userData; }
    int LastError() const { return m_lastError.load(); }
    int ExitCode() const { return m_exitCode.load(); }
    Mutex* GetMutex() { return &m_mutex; }
    // The system's handle of the running thread (for its CPU clock).
    std::thread::native_handle_type NativeHandle() { return m_thread.native_handle(); }

private:
    static void StartRoutine(CThread* self);

    std::thread m_thread;
    std::atomic<int> m_lastError{0};
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_exitCode{0};
    void* m_userData = nullptr;
    Function m_function = nullptr;
    Mutex m_mutex{"TermMutex"};
};

// Sleeps the calling thread (worker cycles; the main thread waits through
// Timing_Sleep).
void Thread_Sleep(int milliseconds);
