#include "db/CallThread.h"

#include <utility>

namespace db {

namespace {

// How long a thread looks for the other's answer before it sleeps: longer than a round trip
// to a server nearby, so that a run of short calls costs no wake-ups, which cost far more.
constexpr std::chrono::microseconds spinning{1000};

} // namespace

CallThread::~CallThread()
{
    set(m_stopping, m_given);
    if (m_thread.joinable())
        m_thread.join();
}

bool CallThread::spinFor(const std::atomic<bool>& flag)
{
    const auto until = std::chrono::steady_clock::now() + spinning;
    while (!flag.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void CallThread::set(std::atomic<bool>& flag, std::condition_variable& changed)
{
    {
        // Under the lock: a thread about to sleep either sees the flag or is woken.
        const std::lock_guard lock(m_mutex);
        flag.store(true, std::memory_order_release);
    }
    changed.notify_one();
}

void CallThread::run(const std::function<void()>& call, std::chrono::milliseconds every,
                     const std::function<void()>& waiting)
{
    m_call = &call;
    m_callDone.store(false, std::memory_order_relaxed);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { loop(); });
    set(m_callGiven, m_given);
    if (!spinFor(m_callDone)) {
        std::unique_lock lock(m_mutex);
        while (!m_returned.wait_for(
            lock, every, [this] { return m_callDone.load(std::memory_order_acquire); })) {
            lock.unlock();
            waiting();
            lock.lock();
        }
    }
    m_call = nullptr;
    if (m_thrown)
        std::rethrow_exception(std::exchange(m_thrown, nullptr));
}

void CallThread::loop()
{
    for (;;) {
        if (!spinFor(m_callGiven)) {
            std::unique_lock lock(m_mutex);
            m_given.wait(lock, [this] {
                return m_callGiven.load(std::memory_order_acquire) ||
                       m_stopping.load(std::memory_order_acquire);
            });
        }
        if (m_stopping.load(std::memory_order_acquire))
            return;
        m_callGiven.store(false, std::memory_order_relaxed);
        try {
            (*m_call)();
        } catch (...) {
            m_thrown = std::current_exception();
        }
        set(m_callDone, m_returned);
    }
}

} // namespace db
