#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace db {

/// A thread of its own that makes one call at a time for a caller that waits for it, and
/// meanwhile does something of its own every so often: for a call that blocks inside a library
/// with no way to look in on it while it waits. The caller leaves what the call uses alone
/// until it has returned, so nothing is used by two threads at once. The thread starts at the
/// first call and ends with the object.
class CallThread {
public:
    CallThread() = default;
    ~CallThread();
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    /// Makes `call` on the thread and returns once it has returned, throwing what it threw;
    /// meanwhile runs `waiting` on the calling thread each time `every` has passed.
    void run(const std::function<void()>& call, std::chrono::milliseconds every,
             const std::function<void()>& waiting);

private:
    void loop();
    /// Waits for `flag` a moment without sleeping, as the other thread is most often about to
    /// set it (a run of many short calls); true when it was set.
    static bool spinFor(const std::atomic<bool>& flag);
    /// Sets `flag` and wakes the thread that may sleep on `changed`.
    void set(std::atomic<bool>& flag, std::condition_variable& changed);

    std::mutex m_mutex;
    std::condition_variable m_given;
    std::condition_variable m_returned;
    const std::function<void()>* m_call = nullptr;
    std::atomic<bool> m_callGiven = false;
    std::atomic<bool> m_callDone = false;
    std::atomic<bool> m_stopping = false;
    std::exception_ptr m_thrown;
    std::thread m_thread;
};

} // namespace db
