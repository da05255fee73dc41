#pragma once

#include <QString>

class QWidget;

namespace forms {

/// An error message as the standard error box shows it: a full stop is appended unless the
/// text is empty or already ends in "." or in a character that sorts before it.
QString withFullStop(const QString& message);

/// The standard error box: the message with its full stop, the application title as caption,
/// the error icon and one OK button.
void showErrorBox(QWidget* parent, const QString& message);
/// The box that ends a failed start-up: caption "Application Error", error icon, one OK.
void showApplicationError(const QString& message);
/// A message of the program's own without icon, captioned with the application title.
void showMessage(QWidget* parent, const QString& text);
/// An error message of the program's own with its own caption and the error icon.
void showCaptionedError(QWidget* parent, const QString& caption, const QString& text);

} // namespace forms
