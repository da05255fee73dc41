#include "tests/support/PrivatePgServer.h"

#include <QDir>
#include <QProcess>

namespace testsupport {

PrivatePgServer::PrivatePgServer(QString script)
    : m_script(std::move(script))
{
}

PrivatePgServer::~PrivatePgServer()
{
    if (m_started)
        run("stop");
}

bool PrivatePgServer::run(const char* action, QString* output)
{
    QProcess script;
    script.start(QStringLiteral("bash"),
                 {m_script, QString::fromLatin1(action), m_folder->path()});
    if (!script.waitForFinished(120'000) || script.exitStatus() != QProcess::NormalExit ||
        script.exitCode() != 0) {
        m_error = QStringLiteral("pg-test-server.sh %1: %2")
                      .arg(QString::fromLatin1(action),
                           QString::fromLocal8Bit(script.readAllStandardError()));
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(script.readAllStandardOutput());
    return true;
}

bool PrivatePgServer::start()
{
    // Under the system's temporary folder, which the server's account can reach; the script
    // hands the folder to that account.
    m_folder = std::make_unique<QTemporaryDir>(
        QDir::temp().filePath(QStringLiteral("kxtrm-faultseq-XXXXXX")));
    if (!m_folder->isValid()) {
        m_error = m_folder->errorString();
        return false;
    }
    QString output;
    if (!run("start", &output))
        return false;
    m_started = true;
    m_running = true;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QString assignment = line.trimmed().remove(QStringLiteral("export "));
        const qsizetype equals = assignment.indexOf(u'=');
        if (equals > 0)
            qputenv(assignment.left(equals).toLatin1().constData(),
                    assignment.mid(equals + 1).toLocal8Bit());
    }
    return true;
}

bool PrivatePgServer::pause()
{
    if (!m_running)
        return true;
    if (!run("pause"))
        return false;
    m_running = false;
    return true;
}

bool PrivatePgServer::resume()
{
    if (m_running)
        return true;
    if (!run("resume"))
        return false;
    m_running = true;
    return true;
}

} // namespace testsupport
