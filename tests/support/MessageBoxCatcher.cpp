#include "tests/support/MessageBoxCatcher.h"

#include <QAbstractButton>
#include <QApplication>

namespace testsupport {

MessageBoxCatcher::MessageBoxCatcher()
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxCatcher::poll);
    m_timer.start();
}

void MessageBoxCatcher::poll()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible())
            continue;
        if (answer && answer(box))
            continue;
        const SeenBox seen{box->windowTitle(), box->icon(), box->text()};
        boxes << seen;
        if (onBox)
            onBox(seen);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }
}

} // namespace testsupport
