#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace forms {

/// An error message as the standard error box shows it: a full stop is appended unless the
/// text is empty or already ends in "." or in a character that sorts before it.
QString withFullStop(const QString& message);

/// Captions the boxes and progress dialogs shown over `window` (or over a dialog of it) while
/// it lives with `caption`, the name of the command that shows them, in place of the
/// application title. Scopes nest: the previous caption comes back at the end.
class CommandCaption {
public:
    CommandCaption(QWidget* window, const QString& caption);
    ~CommandCaption();
    CommandCaption(const CommandCaption&) = delete;
    CommandCaption& operator=(const CommandCaption&) = delete;

private:
    QPointer<QWidget> m_window;
    QVariant m_previous;
};

/// The caption of the command running over `parent` (see CommandCaption), or the application
/// title when none is.
QString commandCaption(const QWidget* parent);

/// The standard error box: the message with its full stop, the application title (or the
/// running command's caption) as caption, the error icon and one OK button.
void showErrorBox(QWidget* parent, const QString& message);
/// The box that ends a failed start-up: caption "Application Error", error icon, one OK.
void showApplicationError(const QString& message);
/// A message of the program's own without icon, captioned with the application title (or the
/// running command's caption).
void showMessage(QWidget* parent, const QString& text);
/// An error message of the program's own with its own caption and the error icon.
void showCaptionedError(QWidget* parent, const QString& caption, const QString& text);

} // namespace forms
