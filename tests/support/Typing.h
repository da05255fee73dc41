#pragma once

#include <QApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QTest>
#include <QWidget>

namespace testsupport {

/// Types text into a widget as a user does: Latin characters as key presses, everything else
/// committed by the input method, the way Chinese text arrives from an IME.
inline void typeText(QWidget* widget, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80 && c.isPrint()) {
            QTest::keyClick(widget, c.toLatin1());
            continue;
        }
        qsizetype length = 1;
        if (c.isHighSurrogate() && i + 1 < text.size())
            length = 2;
        QInputMethodEvent event;
        event.setCommitString(text.mid(i, length));
        QApplication::sendEvent(widget, &event);
        i += length - 1;
    }
}

} // namespace testsupport
