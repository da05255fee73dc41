/*
 * Ties Qt's application-wide stack of cursors to object lifetimes; nested objects must therefore
 * end in reverse order.
 */
#include "forms/OverrideCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace forms {

OverrideCursor::OverrideCursor(Qt::CursorShape shape)
{
    QGuiApplication::setOverrideCursor(QCursor(shape));
}

OverrideCursor::~OverrideCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

bool hasOverrideCursor()
{
    return QGuiApplication::overrideCursor() != nullptr;
}

} // namespace forms
