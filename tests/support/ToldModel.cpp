#include "tests/support/ToldModel.h"

#include <cmath>
#include <set>

namespace testsupport {

namespace {

const QString nullText = QStringLiteral("<null>");

std::optional<QString> cell(const QString& text)
{
    if (text == nullText)
        return std::nullopt;
    return text;
}

bool samePrice(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    bool okA = false;
    bool okB = false;
    const double x = a->toDouble(&okA);
    const double y = b->toDouble(&okB);
    if (!okA || !okB)
        return *a == *b;
    return x == y || std::fabs(x - y) <= 1e-9 * std::max(std::fabs(x), std::fabs(y));
}

bool sameState(const RowState& a, const RowState& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return sameFields(*a, *b);
}

} // namespace

bool sameFields(const RowFields& a, const RowFields& b)
{
    return a[0] == b[0] && a[1] == b[1] && samePrice(a[2], b[2]) && a[3] == b[3];
}

QString describe(const RowState& state)
{
    if (!state)
        return QStringLiteral("(no row)");
    QStringList cells;
    for (const std::optional<QString>& value : *state)
        cells << value.value_or(nullText);
    return cells.join(u'|');
}

std::map<QString, RowFields> parseRows(const QStringList& rows)
{
    std::map<QString, RowFields> parsed;
    for (const QString& line : rows) {
        const QStringList cells = line.split(u'|');
        RowFields fields;
        for (int i = 0; i < 4; ++i)
            fields[std::size_t(i)] = cell(cells.value(i + 1, nullText));
        QString serial = cells.value(0);
        for (int copy = 2; parsed.count(serial) > 0; ++copy)
            serial = cells.value(0) + u'#' + QString::number(copy);
        parsed[serial] = fields;
    }
    return parsed;
}

void ToldModel::load(const QStringList& rows)
{
    m_entries.clear();
    m_groups.clear();
    for (const auto& [serial, fields] : parseRows(rows))
        setKnown(serial, fields);
}

QList<RowState> ToldModel::allowed(const QString& serial) const
{
    const auto found = m_entries.find(serial);
    return found == m_entries.end() ? QList<RowState>{RowState()} : found->second.allowed;
}

void ToldModel::setAllowed(const QString& serial, const QList<RowState>& states)
{
    Entry& entry = m_entries[serial];
    entry.allowed.clear();
    for (const RowState& state : states) {
        const bool seen = std::any_of(entry.allowed.begin(), entry.allowed.end(),
                                      [&](const RowState& s) { return sameState(s, state); });
        if (!seen)
            entry.allowed << state;
    }
    ++entry.version;
}

void ToldModel::addDoubt(const QString& serial, const RowState& ifDone)
{
    QList<RowState> states = allowed(serial);
    states << ifDone;
    setAllowed(serial, states);
}

void ToldModel::addAllOrNone(const QList<QPair<QString, RowFields>>& rows)
{
    Group group;
    group.rows = rows;
    for (const auto& [serial, fields] : rows) {
        addDoubt(serial, fields);
        group.versions << m_entries[serial].version;
    }
    m_groups << group;
}

bool ToldModel::hasDoubt() const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const auto& entry) { return entry.second.allowed.size() > 1; });
}

QStringList ToldModel::knownRows() const
{
    QStringList serials;
    for (const auto& [serial, entry] : m_entries) {
        if (entry.allowed.size() == 1 && entry.allowed.front())
            serials << serial;
    }
    return serials;
}

QStringList ToldModel::compare(const QStringList& tableRows) const
{
    const std::map<QString, RowFields> table = parseRows(tableRows);
    std::set<QString> serials;
    for (const auto& [serial, entry] : m_entries)
        serials.insert(serial);
    for (const auto& [serial, fields] : table)
        serials.insert(serial);

    QStringList differences;
    for (const QString& serial : serials) {
        const auto found = table.find(serial);
        const RowState inTable = found == table.end() ? RowState() : RowState(found->second);
        const QList<RowState> told = allowed(serial);
        if (std::any_of(told.begin(), told.end(),
                        [&](const RowState& s) { return sameState(s, inTable); }))
            continue;
        QStringList tellings;
        for (const RowState& state : told)
            tellings << describe(state);
        differences << QStringLiteral("%1: the table holds %2, the clerk was told %3")
                           .arg(serial, describe(inTable), tellings.join(QStringLiteral(" or ")));
    }
    for (const Group& group : m_groups) {
        QStringList standing;
        QStringList missing;
        bool untouched = true;
        for (qsizetype i = 0; i < group.rows.size(); ++i) {
            const auto& [serial, fields] = group.rows[i];
            untouched = untouched && m_entries.at(serial).version == group.versions[i];
            const auto found = table.find(serial);
            (found != table.end() && sameFields(found->second, fields) ? standing : missing)
                << serial;
        }
        if (untouched && !standing.isEmpty() && !missing.isEmpty())
            differences << QStringLiteral("rows written in one transaction, untouched by the "
                                          "clerk since, stand in part: %1 in the table, %2 not")
                               .arg(standing.join(u','), missing.join(u','));
    }
    return differences;
}

} // namespace testsupport
