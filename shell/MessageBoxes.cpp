#include "shell/MessageBoxes.h"

#include "shell/ApplicationTitle.h"

#include <QMessageBox>

namespace shell {

namespace {

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

QString withFullStop(const QString& message)
{
    if (message.isEmpty() || message.back() <= QChar(u'.'))
        return message;
    return message + u'.';
}

void showErrorBox(QWidget* parent, const QString& message)
{
    showBox(parent, QMessageBox::Critical, applicationTitle(), withFullStop(message));
}

void showApplicationError(const QString& message)
{
    showBox(nullptr, QMessageBox::Critical, QStringLiteral("Application Error"), message);
}

void showMessage(QWidget* parent, const QString& text)
{
    showBox(parent, QMessageBox::NoIcon, applicationTitle(), text);
}

void showCaptionedError(QWidget* parent, const QString& caption, const QString& text)
{
    showBox(parent, QMessageBox::Critical, caption, text);
}

} // namespace shell
