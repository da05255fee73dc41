#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

/// A PostgreSQL server of the test's own, started with scripts/pg-test-server.sh in a folder
/// of its own, so stopping and restarting it disturbs no other test. While it runs, the
/// KXTRM_TEST_PG_* variables of this process name it.
class PrivatePgServer {
public:
    /// `script` is the path of pg-test-server.sh.
    explicit PrivatePgServer(QString script);
    /// Stops the server and removes its folder.
    ~PrivatePgServer();
    PrivatePgServer(const PrivatePgServer&) = delete;
    PrivatePgServer& operator=(const PrivatePgServer&) = delete;

    bool start();
    /// Stops the server at once (as a crash would), keeping its data.
    bool pause();
    /// Starts it again on the same port.
    bool resume();
    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }

private:
    bool run(const char* action, QString* output = nullptr);

    QString m_script;
    std::unique_ptr<QTemporaryDir> m_folder;
    bool m_started = false;
    bool m_running = false;
    QString m_error;
};

} // namespace testsupport
