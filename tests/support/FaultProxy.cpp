#include "tests/support/FaultProxy.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

namespace testsupport {

namespace {

Q_LOGGING_CATEGORY(faultProxyLog, "kxtrm.test.faultproxy", QtWarningMsg)

// Codes of the untyped start-up packets.
constexpr quint32 sslRequestCode = 80877103;
constexpr quint32 gssEncRequestCode = 80877104;
constexpr quint32 protocolMajorMask = 0xFFFF0000;
constexpr quint32 protocol3 = 196608;
// A start-up packet is small; anything beyond this is not PostgreSQL's protocol.
constexpr quint32 largestStartupPacket = 10000;

quint32 int32At(const QByteArray& data, qsizetype offset)
{
    return qFromBigEndian<quint32>(data.constData() + offset);
}

// The first NUL-terminated string of `data` from `offset`; `offset` moves past its NUL.
QByteArray cString(const QByteArray& data, qsizetype& offset)
{
    const qsizetype end = data.indexOf('\0', offset);
    const QByteArray text = data.mid(offset, end < 0 ? -1 : end - offset);
    offset = end < 0 ? data.size() : end + 1;
    return text;
}

bool isCommitText(const QByteArray& statement)
{
    QByteArray text = statement.simplified();
    if (text.endsWith(';'))
        text = text.chopped(1).trimmed();
    text = text.toUpper();
    for (const char* commit :
         {"COMMIT", "COMMIT WORK", "COMMIT TRANSACTION", "END", "END WORK", "END TRANSACTION"}) {
        if (text == commit)
            return true;
    }
    return false;
}

void closeGracefully(QTcpSocket* socket)
{
    switch (socket->state()) {
    case QAbstractSocket::UnconnectedState:
    case QAbstractSocket::ClosingState:
        return;
    case QAbstractSocket::ConnectedState:
        socket->disconnectFromHost(); // after what is still to be written
        return;
    default:
        socket->abort();
    }
}

} // namespace

// The proxy's state; lives in the proxy's thread and is only touched there.
class FaultProxy::Engine final : public QObject {
public:
    Engine(const QString& serverHost, quint16 serverPort);

    bool listen() { return m_listener.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_listener.serverPort(); }

    void arm(Fault fault, bool refuseAfter);
    void setRefusing(bool refusing) { m_refusing = refusing; }
    void release();
    void dropAll();
    int faultsInjected() const { return m_faultsInjected; }
    int connectionCount() const { return m_connectionCount; }

    bool isHolding() const { return m_holding; }
    /// The armed commit fault, which fires now (None when none is armed).
    Fault fireCommitFault();

private:
    void accept();
    QList<Link*> links() const;

    QString m_serverHost;
    quint16 m_serverPort;
    QTcpServer m_listener;
    Fault m_armed = Fault::None;
    bool m_refuseAfterFault = false;
    bool m_refusing = false;
    bool m_holding = false;
    int m_faultsInjected = 0;
    int m_connectionCount = 0;
};

// One client connection and its connection to the server, with what is known of the protocol
// state in both directions.
class FaultProxy::Link final : public QObject {
public:
    Link(QTcpSocket* client, const QString& serverHost, quint16 serverPort, Engine& engine);

    /// Forwards what the server sent, unless answers are held.
    void relayServerData();
    /// Delivers what was held back, and completes a close the server began meanwhile.
    void releaseHeld();
    /// Closes both sides now, delivering nothing more.
    void abortBoth();

private:
    enum class Phase {
        Startup,            // the client sends untyped packets
        AwaitingByteAnswer, // the server answers an SSL or GSS request with one byte
        Typed,              // typed messages both ways
        Opaque,             // encrypted or not understood: bytes pass untouched
    };

    void relayClientData();
    // Each returns false when the link was closed.
    bool relayStartupPacket(QByteArray& toServer);
    bool relayClientMessage(QByteArray& toServer);
    bool relayServerMessage(QByteArray& toClient);
    void onClientGone();
    void onServerGone();
    void finishIfDone();

