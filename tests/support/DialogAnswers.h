#pragma once

#include <QApplication>
#include <QFileDialog>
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
