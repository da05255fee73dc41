#include "controls/DBEdit.h"

#include "controls/FieldLink.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <utility>

namespace controls {

DBEdit::DBEdit(QWidget* parent)
    : QLineEdit(parent)
    , m_link(new FieldLink(this))
{
    connect(m_link, &FieldLink::changed, this, &DBEdit::showField);
    // textEdited comes from the user only, so showing the field never writes it back.
    connect(this, &QLineEdit::textEdited, this, &DBEdit::userEdited);
    connect(this, &QLineEdit::textChanged, this, &DBEdit::updateToolTip);
}

void DBEdit::setDataSource(DataSource* source)
{
    m_link->setDataSource(source);
}

DataSource* DBEdit::dataSource() const
{
    return m_link->dataSource();
}

void DBEdit::setDataField(const QString& field)
{
    m_link->setField(field);
}

QString DBEdit::dataField() const
{
    return m_link->field();
}

void DBEdit::showField()
{
    // While a row is typed its field holds what the user typed: "1e-6" stays as typed, and
    // setting the same text again would move the cursor. Otherwise a number shows as the grid
    // shows it; the field keeps its stored text, which a Save of the row finds it by.
    if (m_link->isTyping() && text() == m_link->text())
        return;
    const QString value = m_link->shownText();
    if (text() != value) {
        setText(value);
        showStart();
    }
}

void DBEdit::userEdited(const QString& text)
{
    if (isReadOnly() || !isEnabled() || !m_link->write(text))
        showField();
}

void DBEdit::keyPressEvent(QKeyEvent* event)
{
    if (FieldLink::isAccelerator(*event)) {
        event->ignore();
        return;
    }
    if (!isReadOnly())
        resumeTyping();
    QLineEdit::keyPressEvent(event);
}

void DBEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (!isReadOnly())
        resumeTyping();
    QLineEdit::inputMethodEvent(event);
}

void DBEdit::mousePressEvent(QMouseEvent* event)
{
    // The click puts the cursor where the user wants it.
    m_startShown = false;
    QLineEdit::mousePressEvent(event);
}

void DBEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (!isReadOnly())
        resumeTyping();
}

void DBEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A menu or a message box over the window interrupts the typing only for a moment.
    const bool interrupted = event->reason() == Qt::PopupFocusReason ||
                             (event->reason() == Qt::ActiveWindowFocusReason && !isReadOnly());
    if (!interrupted)
        showStart();
}

void DBEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() != QEvent::ReadOnlyChange)
        return;
    if (isReadOnly())
        showStart();
    else if (hasFocus())
        resumeTyping();
}

void DBEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    updateToolTip();
}

void DBEdit::showStart()
{
    if (hasFocus() && !isReadOnly())
        return;
    setCursorPosition(0);
    m_startShown = true;
}

void DBEdit::resumeTyping()
{
    if (!std::exchange(m_startShown, false) || hasSelectedText())
        return;
    end(false);
}

void DBEdit::updateToolTip()
{
    // The room QLineEdit paints the text in: its contents less the text margins and its own
    // two pixels a side.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect room = style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                           .marginsRemoved(textMargins());
    const bool fits = fontMetrics().horizontalAdvance(text()) <= room.width() - 4;
    setToolTip(fits ? QString() : text());
}

} // namespace controls
