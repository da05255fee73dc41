#include "forms/Command.h"

#include "commands/Outcome.h"
#include "db/RecordList.h"
#include "forms/MessageBoxes.h"
#include "forms/OverrideCursor.h"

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

void require(const commands::Outcome& outcome)
{
    if (!outcome.ok)
        throw CommandError(outcome.error);
}

bool runCommand(QWidget* parent, const std::function<void()>& steps)
{
    try {
        // A step may wait on the database up to its time limit: the wait cursor says so.
        const OverrideCursor waiting(Qt::WaitCursor);
        steps();
        return true;
    } catch (const CommandError& error) {
        forms::showErrorBox(parent, error.message());
    }
    return false;
}

} // namespace forms
