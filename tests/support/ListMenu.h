#pragma once

#include "tests/support/ProgramFixture.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QTimer>

#include <functional>

namespace testsupport {

/// Chooses `text` in the grid's context menu, as a right click and a click on the entry do;
/// `thenInDialog` runs with the modal dialog the entry opens.
inline void chooseFromListMenu(const ProgramFixture& p, const QString& text,
                               const std::function<void(QWidget*)>& thenInDialog)
{
    QTimer::singleShot(0, [text, thenInDialog] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction* entry = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == text)
                entry = action;
        QVERIFY(entry);
        QTimer::singleShot(0, [thenInDialog] {
            if (QWidget* dialog = QApplication::activeModalWidget())
                thenInDialog(dialog);
        });
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    });
    QWidget* viewport = p.w()->DBGrid1->viewport();
    const QPoint where = viewport->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, where, viewport->mapToGlobal(where));
    QApplication::sendEvent(viewport, &click);
}

/// Chooses `entry` (an export) in the grid's context menu and `path` in the file dialog it
/// opens, then saves, as the user does.
inline void saveFromListMenu(const ProgramFixture& p, const QString& entry, const QString& path)
{
    chooseFromListMenu(p, entry, [path](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(files);
        files->selectFile(path);
        QMetaObject::invokeMethod(files, "accept");
    });
}

} // namespace testsupport