    Engine& m_engine;
    QTcpSocket* m_client;
    QTcpSocket* m_server;
    Phase m_phase = Phase::Startup;
    QByteArray m_fromClient;
    QByteArray m_fromServer;
    bool m_closed = false;
    bool m_serverGoneWhileHeld = false;
    // Syncs the client sent (Query, Sync and FunctionCall each end in one ReadyForQuery) and
    // ReadyForQuery messages the server sent after start-up: the answer to the n-th sync ends
    // with the n-th ReadyForQuery.
    qint64 m_syncsSent = 0;
    qint64 m_readyReceived = 0;
    bool m_startupDone = false;
    // The sync of a COMMIT whose answer is swallowed (0: none); the connection closes at its
    // ReadyForQuery.
    qint64 m_lostAnswerSync = 0;
};

class FaultProxy::Thread final : public QThread {
public:
    Thread(const QString& serverHost, quint16 serverPort)
        : m_serverHost(serverHost)
        , m_serverPort(serverPort)
    {
    }

    /// Starts the thread and waits until the proxy listens (or failed to).
    void startAndWait()
    {
        start();
        m_ready.acquire();
    }

    Engine* engine() const { return m_engine; }
    bool isListening() const { return m_listening; }
    quint16 port() const { return m_port; }

protected:
    void run() override
    {
        // Made, used and destroyed in this thread, so its sockets never cross threads.
        Engine engine(m_serverHost, m_serverPort);
        m_listening = engine.listen();
        m_port = engine.port();
        m_engine = &engine;
        m_ready.release();
        exec();
    }

private:
    QString m_serverHost;
    quint16 m_serverPort;
    QSemaphore m_ready;
    // Written before m_ready is released, read after it is acquired.
    Engine* m_engine = nullptr;
    bool m_listening = false;
    quint16 m_port = 0;
};

// --- Engine ---

FaultProxy::Engine::Engine(const QString& serverHost, quint16 serverPort)
    : m_serverHost(serverHost)
    , m_serverPort(serverPort)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &Engine::accept);
}

void FaultProxy::Engine::accept()
{
    while (QTcpSocket* client = m_listener.nextPendingConnection()) {
        ++m_connectionCount;
        if (m_refusing) {
            client->abort();
            client->deleteLater();
            continue;
        }
        new Link(client, m_serverHost, m_serverPort, *this);
    }
}

QList<FaultProxy::Link*> FaultProxy::Engine::links() const
{
    return findChildren<Link*>(QString(), Qt::FindDirectChildrenOnly);
}

void FaultProxy::Engine::arm(Fault fault, bool refuseAfter)
{
    m_refuseAfterFault = refuseAfter;
    if (fault == Fault::HoldAnswers)
        m_holding = true;
    else
        m_armed = fault;
}

void FaultProxy::Engine::release()
{
    m_holding = false;
    for (Link* link : links())
        link->releaseHeld();
}

void FaultProxy::Engine::dropAll()
{
    for (Link* link : links())
        link->abortBoth();
}

FaultProxy::Fault FaultProxy::Engine::fireCommitFault()
{
    const Fault fault = m_armed;
    if (fault == Fault::None)
        return fault;
    m_armed = Fault::None;
    ++m_faultsInjected;
    if (m_refuseAfterFault)
        m_refusing = true;
    return fault;
}

// --- Link ---

FaultProxy::Link::Link(QTcpSocket* client, const QString& serverHost, quint16 serverPort,
                       Engine& engine)
    : QObject(&engine)
    , m_engine(engine)
    , m_client(client)
    , m_server(new QTcpSocket(this))
{
    m_client->setParent(this);
    for (QTcpSocket* socket : {m_client, m_server})
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_client, &QTcpSocket::readyRead, this, &Link::relayClientData);
    connect(m_client, &QTcpSocket::disconnected, this, &Link::onClientGone);
    connect(m_server, &QTcpSocket::connected, this, &Link::relayClientData);
    connect(m_server, &QTcpSocket::readyRead, this, &Link::relayServerData);
    connect(m_server, &QTcpSocket::disconnected, this, &Link::onServerGone);
    // A refused or failed connection to the server emits no disconnected().
    connect(m_server, &QTcpSocket::errorOccurred, this, [this] {
        if (m_server->state() == QAbstractSocket::UnconnectedState)
            onServerGone();
    });
    m_server->connectToHost(serverHost, serverPort);
}

void FaultProxy::Link::abortBoth()
{
    if (m_closed)
        return;
    m_closed = true;
    m_client->abort();
    m_server->abort();
    deleteLater();
}

