#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace db {
class RecordList;
}

namespace controls {

/// Binds one record list to the data-aware controls: they show its current row through this
/// object, and ask it for moves and for writes of what the user typed.
class DataSource : public QObject {
    Q_OBJECT

public:
    explicit DataSource(QObject* parent = nullptr);

    /// The list is not owned; it may be replaced or destroyed at any time.
    void setRecordList(db::RecordList* list);
    db::RecordList* recordList() const;

    /// Whether a move would be carried out now: the list is open and neither inserting nor
    /// editing a row.
    bool canMove() const;

    /// Moves asked for by the navigator or the grid. Refused (returns false, nothing changes)
    /// while the list is inserting or editing a row, so a row being typed is never posted or
    /// dropped by a move.
    bool first();
    bool prior();
    bool next();
    bool last();
    bool moveTo(qsizetype row);

    /// Writes what the user typed into a field of the row being inserted or edited.
    bool setFieldText(const QString& field, const QString& text);

Q_SIGNALS:
    /// A failure the window should show.
    void errorOccurred(const QString& message);
    /// A move was refused because a row is being inserted or edited.
    void moveRefused();
    /// Another list was bound (or the bound one went away).
    void recordListChanged();
    /// The current row, its values, the list's state or its rows changed: bound controls
    /// show the current row again.
    void recordChanged();

private:
    template <typename Move> bool move(Move move);
    void currentRowChanged(qsizetype row);

    QPointer<db::RecordList> m_list;
};

} // namespace controls
