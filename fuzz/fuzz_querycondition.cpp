// The query dialog's condition from whatever the field chooser, the operator box and the value
// editor hold: a filtered list is only ever one of the fixed statements with a column of KXTRA
// and one of the seven operators; no typed or stored text is ever spliced into SQL.
#include "db/Dialect.h"
#include "commands/QueryCondition.h"
#include "fuzz/FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Written out here rather than taken from Dialect, so a change there cannot widen them.
const char* const columns[] = {"RA001", "RA002", "RA003", "RA004", "RA005"};
const char* const operators[] = {"=", ">=", "<=", ">", "<", "<>", "LIKE"};

bool isAllowedStatement(const QString& statement, const commands::QueryCondition& condition)
{
    const QString head = QStringLiteral("SELECT RA001,RA002,RA003,RA004,RA005\r\nFROM KXTRA\r\n"
                                        "WHERE ");
    for (const char* column : columns) {
        for (const char* op : operators) {
            const QString expected = head + QString::fromLatin1(column) + u' ' +
                                     QString::fromLatin1(op) + QStringLiteral(" ?");
            if (statement == expected)
                return condition.column == QLatin1String(column) &&
                       condition.op == QLatin1String(op);
        }
    }
    return false;
}

void check(const commands::QueryCondition& condition, const QString& typedValue)
{
    // The value travels as the bound parameter, as typed apart from the blanks at its ends.
    FUZZ_CHECK(condition.value == typedValue.trimmed(), condition.value);
    for (const db::Provider provider :
         {db::Provider::SqlServer, db::Provider::PostgreSql, db::Provider::Sqlite}) {
        const std::optional<QString> statement =
            db::Dialect(provider).filteredList(condition.column, condition.op);
        if (!statement)
            continue;
        FUZZ_CHECK(isAllowedStatement(*statement, condition),
                   *statement + QStringLiteral("\nfrom column [") + condition.column +
                       QStringLiteral("] operator [") + condition.op + u']');
    }
}

// UTF-8, or raw UTF-16 so that lone surrogates and any code unit reach the dialog's texts.
QString decode(const std::string& bytes, bool utf16)
{
    if (!utf16)
        return QString::fromStdString(bytes);
    // Copied, as the bytes need not be aligned for char16_t.
    QString text(qsizetype(bytes.size() / 2), Qt::Uninitialized);
    std::memcpy(text.data(), bytes.data(), size_t(text.size()) * sizeof(char16_t));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool utf16 = input.ConsumeBool();
    const std::string chosen = input.ConsumeRandomLengthString(200);
    const std::string op = input.ConsumeRandomLengthString(20);
    const std::string value = input.ConsumeRemainingBytesAsString();
    const QString chosenText = decode(chosen, utf16);
    const QString opText = decode(op, utf16);
    const QString valueText = decode(value, utf16);

    check(commands::QueryCondition::fromAdvanced(chosenText, opText, valueText), valueText);
    if (const auto general = commands::QueryCondition::fromGeneral(opText, valueText)) {
        FUZZ_CHECK(general->column == QStringLiteral("RA001"), general->column);
        check(*general, valueText);
    }
    return 0;
}
