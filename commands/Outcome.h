#pragma once

#include "db/Connection.h"
#include "db/RecordList.h"

#include <QString>

namespace commands {

/// How a step of a command ended: done, or failed with a message for the user and the kind
/// of failure the database reported (which tells whether the connection broke).
struct Outcome {
    bool ok = true;
    QString error;
    db::Connection::Failure failure = db::Connection::Failure::None;
    /// Stopped because the user asked to: nothing was done, and there is nothing to report.
    bool stopped = false;

    static Outcome done() { return {}; }
    static Outcome stoppedByUser() { return {false, {}, db::Connection::Failure::None, true}; }
    static Outcome failed(const QString& message,
                          db::Connection::Failure kind = db::Connection::Failure::Refused)
    {
        return {false, message, kind, false};
    }
    /// The failure of the last step on `list`.
    static Outcome failedOn(const db::RecordList& list)
    {
        return failed(list.lastError(), list.lastFailure());
    }
};

} // namespace commands