void FaultProxy::Link::relayClientData()
{
    if (m_closed || m_server->state() != QAbstractSocket::ConnectedState)
        return; // kept in the socket until the server is reached
    m_fromClient += m_client->readAll();
    QByteArray toServer;
    bool open = true;
    while (open && !m_fromClient.isEmpty()) {
        const qsizetype before = m_fromClient.size();
        const Phase phaseBefore = m_phase;
        if (m_phase == Phase::Opaque) {
            toServer += m_fromClient;
            m_fromClient.clear();
        } else if (m_phase == Phase::Startup) {
            open = relayStartupPacket(toServer);
        } else if (m_phase == Phase::Typed) {
            open = relayClientMessage(toServer);
        }
        // A packet of another protocol (TDS) turns the link opaque without taking anything.
        if (m_fromClient.size() == before && m_phase == phaseBefore)
            break; // an incomplete packet, or waiting for the server's one-byte answer
    }
    if (open && !toServer.isEmpty())
        m_server->write(toServer);
}

bool FaultProxy::Link::relayStartupPacket(QByteArray& toServer)
{
    if (m_fromClient.size() < 8)
        return true;
    const quint32 length = int32At(m_fromClient, 0);
    if (length < 8 || length > largestStartupPacket) {
        m_phase = Phase::Opaque;
        return true;
    }
    if (quint32(m_fromClient.size()) < length)
        return true;
    const quint32 code = int32At(m_fromClient, 4);
    toServer += m_fromClient.left(length);
    m_fromClient.remove(0, length);
    if (code == sslRequestCode || code == gssEncRequestCode)
        m_phase = Phase::AwaitingByteAnswer;
    else if ((code & protocolMajorMask) == (protocol3 & protocolMajorMask))
        m_phase = Phase::Typed;
    else
        m_phase = Phase::Opaque; // a CancelRequest, or a protocol not known here
    qCDebug(faultProxyLog) << "start-up packet" << code;
    return true;
}

bool FaultProxy::Link::relayClientMessage(QByteArray& toServer)
{
    if (m_fromClient.size() < 5)
        return true;
    const quint32 length = int32At(m_fromClient, 1);
    if (length < 4) {
        m_phase = Phase::Opaque;
        return true;
    }
    if (quint32(m_fromClient.size()) < length + 1)
        return true;
    const char type = m_fromClient.at(0);
    const QByteArray message = m_fromClient.left(length + 1);
    m_fromClient.remove(0, length + 1);

    bool commit = false;
    if (type == 'Q' || type == 'P') {
        qsizetype offset = 5;
        if (type == 'P')
            cString(message, offset); // the statement's name
        const QByteArray text = cString(message, offset);
        commit = isCommitText(text);
        qCDebug(faultProxyLog) << "client" << type << text;
    } else {
        qCDebug(faultProxyLog) << "client" << type;
    }
    if (type == 'Q' || type == 'S' || type == 'F')
        ++m_syncsSent;
    const Fault fault = commit ? m_engine.fireCommitFault() : Fault::None;
    if (fault == Fault::DropBeforeCommit) {
        // What came before the COMMIT still reaches the server.
        m_server->write(toServer);
        m_server->flush();
        abortBoth();
        return false;
    }
    // A Query is its own sync; a Parse is answered up to the next Sync. Everything the server
    // sends after the syncs before it is the COMMIT's answer.
    if (fault == Fault::LoseCommitAnswer)
        m_lostAnswerSync = type == 'Q' ? m_syncsSent : m_syncsSent + 1;
    toServer += message;
    return true;
}

void FaultProxy::Link::relayServerData()
{
    if (m_closed || m_engine.isHolding())
        return; // held data stays in the socket's buffer
    m_fromServer += m_server->readAll();
    QByteArray toClient;
    bool open = true;
    while (open && !m_fromServer.isEmpty()) {
        const qsizetype before = m_fromServer.size();
        const Phase phaseBefore = m_phase;
        if (m_phase == Phase::AwaitingByteAnswer) {
            const char answer = m_fromServer.at(0);
            toClient += answer;
            m_fromServer.remove(0, 1);
            // 'S' or 'G': encryption follows, which cannot be read here.
            m_phase = answer == 'S' || answer == 'G' ? Phase::Opaque : Phase::Startup;
        } else if (m_phase == Phase::Typed) {
            open = relayServerMessage(toClient);
        } else {
            toClient += m_fromServer;
            m_fromServer.clear();
        }
        if (m_fromServer.size() == before && m_phase == phaseBefore)
            break; // an incomplete message
    }
    if (!open)
        return;
    if (!toClient.isEmpty())
        m_client->write(toClient);
    // The client's next packet may have waited for the one-byte answer.
    if (m_phase != Phase::AwaitingByteAnswer && !m_fromClient.isEmpty())
        relayClientData();
}

