/*
 * Stands between one record list and the controls bound to it. The list's signals are gathered
 * into recordChanged, while moves and field writes go the other way and report failure by a signal
 * as well as by returning false. The list is held by a guarded pointer, so each use tests it
 * first.
 */
#include "controls/DataSource.h"

#include "db/RecordList.h"

namespace controls {

DataSource::DataSource(QObject* parent)
    : QObject(parent)
{
}

void DataSource::setRecordList(db::RecordList* list)
{
    if (m_list == list)
        return;
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    if (list) {
        using db::RecordList;
        connect(list, &RecordList::reset, this, &DataSource::recordChanged);
        connect(list, &RecordList::rowInserted, this, &DataSource::recordChanged);
        connect(list, &RecordList::rowRemoved, this, &DataSource::recordChanged);
        connect(list, &RecordList::currentChanged, this, &DataSource::recordChanged);
        connect(list, &RecordList::stateChanged, this, &DataSource::recordChanged);
        // Goes through a filter, unlike the signals above: a change in row 5 while row 2 is
        // current emits nothing.
        connect(list, &RecordList::rowChanged, this, &DataSource::currentRowChanged);
        // QPointer is already cleared when this arrives, so nothing reads the dying list.
        connect(list, &QObject::destroyed, this, [this] {
            Q_EMIT recordListChanged();
            Q_EMIT recordChanged();
        });
    }
    // The new list is announced before its row, so a control can rebind before it is told to show
    // values.
    Q_EMIT recordListChanged();
    Q_EMIT recordChanged();
}

db::RecordList* DataSource::recordList() const
{
    return m_list;
}

void DataSource::currentRowChanged(qsizetype row)
{
    if (m_list && row == m_list->currentRow())
        Q_EMIT recordChanged();
}

// Stricter than move(), which does not test isOpen() and leaves a closed list to the outcome of
// the list's own move.
bool DataSource::canMove() const
{
    return m_list && m_list->isOpen() && !m_list->isEditing();
}

// The editing test comes before the list is touched, which keeps a half-typed row as it is.
// lastError() is read right after the failed move, before another call could replace it.
template <typename Move> bool DataSource::move(Move move)
{
    if (!m_list) {
        Q_EMIT errorOccurred(tr("沒有連結資料集"));
        return false;
    }
    if (m_list->isEditing()) {
        Q_EMIT moveRefused();
        return false;
    }
    if (!move(*m_list)) {
        Q_EMIT errorOccurred(m_list->lastError());
        return false;
    }
    return true;
}

bool DataSource::first()
{
    return move([](db::RecordList& list) { return list.first(); });
}

bool DataSource::prior()
{
    return move([](db::RecordList& list) { return list.prior(); });
}

bool DataSource::next()
{
    return move([](db::RecordList& list) { return list.next(); });
}

bool DataSource::last()
{
    return move([](db::RecordList& list) { return list.last(); });
}

bool DataSource::moveTo(qsizetype row)
{
    return move([row](db::RecordList& list) { return list.moveTo(row); });
}

// Does not check the list's state itself; whether the write is accepted is the list's answer. By
// the time false is returned the error has been emitted.
bool DataSource::setFieldText(const QString& field, const QString& text)
{
    if (!m_list) {
        Q_EMIT errorOccurred(tr("沒有連結資料集"));
        return false;
    }
    if (!m_list->setFieldText(field, text)) {
        Q_EMIT errorOccurred(m_list->lastError());
        return false;
    }
    return true;
}

} // namespace controls
