/*
 * Keeps at most one write in doubt in m_pending and answers questions about it. doubt() stores it,
 * lookUp() searches the table for its first stored row, and judge() turns the end of a later write
 * into a verdict. Neither lookUp() nor judge() changes m_pending, so the caller acts on the answer
 * and calls clear() itself.
 */
#include "db/WriteJournal.h"

namespace db {

void WriteJournal::doubt(DoubtedWrite write)
{
    m_pending = std::move(write);
}

void WriteJournal::rowNoLongerEdited()
{
    if (m_pending)
        m_pending->ofEditedRow = false;
}

WriteJournal::LookUp WriteJournal::lookUp(Connection& connection, const QString& table,
                                          const QStringList& columns)
{
    // With no doubt, or no stored row to search for, the answer is Happened without asking the
    // database.
    if (!m_pending || m_pending->stored.rowCount() == 0)
        return LookUp::Happened;
    qint64 count = 0;
    // A write of several rows is one transaction: its first row tells for all of them.
    if (!connection.countRows(table, columns, m_pending->stored.row(0), count))
        return LookUp::Unreachable;
    const bool present = count > 0;
    // A delete happened when its row is gone: a count of 0 means Happened for it, but NotSeen for
    // an insert or update.
    const bool happened = m_pending->operation == Operation::Delete ? !present : present;
    return happened ? LookUp::Happened : LookUp::NotSeen;
}

WriteJournal::Verdict WriteJournal::judge(Connection::WriteResult result,
                                          Connection::Failure failure)
{
    switch (result) {
    case Connection::WriteResult::Done:
        return Verdict::Written;
    case Connection::WriteResult::Unknown:
        return Verdict::StillInDoubt;
    case Connection::WriteResult::NoSuchRow:
        return Verdict::LookAgain;
    case Connection::WriteResult::Stopped:
        return Verdict::Refused;
    case Connection::WriteResult::Failed:
        break;
    }
    // Only Failed gets this far; the failure then tells whether the outcome is known.
    switch (failure) {
    case Connection::Failure::DuplicateKey:
        return Verdict::LookAgain;
    case Connection::Failure::Lost:
    case Connection::Failure::TimedOut:
        return Verdict::StillInDoubt;
    case Connection::Failure::None:
    case Connection::Failure::Refused:
        break;
    }
    return Verdict::Refused;
}

bool WriteJournal::isDeleteOf(const RowValues& row) const
{
    return m_pending && m_pending->operation == Operation::Delete &&
           m_pending->sent.rowCount() > 0 && m_pending->sent.row(0) == row;
}

bool WriteJournal::isInsertOf(const RowSource& rows) const
{
    if (!m_pending ||
        (m_pending->operation != Operation::InsertRows &&
         m_pending->operation != Operation::Insert) ||
        m_pending->sent.rowCount() != rows.count)
        return false;
    // Order counts: the same rows in another order are not this insert.
    for (qsizetype r = 0; r < rows.count; ++r) {
        if (m_pending->sent.row(r) != rows.row(r))
            return false;
    }
    return true;
}

} // namespace db