bool FaultProxy::Link::relayServerMessage(QByteArray& toClient)
{
    if (m_fromServer.size() < 5)
        return true;
    const quint32 length = int32At(m_fromServer, 1);
    if (length < 4) {
        m_phase = Phase::Opaque;
        return true;
    }
    if (quint32(m_fromServer.size()) < length + 1)
        return true;
    const char type = m_fromServer.at(0);
    const bool swallow = m_lostAnswerSync > 0 && m_readyReceived >= m_lostAnswerSync - 1;
    if (!swallow)
        toClient += m_fromServer.left(length + 1);
    m_fromServer.remove(0, length + 1);
    if (type != 'Z')
        return true;
    if (!m_startupDone) {
        m_startupDone = true;
        return true;
    }
    ++m_readyReceived;
    if (m_lostAnswerSync > 0 && m_readyReceived >= m_lostAnswerSync) {
        // The server has answered the COMMIT: it is done. Earlier answers still go out.
        m_client->write(toClient);
        m_client->flush();
        abortBoth();
        return false;
    }
    return true;
}

void FaultProxy::Link::releaseHeld()
{
    relayServerData();
    if (m_serverGoneWhileHeld)
        onServerGone();
}

void FaultProxy::Link::onClientGone()
{
    if (m_closed)
        return;
    relayClientData();
    closeGracefully(m_server);
    finishIfDone();
}

void FaultProxy::Link::onServerGone()
{
    if (m_closed)
        return;
    if (m_engine.isHolding()) {
        m_serverGoneWhileHeld = true; // the client learns of it on release()
        return;
    }
    m_serverGoneWhileHeld = false;
    relayServerData();
    if (!m_closed)
        closeGracefully(m_client);
    finishIfDone();
}

void FaultProxy::Link::finishIfDone()
{
    if (m_closed)
        return;
    if (m_client->state() == QAbstractSocket::UnconnectedState &&
        m_server->state() == QAbstractSocket::UnconnectedState) {
        m_closed = true;
        deleteLater();
    }
}

// --- FaultProxy ---

FaultProxy::FaultProxy(const QString& serverHost, quint16 serverPort)
    : m_thread(std::make_unique<Thread>(serverHost, serverPort))
{
    m_thread->setObjectName(QStringLiteral("FaultProxy"));
    m_thread->startAndWait();
}

FaultProxy::~FaultProxy()
{
    m_thread->quit();
    m_thread->wait();
}

bool FaultProxy::isListening() const
{
    return m_thread->isListening();
}

quint16 FaultProxy::port() const
{
    return m_thread->port();
}

void FaultProxy::arm(Fault fault)
{
    Engine* engine = m_thread->engine();
    QMetaObject::invokeMethod(
        engine, [engine, fault] { engine->arm(fault, false); }, Qt::BlockingQueuedConnection);
}

void FaultProxy::armThenRefuse(Fault fault)
{
    Engine* engine = m_thread->engine();
    QMetaObject::invokeMethod(
        engine, [engine, fault] { engine->arm(fault, true); }, Qt::BlockingQueuedConnection);
}

void FaultProxy::setRefusing(bool refusing)
{
    Engine* engine = m_thread->engine();
    QMetaObject::invokeMethod(
        engine, [engine, refusing] { engine->setRefusing(refusing); },
        Qt::BlockingQueuedConnection);
}

void FaultProxy::release()
{
    Engine* engine = m_thread->engine();
    QMetaObject::invokeMethod(
        engine, [engine] { engine->release(); }, Qt::BlockingQueuedConnection);
}

void FaultProxy::dropAll()
{
    Engine* engine = m_thread->engine();
    QMetaObject::invokeMethod(
        engine, [engine] { engine->dropAll(); }, Qt::BlockingQueuedConnection);
}

int FaultProxy::faultsInjected() const
{
    Engine* engine = m_thread->engine();
    int count = 0;
    QMetaObject::invokeMethod(
        engine, [engine] { return engine->faultsInjected(); }, Qt::BlockingQueuedConnection,
        &count);
    return count;
}

int FaultProxy::connectionCount() const
{
    Engine* engine = m_thread->engine();
    int count = 0;
    QMetaObject::invokeMethod(
        engine, [engine] { return engine->connectionCount(); }, Qt::BlockingQueuedConnection,
        &count);
    return count;
}

} // namespace testsupport
