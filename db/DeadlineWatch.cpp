#include "db/DeadlineWatch.h"

#include <utility>

namespace db {

DeadlineWatch::~DeadlineWatch()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_action = nullptr;
    }
    m_changed.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void DeadlineWatch::arm(std::chrono::milliseconds after, Action action)
{
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        const Clock::time_point deadline = Clock::now() + after;
        // Woken only from its idle wait or for a sooner deadline: a guard that follows another
        // while it waits for the earlier deadline is seen when that one passes, so a run of
        // many short calls costs no wake-up each.
        wake = m_idle || !m_action || deadline < m_deadline;
        m_deadline = deadline;
        m_action = std::move(action);
        m_ranOut = false;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    if (wake)
        m_changed.notify_one();
}

void DeadlineWatch::disarm()
{
    const std::lock_guard lock(m_mutex);
    m_action = nullptr;
}

void DeadlineWatch::forget()
{
    const std::lock_guard lock(m_mutex);
    m_ranOut = false;
}

bool DeadlineWatch::ranOut() const
{
    const std::lock_guard lock(m_mutex);
    return m_ranOut;
}

void DeadlineWatch::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_action) {
            m_idle = true;
            m_changed.wait(lock);
            m_idle = false;
        } else if (Clock::now() < m_deadline) {
            m_changed.wait_until(lock, m_deadline);
        } else {
            const Action action = std::exchange(m_action, nullptr);
            m_ranOut = action();
        }
    }
}

} // namespace db
