/*
 * Runs a function on a worker thread and reports its state through atomics, beside a lock its
 * holder may take again. Start stores the function and data before it creates the thread, which
 * reads them in StartRoutine. A finished thread stays joinable until Start, WaitForExit or the
 * destructor joins it.
 */
#include "core/Thread.h"

#include <cerrno>
#include <chrono>
#include <system_error>

Mutex::Mutex(const char* name) : m_name(name ? name : "") {}

Mutex::~Mutex() = default;

bool Mutex::Lock()
{
    m_lock.lock();
    return true;
}

bool Mutex::TryLock()
{
    return m_lock.try_lock();
}

void Mutex::Unlock()
{
    m_lock.unlock();
}

CThread::CThread() = default;

CThread::~CThread()
{
    if (m_thread.joinable()) {
        RequestStop();
        m_thread.join();
    }
}

void CThread::StartRoutine(CThread* self)
{
    int code = self->m_function(self);
    // The code is stored before the flag drops, so an owner that sees the run end can read its
    // exit code.
    self->m_exitCode.store(code);
    self->m_running.store(false);
}

bool CThread::Start(Function function, void* userData)
{
    if (!function || m_running.load()) return false;
    // Assigning a new thread over a joinable one would terminate the process.
    if (m_thread.joinable()) m_thread.join();  // a finished run not yet waited for
    m_function = function;
    m_userData = userData;
    m_lastError.store(0);
    m_exitCode.store(0);
    m_running.store(true);
    try {
        m_thread = std::thread(StartRoutine, this);
    } catch (const std::system_error& e) {
        // LastError 0 means no error, so a zero code is replaced by EAGAIN.
        m_lastError.store(e.code().value() ? e.code().value() : EAGAIN);
        m_running.store(false);
        return false;
    }
    return true;
}

void CThread::WaitForExit()
{
    // A thread that joined itself could never finish, so a call from the worker returns at once.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void Thread_Sleep(int milliseconds)
{
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
