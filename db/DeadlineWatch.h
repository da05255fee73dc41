#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace db {

/// A thread of its own that cuts a call short once its deadline passes: arm() before the call,
/// disarm() after it. The action runs under the watch's lock, so disarm() returns only once it
/// has run or can no longer run. The thread starts at the first arm() and ends with the watch.
class DeadlineWatch {
public:
    using Clock = std::chrono::steady_clock;
    /// What cuts the call; true when it did.
    using Action = std::function<bool()>;

    DeadlineWatch() = default;
    ~DeadlineWatch();
    DeadlineWatch(const DeadlineWatch&) = delete;
    DeadlineWatch& operator=(const DeadlineWatch&) = delete;

    /// Runs `action` once `after` has passed, unless disarmed first; forgets an earlier cut.
    void arm(std::chrono::milliseconds after, Action action);
    /// Lets the call go on without a deadline; the action is dropped, with what it holds.
    void disarm();
    /// Forgets an earlier cut without arming.
    void forget();
    /// Whether an action cut a call since the last arm() or forget().
    bool ranOut() const;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Action m_action;
    Clock::time_point m_deadline;
    bool m_stopping = false;
    bool m_idle = false;
    bool m_ranOut = false;
    std::thread m_thread;
};

} // namespace db
