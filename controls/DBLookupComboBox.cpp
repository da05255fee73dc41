/*
 * Source, list and field changes all end in reload(), which rebuilds the items from the list and
 * keeps the choice by its text, not its row.
 */
#include "controls/DBLookupComboBox.h"

#include "controls/DataSource.h"
#include "db/RecordList.h"

namespace controls {

DBLookupComboBox::DBLookupComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(false);
}

void DBLookupComboBox::setListSource(DataSource* source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &DataSource::recordListChanged, this, &DBLookupComboBox::bindList);
    bindList();
}

void DBLookupComboBox::bindList()
{
    // Without this, a list no longer shown would still trigger reloads when it resets.
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = m_source ? m_source->recordList() : nullptr;
    if (m_list)
        connect(m_list, &db::RecordList::reset, this, &DBLookupComboBox::reload);
    reload();
}

void DBLookupComboBox::setListField(const QString& field)
{
    m_field = field;
    reload();
}

void DBLookupComboBox::reload()
{
    // Read first, since clear() empties it.
    const QString chosen = currentText();
    clear();
    db::RecordList* list = m_list;
    if (list && list->isOpen()) {
        const int column = list->fieldIndex(m_field);
        if (column >= 0) {
            for (qsizetype row = 0; row < list->rowCount(); ++row)
                addItem(list->text(row, column));
        }
    }
    // Adding the first item to an empty box selects it, so -1 undoes that; a text no longer found
    // also gives -1.
    setCurrentIndex(chosen.isEmpty() ? -1 : findText(chosen));
}

} // namespace controls
