#include "forms/Command.h"

#include "db/RecordList.h"
#include "shell/MessageBoxes.h"

namespace forms {

void require(bool ok, const QString& message)
{
    if (!ok)
        throw CommandError(message);
}

void require(bool ok, const db::RecordList& list)
{
    if (!ok)
        throw CommandError(list.lastError());
}

bool runCommand(QWidget* parent, const std::function<void()>& steps)
{
    try {
        steps();
        return true;
    } catch (const CommandError& error) {
        shell::showErrorBox(parent, error.message());
    }
    return false;
}

} // namespace forms
