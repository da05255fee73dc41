#pragma once

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QTest>

namespace testsupport {

/// Notes every dialog the program shows while it lives (message boxes, file, progress and
/// print dialogs, previews) whose caption is empty or is the main window's own, which says
/// nothing of the command that opened it. fail() fails the running test with their names.
class DialogTitleWatch : public QObject {
public:
    DialogTitleWatch() { qApp->installEventFilter(this); }
    ~DialogTitleWatch() override { qApp->removeEventFilter(this); }
    DialogTitleWatch(const DialogTitleWatch&) = delete;
    DialogTitleWatch& operator=(const DialogTitleWatch&) = delete;

    QStringList untitled;

    void fail() const
    {
        if (!untitled.isEmpty())
            QTest::qFail(
                qPrintable(QStringLiteral("dialogs shown without a caption of their own: ") +
                           untitled.join(QStringLiteral("; "))),
                __FILE__, __LINE__);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            const auto* dialog = qobject_cast<const QDialog*>(watched);
            if (dialog && dialog->isWindow()) {
                const QString title = dialog->windowTitle().trimmed();
                if (title.isEmpty() || title == QStringLiteral("FKXTRM"))
                    untitled << QStringLiteral("%1 \"%2\"")
                                    .arg(QString::fromLatin1(dialog->metaObject()->className()),
                                         dialog->objectName());
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace testsupport
