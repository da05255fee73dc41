#pragma once

#include "db/Connection.h"
#include "db/RecordList.h"

#include <QString>

namespace bench {

/// The program's own data layer doing what the maintenance window does: the main list, the
/// serial lookup before a Save, the filtered list of a query.
class ProgramSide {
public:
    explicit ProgramSide(const db::ConnectionParams& params);

    bool connect();
    QString lastError() const { return m_error; }
    db::RecordList& mainList() { return m_main; }
    db::Connection& connection() { return m_connection; }

    /// Opens the main list anew and reads every row.
    bool openMain();
    /// A Save of a new row: insert and type it, number it from the serial lookup, post it.
    bool save(QString* serial);
    /// Opens the filtered list `column op value`; returns its rows, -1 on failure.
    qsizetype filter(const QString& column, const QString& op, const QString& value);
    /// Makes the main list's row with `serial` current (before a delete).
    bool moveToSerial(const QString& serial);
    /// Deletes the current row of the main list.
    bool remove();

private:
    bool fail(const QString& error);

    db::ConnectionParams m_params;
    db::Connection m_connection;
    db::RecordList m_main;
    db::RecordList m_lookup;
    db::RecordList m_filtered;
    QString m_error;
};

} // namespace bench
