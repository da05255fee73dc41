#pragma once

#include <QPlainTextEdit>

namespace controls {

class DataSource;
class FieldLink;

/// A multi-line editor bound to one field of a data source's current row, with the rules of
/// DBEdit. The editor knows one kind of line break; what the user did not edit is written back
/// with the line breaks it was stored with (CR LF, LF or CR), and a line break the user types
/// takes the form of the break ending the line it is typed in.
class DBMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit DBMemo(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const;
    /// The field's name in the list (case-insensitive).
    void setDataField(const QString& field);
    QString dataField() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showField();
    void userEdited();
    QString storedForm(const QString& shown) const;

    FieldLink* m_link;
    bool m_showing = false;
    // The field's text as stored, and the document's raw text that shows it, character for
    // character once every stored line break counts as one.
    QString m_stored;
    QString m_shown;
};

} // namespace controls
