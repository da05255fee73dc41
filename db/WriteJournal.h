#pragma once

#include "db/Connection.h"
#include "db/RowSource.h"
#include "db/RowStore.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace db {

/// The write of the record list whose outcome is not settled: its commit was sent and never
/// confirmed, so the table may or may not hold it. It is kept as a value (what was sent, what
/// the table holds if it happened) until a look-up finds it done or a later write of the same
/// rows has finished, and holds the rules that decide between the two.
///
/// A look-up that finds nothing is not final: a commit the old session was still finishing is
/// invisible to a snapshot taken meanwhile. Only a later write of those rows that ends (done, or
/// meeting the key or missing the row, then looked up once more) settles it; a write that ends
/// lost or timed out keeps it in doubt.
class WriteJournal {
public:
    enum class Operation { Insert, Update, Delete, InsertRows };

    struct DoubtedWrite {
        Operation operation = Operation::Insert;
        /// An update's row as it was before; empty otherwise.
        RowValues original;
        /// The rows as sent: one for a row write (a delete: the row deleted), every row of a
        /// write of several.
        RowStore sent;
        /// The rows as the table holds them if the write happened (given back before the
        /// commit), one for each sent row.
        RowStore stored;
        /// It is the write of the row the list is inserting or editing, which the next post
        /// writes again; otherwise a look-up that finds nothing writes it again itself.
        bool ofEditedRow = false;
    };

    bool isEmpty() const { return !m_pending.has_value(); }
    const std::optional<DoubtedWrite>& pending() const { return m_pending; }

    /// A write ended without a known outcome. It replaces a doubted write of the same rows:
    /// the newer one is what a look-up must find.
    void doubt(DoubtedWrite write);
    /// The doubted write is settled: found done, or surely not done.
    void clear() { m_pending.reset(); }

    enum class LookUp { Unreachable, Happened, NotSeen };
    /// Looks in `table` whether the doubted write happened; NotSeen is provisional.
    LookUp lookUp(Connection& connection, const QString& table, const QStringList& columns);

    /// What a write of the doubted rows that just ended tells of them.
    enum class Verdict {
        Written,      ///< it is stored now, by this write
        LookAgain,    ///< it met the key or missed the row: the doubted write may have happened
        StillInDoubt, ///< it ended lost or timed out: nothing is known
        Refused,      ///< refused for a reason of its own; the doubt stays provisional
    };
    static Verdict judge(Connection::WriteResult result, Connection::Failure failure);

    /// Whether the doubted write is the delete of `row`.
    bool isDeleteOf(const RowValues& row) const;
    /// Whether the doubted write is the insert of exactly these rows.
    bool isInsertOf(const RowSource& rows) const;
    /// Whether the doubted write is of the row being inserted or edited.
    bool isOfEditedRow() const { return m_pending && m_pending->ofEditedRow; }
    /// The row being inserted or edited was dropped (the list closed): the doubted write is
    /// now one of rows like any other.
    void rowNoLongerEdited();

private:
    std::optional<DoubtedWrite> m_pending;
};

} // namespace db
