/*
 * Ties an editor to one field of a data source's current row. No text is cached: changed only
 * tells the editor to read again, and each read looks up the list and column afresh. Typed text
 * goes back through the source. Source and field can be set in either order, since each change of
 * one emits changed.
 */
#include "controls/FieldLink.h"

#include "controls/DataSource.h"
#include "db/NumberText.h"
#include "db/RecordList.h"

#include <QKeyEvent>

namespace controls {

FieldLink::FieldLink(QObject* parent)
    : QObject(parent)
{
}

void FieldLink::setDataSource(DataSource* source)
{
    if (m_source == source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &DataSource::recordChanged, this, &FieldLink::changed);
        // The guarded pointer is already null at this point, so an editor that reads again gets
        // empty text.
        connect(source, &QObject::destroyed, this, &FieldLink::changed);
    }
    Q_EMIT changed();
}

DataSource* FieldLink::dataSource() const
{
    return m_source;
}

void FieldLink::setField(const QString& field)
{
    if (m_field == field)
        return;
    m_field = field;
    Q_EMIT changed();
}

QString FieldLink::text() const
{
    const db::RecordList* list = m_source ? m_source->recordList() : nullptr;
    if (!list || !list->isOpen() || m_field.isEmpty())
        return {};
    // Looked up by name on each read, so the position stays right when the list comes back with
    // other columns.
    const int column = list->fieldIndex(m_field);
    return column < 0 ? QString() : list->fieldText(column);
}

QString FieldLink::shownText() const
{
    const db::RecordList* list = m_source ? m_source->recordList() : nullptr;
    if (!list || !list->isOpen() || m_field.isEmpty())
        return {};
    const int column = list->fieldIndex(m_field);
    if (column < 0)
        return {};
    const QString text = list->fieldText(column);
    return list->isNumericField(column) ? db::plainDecimal(text) : text;
}

bool FieldLink::isTyping() const
{
    const db::RecordList* list = m_source ? m_source->recordList() : nullptr;
    return list && list->isEditing();
}

bool FieldLink::write(const QString& text)
{
    // Without a source there is no errorOccurred to emit, so the false result is the only sign.
    if (!m_source)
        return false;
    return m_source->setFieldText(m_field, text);
}

bool FieldLink::isAccelerator(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Alt+F counts; Ctrl+Alt+F does not, nor does Alt with a key that yields no text.
    return modifiers.testFlag(Qt::AltModifier) && !modifiers.testFlag(Qt::ControlModifier) &&
           !event.text().isEmpty();
}

} // namespace controls
