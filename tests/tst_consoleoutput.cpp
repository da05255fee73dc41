// The settings tool's output: UTF-8 bytes to files and pipes, the console's own wide
// characters to a console window whatever its code page.

#include "shell/ConsoleOutput.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <fcntl.h>

#ifdef Q_OS_WIN
#include <QProcess>

#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

using shell::ConsoleOutput;

namespace {

#ifdef Q_OS_WIN
constexpr int binary = _O_BINARY;
#else
constexpr int binary = 0;
#endif

/// Reads what is in `fd` now, up to 64 KiB.
QByteArray readFd(int fd)
{
    QByteArray bytes(65536, '\0');
#ifdef Q_OS_WIN
    const int got = _read(fd, bytes.data(), unsigned(bytes.size()));
#else
    const int got = int(::read(fd, bytes.data(), size_t(bytes.size())));
#endif
    bytes.resize(qMax(got, 0));
    return bytes;
}

void closeFd(int fd)
{
#ifdef Q_OS_WIN
    _close(fd);
#else
    ::close(fd);
#endif
}

/// The texts the tool writes: Chinese, a character outside the BMP, and lines.
void addTexts()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("ascii") << QStringList{QStringLiteral("kxtrm-settings 1.0")};
    QTest::newRow("chinese") << QStringList{QStringLiteral("設定：使用中的設定檔"),
                                            QStringLiteral("（鍵 \"kxtrm/A01\"）")};
    QTest::newRow("outside the BMP") << QStringList{QStringLiteral("𠀋𡈽 名稱")};
    QTest::newRow("lines") << QStringList{QStringLiteral("密碼：不需要\n"),
                                          QStringLiteral("已存入。\n")};
}

/// What writing the pieces as the tool does (through a text stream, flushed after each)
/// puts on `fd`; the device reports whether it took `fd` for a console.
bool writeThroughStream(int fd, const QStringList& pieces)
{
    ConsoleOutput device(fd);
    QTextStream stream(&device);
    for (const QString& piece : pieces)
        stream << piece << Qt::flush;
    return device.isConsole();
}

} // namespace

class TestConsoleOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileGetsUtf8_data() { addTexts(); }
    void fileGetsUtf8();
    void pipeGetsUtf8_data() { addTexts(); }
    void pipeGetsUtf8();
    void characterSplitBetweenWrites();
#ifdef Q_OS_WIN
    void initTestCase();
    void cleanupTestCase();
    void consoleGetsWideCharacters_data();
    void consoleGetsWideCharacters();
    void toolWritesToTheConsole_data();
    void toolWritesToTheConsole();
#endif
};

void TestConsoleOutput::fileGetsUtf8()
{
    QFETCH(QStringList, pieces);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("out.txt")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | binary, 0600);
    QVERIFY(fd >= 0);
    const bool console = writeThroughStream(fd, pieces);
    closeFd(fd);
    QVERIFY(!console);

    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), pieces.join(QString()).toUtf8());
}

void TestConsoleOutput::pipeGetsUtf8()
{
    QFETCH(QStringList, pieces);
    int fds[2] = {-1, -1};
#ifdef Q_OS_WIN
    QCOMPARE(_pipe(fds, 65536, _O_BINARY), 0);
#else
    QCOMPARE(::pipe(fds), 0);
#endif
    const bool console = writeThroughStream(fds[1], pieces);
    closeFd(fds[1]);
    const QByteArray got = readFd(fds[0]);
    closeFd(fds[0]);
    QVERIFY(!console);
    QCOMPARE(got, pieces.join(QString()).toUtf8());
}

void TestConsoleOutput::characterSplitBetweenWrites()
{
    // Bytes as they come, a character cut in two: a file gets them unchanged.
    const QByteArray utf8 = QStringLiteral("已存入").toUtf8();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("out.txt")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | binary, 0600);
    QVERIFY(fd >= 0);
    {
        ConsoleOutput device(fd);
        QCOMPARE(device.write(utf8.left(4)), qint64(4));
        QCOMPARE(device.write(utf8.mid(4)), qint64(utf8.size() - 4));
    }
    closeFd(fd);
    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), utf8);
}

#ifdef Q_OS_WIN

namespace {

/// A screen buffer of the test's console, to write to through a descriptor and read back.
class ScreenBuffer {
public:
    ScreenBuffer()
    {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        m_handle = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                             CONSOLE_TEXTMODE_BUFFER, nullptr);
        // Room for the whole of the tool's help, so nothing scrolls away.
        if (valid())
            SetConsoleScreenBufferSize(m_handle, COORD{160, 400});
    }
    ~ScreenBuffer()
    {
        if (m_fd >= 0)
            _close(m_fd); // closes the handle too
        else if (valid())
            CloseHandle(m_handle);
    }
    ScreenBuffer(const ScreenBuffer&) = delete;
    ScreenBuffer& operator=(const ScreenBuffer&) = delete;

    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return m_handle; }
    int fd()
    {
        if (m_fd < 0)
            m_fd = _open_osfhandle(reinterpret_cast<intptr_t>(m_handle), _O_TEXT);
        return m_fd;
    }

    /// The characters of the buffer's lines, each without its trailing blanks, joined by LF
    /// and without the empty lines at the end.
    QString text() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(m_handle, &info))
            return QStringLiteral("<no screen buffer info>");
        QStringList lines;
        std::wstring line(size_t(info.dwSize.X), L' ');
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            DWORD read = 0;
            ReadConsoleOutputCharacterW(m_handle, line.data(), DWORD(line.size()), COORD{0, y},
                                        &read);
            QString text = QString::fromWCharArray(line.data(), qsizetype(read));
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            lines << text;
        }
        while (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
        return lines.join(QLatin1Char('\n'));
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    int m_fd = -1;
};

