#pragma once

#include <QComboBox>
#include <QPointer>
#include <QString>

namespace db {
class RecordList;
}

namespace controls {

class DataSource;

/// A chooser whose items are one column of a record list (its list field). It is bound to no
/// row: choosing an item changes nothing but the text shown. Nothing is chosen at start.
class DBLookupComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);

    void setListSource(DataSource* source);
    void setListField(const QString& field);

private:
    void bindList();
    void reload();

    QPointer<DataSource> m_source;
    QPointer<db::RecordList> m_list;
    QString m_field;
};

} // namespace controls
