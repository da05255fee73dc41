#include "controls/DBEdit.h"

#include "controls/FieldLink.h"

namespace controls {

DBEdit::DBEdit(QWidget* parent)
    : QLineEdit(parent)
    , m_link(new FieldLink(this))
{
    connect(m_link, &FieldLink::changed, this, &DBEdit::showField);
    // textEdited comes from the user only, so showing the field never writes it back.
    connect(this, &QLineEdit::textEdited, this, &DBEdit::userEdited);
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
    // Setting the same text again would move the cursor while the user types.
    const QString value = m_link->text();
    if (text() != value)
        setText(value);
}

void DBEdit::userEdited(const QString& text)
{
    if (isReadOnly() || !isEnabled() || !m_link->write(text))
        showField();
}

} // namespace controls
