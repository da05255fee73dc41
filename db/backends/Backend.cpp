/*
 * Holds what the database backends share: reading Qt SQL errors and running a client library's
 * calls inside a time guard. select(), execute() and control() take the same path: NotHandled when
 * no function was given, otherwise beginClientCall(), the call with the command time limit, then
 * ended(), which closes the guard and refines a failure. Errors from Qt SQL go through classify()
 * instead, whose longer form meets the same refine(). Derived classes adapt these steps by
 * overriding the virtual ones, and rules() supplies the signs of a duplicate key.
 */
#include "db/backends/Backend.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>

namespace db {

const FailureAdviser& Backend::adviser() const
{
    static const FailureAdviser none;
    return m_adviser ? *m_adviser : none;
}

// A state matches by prefix, so a listed "23" covers 23505, and an error without a state is judged
// by its words alone. The words are regular expressions searched for anywhere in the text, in any
// case, so literal punctuation in them must be escaped.
bool ProductRules::FailureSigns::shownBy(const QString& text, const QString& sqlState) const
{
    const bool stated = !sqlState.isEmpty() &&
                        std::any_of(sqlStates.begin(), sqlStates.end(), [&](const QString& state) {
                            return sqlState.startsWith(state);
                        });
    return stated || std::any_of(words.begin(), words.end(), [&](const QString& pattern) {
               return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption)
                   .match(text)
                   .hasMatch();
           });
}

QString sqlErrorText(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    // Qt appends the SQLSTATE in brackets, empty when the connection broke.
    if (text.endsWith(QStringLiteral("()")))
        text = text.chopped(2).trimmed();
    return text;
}

QString connectionText(const char* text)
{
    return QCoreApplication::translate("db::Connection", text);
}

bool Backend::refuse(NativeError& error, const QString& text)
{
    // Starting from a fresh NativeError drops flags such as timedOut that an earlier failure left
    // set.
    error = NativeError{};
    error.text = text;
    return false;
}

NativeError Backend::classify(const QSqlError& error) const
{
    NativeError native;
    native.text = sqlErrorText(error);
    // Five characters are the length of an SQLSTATE; 08006, for example, sets connectionLost
    // below, and HYT00 sets timedOut.
    native.sqlState = error.nativeErrorCode().left(5);
    native.timedOut = native.sqlState == QLatin1String("HYT00");
    native.connectionLost = native.sqlState.startsWith(QLatin1String("08"));
    return native;
}

bool Backend::isDuplicateKey(const NativeError& error) const
{
    return rules().failures.duplicateKey.shownBy(error.text, error.sqlState);
}

NativeError Backend::classify(const QSqlError& error, const QSqlDatabase& database,
                              const QVariant& statementHandle) const
{
    Q_UNUSED(database)
    Q_UNUSED(statementHandle)
    NativeError native = classify(error);
    // The shorter classify() does not refine, so the product's own error numbers count only from
    // here on.
    refine(native);
    return native;
}

QString Backend::clientDescription(const QSqlDatabase& database) const
{
    return QStringLiteral("Qt SQL 驅動程式 %1").arg(database.driverName());
}

QString Backend::timeoutMessage(const QString& text) const
{
    QString message = connectionText("資料庫伺服器在 %1 秒內沒有回應，已取消這個動作並中斷連線，"
                                     "下一個動作會重新連線")
                          .arg(m_params.commandTimeout);
    if (!text.isEmpty())
        message += QStringLiteral("：") + text;
    return message;
}

NativeOutcome Backend::select(const QSqlDatabase& database, const QString& statement,
                              const QVariantList& parameters, RowStore& rows, QStringList& columns,
                              NativeError& error) const
{
    if (!m_calls.select)
        return NativeOutcome::NotHandled;
    beginClientCall();
    const NativeOutcome outcome = m_calls.select(database, statement, parameters, rows, columns,
                                                 error, m_params.commandTimeout);
    return ended(outcome, error);
}

NativeOutcome Backend::execute(const QSqlDatabase& database, const QString& statement,
                               const QVariantList& parameters, long long& touched,
                               NativeError& error) const
{
    if (!m_calls.execute)
        return NativeOutcome::NotHandled;
    beginClientCall();
    // The backend may reword the statement here so that it tells the touched rows itself; select()
    // sends its text unchanged.
    const NativeOutcome outcome = m_calls.execute(database, countedWrite(statement), parameters,
                                                  touched, error, m_params.commandTimeout);
    return ended(outcome, error);
}

NativeOutcome Backend::control(const QSqlDatabase& database, TransactionControl control,
                               NativeError& error) const
{
    if (!m_calls.control)
        return NativeOutcome::NotHandled;
    // The number of the enumerator picks the command: 0 sends BEGIN, 1 COMMIT and 2 ROLLBACK, so
    // both orders must agree.
    static const char* const commands[] = {"BEGIN", "COMMIT", "ROLLBACK"};
    beginClientCall();
    const NativeOutcome outcome =
        m_calls.control(database, commands[int(control)], error, m_params.commandTimeout);
    return ended(outcome, error);
}

NativeOutcome Backend::ended(NativeOutcome outcome, NativeError& error) const
{
    // Comes before the outcome is looked at, so that the guard is ended after a success too.
    const bool ranOut = endClientCall();
    if (outcome != NativeOutcome::Failed)
        return outcome; // whole, though the connection may since be cut
    refine(error);
    // Whatever the library says of a connection cut at the time limit, that is why.
    if (ranOut) {
        error.timedOut = true;
        error.connectionLost = true;
    }
    return outcome;
}

} // namespace db
