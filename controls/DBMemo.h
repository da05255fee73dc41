#pragma once

#include <QPlainTextEdit>

namespace controls {

class DataSource;
class FieldLink;

/// A multi-line editor bound to one field of a data source's current row, with the rules of
/// DBEdit. Text stored with CR LF line ends keeps them when the user edits it.
class DBMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit DBMemo(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const;
    /// The field's name in the list, e.g. "RA005" (case-insensitive).
    void setDataField(const QString& field);
    QString dataField() const;

private:
    void showField();
    void userEdited();

    FieldLink* m_link;
    bool m_showing = false;
    bool m_crlf = false;
};

} // namespace controls
