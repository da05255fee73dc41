#include "db/CallThread.h"

#include <utility>

namespace db {

CallThread::~CallThread()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_given.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void CallThread::run(const std::function<void()>& call, std::chrono::milliseconds every,
                     const std::function<void()>& waiting)
{
    {
        const std::lock_guard lock(m_mutex);
        m_call = &call;
        m_done = false;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
    }
    m_given.notify_one();
    std::unique_lock lock(m_mutex);
    while (!m_returned.wait_for(lock, every, [this] { return m_done; })) {
        lock.unlock();
        waiting();
        lock.lock();
    }
    m_call = nullptr;
    if (m_thrown)
        std::rethrow_exception(std::exchange(m_thrown, nullptr));
}

void CallThread::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_given.wait(lock, [this] { return m_stopping || (m_call && !m_done); });
        if (m_stopping)
            return;
        const std::function<void()>* call = m_call;
        lock.unlock();
        std::exception_ptr thrown;
        try {
            (*call)();
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        m_thrown = thrown;
        m_done = true;
        m_returned.notify_one();
    }
}

} // namespace db
