#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace commands {
struct Outcome;
}

namespace db {
class RecordList;
}

namespace forms {

/// An error raised by a step of a command; the command's remaining steps are skipped.
class CommandError : public std::exception {
public:
    explicit CommandError(QString message)
        : m_message(std::move(message))
    {
    }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return "command failed"; }

private:
    QString m_message;
};

/// Raises `message` as the error of the running command when `ok` is false.
void require(bool ok, const QString& message);
/// Raises the list's last error when `ok`, the outcome of a step on that list, is false. The
/// error is read only after the step has run, whatever order the arguments are evaluated in.
void require(bool ok, const db::RecordList& list);
/// Raises the error of a step that failed.
void require(const commands::Outcome& outcome);

/// Runs a command's steps in order, under the wait cursor. An error raised by a step skips the
/// rest and is shown in the standard error box; the program carries on. Returns whether every
/// step ran.
bool runCommand(QWidget* parent, const std::function<void()>& steps);

} // namespace forms
