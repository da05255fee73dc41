#pragma once

#include <QIODevice>
#include <QStringDecoder>

namespace shell {

/// A standard output of the settings tool, for a QTextStream to write UTF-8 to. A Windows
/// console gets the text through its wide-character interface, so it shows the Chinese right
/// whatever its code page; a file or pipe gets the UTF-8 bytes as they are.
class ConsoleOutput : public QIODevice {
public:
    /// Writes to the C runtime's descriptor `fd` (1 standard output, 2 standard error); opened
    /// for writing.
    explicit ConsoleOutput(int fd, QObject* parent = nullptr);

    /// Whether the descriptor is a console window (Windows only), written as wide characters.
    bool isConsole() const { return m_console; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    int m_fd;
    bool m_console;
    // Keeps a character split between two writes until its last byte comes.
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

namespace console {
/// Whether `fd` is a console window that takes wide characters (false but on Windows).
bool isConsole(int fd);
/// Writes `text` to the console window `fd`; false when the console refuses it.
bool writeWide(int fd, const QString& text);
/// Writes the bytes to the file or pipe `fd` as they are (Windows: in the descriptor's mode).
bool writeBytes(int fd, const char* data, qint64 size);
} // namespace console

} // namespace shell