QString windowsError()
{
    return QStringLiteral("Windows error %1").arg(GetLastError());
}

/// What a text looks like read back from a console: its lines without trailing blanks.
QString asShown(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void TestConsoleOutput::initTestCase()
{
    // A console of the test's own, whatever it was started from. Wine's first console on a
    // display that has just come up may take nothing: it is made again until it works.
    bool working = false;
    for (int attempt = 0; attempt < 20 && !working; ++attempt) {
        if (attempt > 0)
            Sleep(500);
        FreeConsole();
        QVERIFY2(AllocConsole(), qPrintable(windowsError()));
        working = GetConsoleOutputCP() != 0;
    }
    QVERIFY2(working, "the console made is not working (under Wine: no display?)");
}

void TestConsoleOutput::cleanupTestCase()
{
    FreeConsole();
}

void TestConsoleOutput::consoleGetsWideCharacters_data()
{
    QTest::addColumn<unsigned>("codePage");
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QString>("shown");

    const QString chinese = QStringLiteral("密碼：已存在憑證儲存區（鍵 \"kxtrm/A01\"）\n已存入。");
    const QByteArray utf8 = chinese.toUtf8();
    // Cut inside the first character's three bytes, and inside a later one.
    const QList<QByteArray> split{utf8.left(1), utf8.mid(1, 6), utf8.mid(7)};
    for (const unsigned codePage : {437U, 950U, 65001U}) {
        QTest::addRow("cp%u whole", codePage) << codePage << QList<QByteArray>{utf8} << chinese;
        QTest::addRow("cp%u split characters", codePage) << codePage << split << chinese;
    }
}

void TestConsoleOutput::consoleGetsWideCharacters()
{
    QFETCH(unsigned, codePage);
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QString, shown);

    const UINT previous = GetConsoleOutputCP();
    QVERIFY2(SetConsoleOutputCP(codePage), qPrintable(windowsError()));
    ScreenBuffer buffer;
    QVERIFY(buffer.valid());
    {
        ConsoleOutput device(buffer.fd());
        QVERIFY(device.isConsole());
        for (const QByteArray& bytes : writes)
            QCOMPARE(device.write(bytes), qint64(bytes.size()));
    }
    SetConsoleOutputCP(previous);
    QCOMPARE(buffer.text(), asShown(shown));
}

void TestConsoleOutput::toolWritesToTheConsole_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<DWORD>("stream");
    QTest::addColumn<QString>("shown");

    QTest::newRow("help on standard output")
        << QStringList{QStringLiteral("--help")} << DWORD(STD_OUTPUT_HANDLE)
        << QStringLiteral("--stdin             即使在終端機上也從標準輸入讀取");
    QTest::newRow("mistake on standard error")
        << QStringList{QStringLiteral("frobnicate")} << DWORD(STD_ERROR_HANDLE)
        << QStringLiteral("（請見 kxtrm-settings --help）");
}

void TestConsoleOutput::toolWritesToTheConsole()
{
    QFETCH(QStringList, arguments);
    QFETCH(DWORD, stream);
    QFETCH(QString, shown);

    // The tool started with one of its outputs on a screen buffer of this console, as from a
    // console window; the other stays a pipe.
    ScreenBuffer buffer;
    QVERIFY(buffer.valid());
    QVERIFY2(SetConsoleOutputCP(437), qPrintable(windowsError()));
    QProcess process;
    const HANDLE handle = buffer.handle();
    process.setCreateProcessArgumentsModifier(
        [handle, stream](QProcess::CreateProcessArguments* args) {
            args->startupInfo->dwFlags |= STARTF_USESTDHANDLES;
            if (stream == STD_OUTPUT_HANDLE)
                args->startupInfo->hStdOutput = handle;
            else
                args->startupInfo->hStdError = handle;
            args->inheritHandles = true;
        });
    process.start(QStringLiteral(KXTRM_SETTINGS_TOOL), arguments);
    QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
    const QString text = buffer.text();
    QVERIFY2(text.contains(shown), qPrintable(text));
    // Nothing of it went to the pipe instead.
    const QByteArray piped = stream == STD_OUTPUT_HANDLE ? process.readAllStandardOutput()
                                                         : process.readAllStandardError();
    QVERIFY2(piped.isEmpty(), piped.constData());
}

#endif

QTEST_GUILESS_MAIN(TestConsoleOutput)
#include "tst_consoleoutput.moc"
