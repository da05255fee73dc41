#include "shell/ConsoleOutput.h"

#ifndef Q_OS_WIN
#include <cerrno>
#include <unistd.h>
#endif

namespace shell {

ConsoleOutput::ConsoleOutput(int fd, QObject* parent)
    : QIODevice(parent)
    , m_fd(fd)
    , m_console(console::isConsole(fd))
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 ConsoleOutput::readData(char*, qint64)
{
    return -1;
}

qint64 ConsoleOutput::writeData(const char* data, qint64 size)
{
    if (m_console) {
        const QString text = m_decoder.decode(QByteArrayView(data, size));
        if (!text.isEmpty() && !console::writeWide(m_fd, text))
            return -1;
        return size;
    }
    return console::writeBytes(m_fd, data, size) ? size : -1;
}

#ifndef Q_OS_WIN
namespace console {

bool isConsole(int)
{
    return false;
}

bool writeWide(int, const QString&)
{
    return false;
}

bool writeBytes(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace console
#endif

} // namespace shell
