#include "shell/ConsoleOutput.h"

#include <io.h>
#include <windows.h>

#include <algorithm>

namespace shell::console {

namespace {

HANDLE handleOf(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

} // namespace

bool isConsole(int fd)
{
    const HANDLE handle = handleOf(fd);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool writeWide(int fd, const QString& text)
{
    const HANDLE handle = handleOf(fd);
    // Older consoles refuse one very long write: the text goes in pieces.
    constexpr qsizetype piece = 8192;
    qsizetype done = 0;
    while (done < text.size()) {
        qsizetype count = std::min(text.size() - done, piece);
        // A pair of surrogates stays in one piece.
        if (done + count < text.size() && text.at(done + count - 1).isHighSurrogate())
            --count;
        DWORD written = 0;
        if (!WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(text.utf16()) + done,
                           DWORD(count), &written, nullptr) ||
            written == 0)
            return false;
        done += qsizetype(written);
    }
    return true;
}

bool writeBytes(int fd, const char* data, qint64 size)
{
    // Through the C runtime, so a descriptor in text mode ends its lines with CR LF as Windows
    // programs do.
    while (size > 0) {
        const int written = _write(fd, data, unsigned(std::min<qint64>(size, 1 << 20)));
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace shell::console
