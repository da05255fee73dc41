#pragma once

#include <QString>

#include <functional>

namespace db {

/// What a refused, failed or doubtful write asks of the user next. The data layer's messages
/// say it in the words of a NextStepWords; a window words it by its own commands.
enum class NextStep {
    /// Saving the row again looks the write up first and never stores it twice.
    SaveAgain,
    /// Deleting the row again looks the delete up first.
    DeleteAgain,
    /// The row cannot be cancelled until it is saved again.
    SaveBeforeCancel,
    /// A row being inserted or edited is to be saved or cancelled first.
    SaveOrCancel,
    /// The typed row is kept: it can be saved again or cancelled.
    SaveOrCancelAgain,
    /// A text is to be shortened before the row is saved.
    ShortenAndSave,
    /// The row is to be saved again in a while.
    SaveLater,
    /// What cannot be stored is to be removed before the row is saved.
    RemoveAndSave,
};

/// The words for each next step: a window's, naming its commands, or without them words that
/// name no command.
class NextStepWords {
public:
    using Wording = std::function<QString(NextStep)>;

    NextStepWords() = default;
    explicit NextStepWords(Wording wording)
        : m_wording(std::move(wording))
    {
    }

    QString operator()(NextStep step) const;

private:
    Wording m_wording;
};

} // namespace db
