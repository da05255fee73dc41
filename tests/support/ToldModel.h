#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>

namespace testsupport {

/// RA002 to RA005 of a row; nothing means NULL.
using RowFields = std::array<std::optional<QString>, 4>;
/// How a serial may stand in the table: its row, or nothing for no row.
using RowState = std::optional<RowFields>;

/// Whether two rows hold the same values; prices compare as numbers ("7.50" is "7.5").
bool sameFields(const RowFields& a, const RowFields& b);
/// "code|name|price|remark" with NULL as "<null>", or "(no row)".
QString describe(const RowState& state);
/// Rows read as "serial|RA002|RA003|RA004|RA005" (NULL as "<null>"), by serial; a serial read
/// twice is kept under "serial#2", so it shows as a difference.
std::map<QString, RowFields> parseRows(const QStringList& rows);

/// What a clerk was told about each serial of a table: a row told stored (or deleted) stands
/// as told; a write whose outcome the clerk could not be told allows both outcomes until a
/// later command tells.
class ToldModel {
public:
    /// The table as it stood before the clerk began.
    void load(const QStringList& rows);
    /// The outcomes allowed for `serial` (one: it is known).
    QList<RowState> allowed(const QString& serial) const;
    void setAllowed(const QString& serial, const QList<RowState>& states);
    void setKnown(const QString& serial, const RowState& state) { setAllowed(serial, {state}); }
    /// A write of `serial` that may or may not have happened: `ifDone` is allowed too.
    void addDoubt(const QString& serial, const RowState& ifDone);
    /// Rows written in one transaction whose outcome is not known: in the table all of them
    /// stand as written or none does (as long as none of their serials is told anything else).
    void addAllOrNone(const QList<QPair<QString, RowFields>>& rows);
    bool isKnown(const QString& serial) const { return allowed(serial).size() == 1; }
    bool hasDoubt() const;
    /// The serials the model knows to hold a row.
    QStringList knownRows() const;

    /// Every way the table (rows as parseRows() reads them) differs from what was told.
    QStringList compare(const QStringList& tableRows) const;

private:
    struct Entry {
        QList<RowState> allowed;
        int version = 0;
    };
    struct Group {
        QList<QPair<QString, RowFields>> rows;
        QList<int> versions;
    };
    std::map<QString, Entry> m_entries;
    QList<Group> m_groups;
};

} // namespace testsupport
