#include "db/backends/Backend.h"

#include <QCoreApplication>
#include <QSqlError>

namespace db {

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
    error = NativeError{};
    error.text = text;
    return false;
}

NativeError Backend::classify(const QSqlError& error) const
{
    NativeError native;
    native.text = sqlErrorText(error);
    native.sqlState = error.nativeErrorCode().left(5);
    native.timedOut = native.sqlState == QLatin1String("HYT00");
    native.connectionLost = native.sqlState.startsWith(QLatin1String("08"));
    return native;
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

NativeOutcome Backend::select(const QSqlDatabase&, const QString&, const QVariantList&, RowStore&,
                              QStringList&, NativeError&)
{
    return NativeOutcome::NotHandled;
}

NativeOutcome Backend::execute(const QSqlDatabase&, const QString&, const QVariantList&,
                               long long&, NativeError&)
{
    return NativeOutcome::NotHandled;
}

NativeOutcome Backend::control(const QSqlDatabase&, TransactionControl, NativeError&)
{
    return NativeOutcome::NotHandled;
}

} // namespace db
