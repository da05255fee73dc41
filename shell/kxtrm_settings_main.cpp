#include "shell/SettingsTool.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <windows.h>

namespace {

/// The tool writes UTF-8; a Windows console shows it as such only while its output code page
/// is UTF-8, so the console is switched for the run and given its own page back afterwards.
class Utf8Console {
public:
    Utf8Console()
        : m_previous(GetConsoleOutputCP())
    {
        if (m_previous != 0)
            SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console()
    {
        if (m_previous != 0)
            SetConsoleOutputCP(m_previous);
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT m_previous;
};

} // namespace
#endif

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    const Utf8Console console;
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kxtrm-settings"));
    shell::SettingsTool tool;
    return tool.run(QCoreApplication::arguments());
}
