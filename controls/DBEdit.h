#pragma once

#include <QLineEdit>

namespace controls {

class DataSource;
class FieldLink;

/// A line editor bound to one field of a data source's current row. What the user types is
/// written into the field while the list is inserting or editing; a read-only or disabled
/// editor never writes, and a disabled one never takes the focus.
class DBEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit DBEdit(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const;
    /// The field's name in the list, e.g. "RA002" (case-insensitive).
    void setDataField(const QString& field);
    QString dataField() const;

private:
    void showField();
    void userEdited(const QString& text);

    FieldLink* m_link;
};

} // namespace controls
