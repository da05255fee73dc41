#pragma once

#include <QLineEdit>

namespace controls {

class DataSource;
class FieldLink;

/// A line editor bound to one field of a data source's current row. What the user types is
/// written into the field while the list is inserting or editing; a read-only or disabled
/// editor never writes, and a disabled one never takes the focus. A value wider than the box
/// shows from its start while the box is not being typed in, and whole in its tooltip; Alt
/// with a letter never types. A number shows as a decimal without an exponent, as the grid
/// shows it, but for what the user is typing.
class DBEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit DBEdit(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const;
    /// The field's name in the list (case-insensitive).
    void setDataField(const QString& field);
    QString dataField() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showField();
    void userEdited(const QString& text);
    /// Scrolls the text back to its start (its sign), unless it is being typed in.
    void showStart();
    /// Typing goes on at the end of the text, where setting it puts the cursor: the start was
    /// only shown.
    void resumeTyping();
    /// The whole text as the tooltip while it is wider than the box.
    void updateToolTip();

    FieldLink* m_link;
    // Whether the cursor was put at the start only to show it.
    bool m_startShown = false;
};

} // namespace controls
