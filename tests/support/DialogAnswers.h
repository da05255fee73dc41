#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace testsupport {

/// Chooses `path` in the file dialog the next key or command opens and accepts it, as the
/// dialog's own button does.
inline void answerFileDialog(const QString& path)
{
    QTimer::singleShot(0, [path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

/// Types `text` into the text dialog the next key or command opens (the find dialog) and
/// confirms it, as the user does.
inline void answerTextDialog(const QString& text)
{
    QTimer::singleShot(0, [text] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->setTextValue(text);
        dialog->accept();
    });
}

/// Presses the progress dialog's Cancel as soon as the work has put it up (it waits hidden for
/// a moment before it shows).
inline void cancelProgressSoon(QWidget* window, int attempts = 1000)
{
    QTimer::singleShot(0, [window, attempts] {
        auto* progress = window->findChild<QProgressDialog*>(QStringLiteral("WorkProgress"));
        if (!progress) {
            if (attempts > 0)
                cancelProgressSoon(window, attempts - 1);
            return;
        }
        progress->findChild<QPushButton*>()->click();
    });
}

} // namespace testsupport
