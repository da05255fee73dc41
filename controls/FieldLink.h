#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QKeyEvent;

namespace controls {

class DataSource;

/// What a data-aware editor shares: the data source and field it is bound to, the field's
/// text in the current row, and the write of what the user typed.
class FieldLink : public QObject {
    Q_OBJECT

public:
    explicit FieldLink(QObject* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const;
    void setField(const QString& field);
    QString field() const { return m_field; }

    /// The field in the current row; empty without an open list, a current row or the field.
    QString text() const;
    /// text() as an editor shows it: a number as a decimal without an exponent ("0.000001",
    /// never "1e-06"), as the grid shows it; any other field as it is.
    QString shownText() const;
    /// Whether the row is being inserted or edited: a field then holds what the user typed.
    bool isTyping() const;
    /// Writes into the row being inserted or edited; a failure goes to the data source's
    /// errorOccurred and returns false.
    bool write(const QString& text);

    /// Whether a key press is Alt with a character, which an editor must not type: it is the
    /// accelerator of a command, perhaps a disabled one. AltGr still types: on X11 it is no
    /// Alt, and on Windows it arrives as Ctrl+Alt.
    static bool isAccelerator(const QKeyEvent& event);

Q_SIGNALS:
    /// The editor should show text() again.
    void changed();

private:
    QPointer<DataSource> m_source;
    QString m_field;
};

} // namespace controls
