#include "bench/ProgramSide.h"

#include "commands/QueryCondition.h"
#include "commands/SerialNumbering.h"

namespace bench {

ProgramSide::ProgramSide(const db::ConnectionParams& params)
    : m_params(params)
    , m_connection(QStringLiteral("bench"))
{
    for (db::RecordList* list : {&m_main, &m_lookup, &m_filtered})
        list->setConnection(&m_connection);
}

bool ProgramSide::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool ProgramSide::connect()
{
    if (!m_connection.open(m_params))
        return fail(m_connection.lastError());
    const db::Dialect dialect = m_connection.dialect();
    m_main.setStatement(dialect.mainList());
    m_main.setUpdateTable(QStringLiteral("KXTRA"));
    return true;
}

bool ProgramSide::openMain()
{
    m_main.close();
    return m_main.open() || fail(m_main.lastError());
}

bool ProgramSide::save(QString* serial)
{
    if (!m_main.insert() ||
        !m_main.setFieldText(QStringLiteral("RA002"), QStringLiteral("HC901")) ||
        !m_main.setFieldText(QStringLiteral("RA003"), QStringLiteral("新竹貨運第2分公司")) ||
        !m_main.setFieldText(QStringLiteral("RA004"), QStringLiteral("-12.50")) ||
        !m_main.setFieldText(QStringLiteral("RA005"),
                             QStringLiteral("基準測試新增的一筆，週六加收百分之十")))
        return fail(m_main.lastError());
    QString next;
    const commands::Outcome numbered = commands::nextSerial(m_lookup, &next);
    m_lookup.close();
    if (!numbered.ok)
        return fail(numbered.error);
    if (!m_main.setFieldText(QStringLiteral("RA001"), next) || !m_main.post())
        return fail(m_main.lastError());
    *serial = next;
    return true;
}

qsizetype ProgramSide::filter(const QString& column, const QString& op, const QString& value)
{
    commands::QueryCondition condition;
    condition.column = column;
    condition.op = op;
    condition.value = value;
    const commands::Outcome filtered = commands::applyFilter(m_filtered, condition);
    if (!filtered.ok) {
        fail(filtered.error);
        return -1;
    }
    const qsizetype rows = m_filtered.rowCount();
    m_filtered.close();
    return rows;
}

bool ProgramSide::moveToSerial(const QString& serial)
{
    for (qsizetype row = 0; row < m_main.rowCount(); ++row) {
        if (m_main.text(row, 0) == serial)
            return m_main.moveTo(row) || fail(m_main.lastError());
    }
    return fail(QStringLiteral("no row %1").arg(serial));
}

bool ProgramSide::remove()
{
    return m_main.remove() || fail(m_main.lastError());
}

} // namespace bench
