#pragma once

#include <QString>

#include <memory>

namespace testsupport {

/// A loopback TCP proxy to a PostgreSQL server that passes traffic through and injects one fault
/// on demand. It runs in a thread of its own, so it keeps working while the calling thread is
/// blocked inside a database call; every public function may be called from any thread but the
/// proxy's own.
///
/// It follows the protocol only as far as it must: the untyped start-up packets (an
/// SSLRequest or GSSENCRequest and its one-byte answer), then typed messages. A connection that
/// switches to TLS or GSS encryption is passed through untouched and no commit fault fires on it.
class FaultProxy {
public:
    /// Listens on 127.0.0.1 on a free port and forwards each connection to the server.
    FaultProxy(const QString& serverHost, quint16 serverPort);
    /// Closes every connection and stops the thread.
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    bool isListening() const;
    quint16 port() const;

    enum class Fault {
        /// Disarms a one-shot fault that has not fired yet.
        None,
        /// The next COMMIT goes to the server; its answer is swallowed and, once the server has
        /// answered (so the commit surely happened), both sides of that connection are closed.
        LoseCommitAnswer,
        /// The next COMMIT is not forwarded; both sides are closed at once (the server rolls
        /// back).
        DropBeforeCommit,
        /// From now on nothing the server sends reaches any client, as with a stalled server or
        /// network; the client side stays open. Until release().
        HoldAnswers,
    };

    /// A COMMIT is a simple Query whose text is COMMIT, COMMIT WORK, COMMIT TRANSACTION or END
    /// (any case, spaces, one trailing ';'), or a Parse of such a text; in the extended protocol
    /// the commit's answer ends at the Sync that follows it.
    void arm(Fault fault);
    /// As arm(), and once the one-shot fault has fired, new connections are closed at once
    /// (a server that cannot be reached) until setRefusing(false).
    void armThenRefuse(Fault fault);
    /// Closes (or again accepts) every new connection.
    void setRefusing(bool refusing);
    /// Ends HoldAnswers: held data is delivered and traffic flows again.
    void release();
    /// Closes both sides of every connection now.
    void dropAll();
    /// How many one-shot faults have fired.
    int faultsInjected() const;
    /// Connections accepted so far.
    int connectionCount() const;

private:
    class Engine;
    class Link;
    class Thread;

    std::unique_ptr<Thread> m_thread;
};

} // namespace testsupport
