/*
 * Checks by text alone, with no database open, that the statements from db::schemaStatements agree
 * with TableDescription::kxtra() for three providers. Each test slot gets its provider from a
 * _data slot, and both of those share addProducts. The company test cuts the column definitions
 * out of the CREATE TABLE text and walks them beside the described columns, so position matters as
 * much as content. The dictionary test gathers names and captions from the INSERT statements and
 * compares them as whole lists.
 */
#include "db/Schema.h"
#include "db/TableDescription.h"

#include <QRegularExpression>
#include <QTest>

using db::ColumnKind;
using db::DatabaseRole;
using db::Provider;
using db::TableDescription;

// The schema scripts built into the program hold what the table's description says: the
// company script creates its columns in order with fitting types and the key, the system
// script's field dictionary gives each column's caption.
class TestTableDescription : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void companyScriptCreatesTheDescribedColumns_data();
    void companyScriptCreatesTheDescribedColumns();
    void dictionaryRowsGiveTheCaptions_data();
    void dictionaryRowsGiveTheCaptions();
};

namespace {

void addProducts()
{
    QTest::addColumn<Provider>("provider");
    QTest::newRow("sql server") << Provider::SqlServer;
    QTest::newRow("postgres") << Provider::PostgreSql;
    QTest::newRow("sqlite") << Provider::Sqlite;
}

// The parts of `list` split at the commas outside parentheses.
QStringList topLevelParts(const QString& list)
{
    // Depth counts the open parentheses, so "a NUMERIC(10, 2), b TEXT" gives two parts: the first
    // comma is met at depth 1 and stays in the text.
    QStringList parts;
    int depth = 0;
    QString part;
    for (QChar c : list) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        if (c == u',' && depth == 0) {
            parts << part.trimmed();
            part.clear();
        } else {
            part += c;
        }
    }
    // A blank rest after the last comma adds no part, while an empty part between two commas is
    // kept and so raises the count.
    if (!part.trimmed().isEmpty())
        parts << part.trimmed();
    return parts;
}

// The column definitions of the CREATE TABLE of `table` among `statements`; empty if none.
QStringList columnDefinitions(const QStringList& statements, const QString& table)
{
    // The capture is greedy and the pattern anchored at the end, so it reaches to the table's last
    // closing parenthesis, past those of types such as VARCHAR(20). The dot must match line breaks
    // because a definition may span lines.
    const QRegularExpression create(
        QStringLiteral("^\\s*CREATE\\s+TABLE\\s+(?:dbo\\.)?%1\\s*\\((.*)\\)\\s*;?\\s*$")
            .arg(QRegularExpression::escape(table)),
        QRegularExpression::CaseInsensitiveOption |
            QRegularExpression::DotMatchesEverythingOption);
    for (const QString& statement : statements) {
        const QRegularExpressionMatch match = create.match(statement);
        if (match.hasMatch())
            return topLevelParts(match.captured(1));
    }
    return {};
}

// The types a column of `kind` may be declared with.
QRegularExpression typeOf(ColumnKind kind)
{
    const QString text = QStringLiteral("(?:N?VARCHAR\\((?:\\d+|MAX)\\)|TEXT)");
    switch (kind) {
    // Narrower than the text kinds below: no N prefix and no MAX.
    case ColumnKind::Serial:
        return QRegularExpression(QStringLiteral("^(?:VARCHAR\\(\\d+\\)|TEXT)$"));
    case ColumnKind::Code:
    case ColumnKind::Text:
    case ColumnKind::Memo:
        return QRegularExpression(QStringLiteral("^%1$").arg(text));
    case ColumnKind::Decimal:
        // The size is optional, and blanks after its comma are accepted.
        return QRegularExpression(QStringLiteral("^(?:NUMERIC|DECIMAL)(?:\\(\\d+, *\\d+\\))?$"));
    }
    return {};
}

} // namespace

void TestTableDescription::companyScriptCreatesTheDescribedColumns_data()
{
    addProducts();
}

void TestTableDescription::companyScriptCreatesTheDescribedColumns()
{
    QFETCH(Provider, provider);
    const TableDescription& description = TableDescription::kxtra();
    const QStringList definitions = columnDefinitions(
        db::schemaStatements(provider, DatabaseRole::Company), description.table);
    // Equal sizes come first, because a failed QCOMPARE leaves the test and the loop indexes
    // description.columns by the script's positions.
    QCOMPARE(definitions.size(), description.columns.size());
    for (qsizetype i = 0; i < definitions.size(); ++i) {
        const db::ColumnDescription& column = description.columns[i];
        const QStringList words = definitions[i].split(u' ', Qt::SkipEmptyParts);
        QCOMPARE(words.value(0), column.name);
        // The type, a parenthesised size with a blank in it put together again.
        QString type = words.value(1);
        // For "X NUMERIC(10, 2) NOT NULL" the second word is "NUMERIC(10,", with one parenthesis
        // open; adding " 2)" balances it and ends the loop before NOT.
        for (qsizetype w = 2; type.count(u'(') > type.count(u')') && w < words.size(); ++w)
            type += u' ' + words[w];
        QVERIFY2(typeOf(column.kind).match(type.toUpper()).hasMatch(),
                 qPrintable(QStringLiteral("%1 %2").arg(column.name, type)));
        // Compares addresses, not contents, so it depends on key() referring to an element of
        // columns.
        const bool key = &column == &description.key();
        // Checked both ways: the key column must say PRIMARY KEY and the others must not.
        QCOMPARE(definitions[i].contains(QLatin1String("PRIMARY KEY"), Qt::CaseInsensitive), key);
        if (key)
            QVERIFY(definitions[i].contains(QLatin1String("NOT NULL"), Qt::CaseInsensitive));
    }
}

void TestTableDescription::dictionaryRowsGiveTheCaptions_data()
{
    addProducts();
}

void TestTableDescription::dictionaryRowsGiveTheCaptions()
{
    QFETCH(Provider, provider);
    const TableDescription& description = TableDescription::kxtra();
    // INSERT INTO [dbo.]ADMMD (MD001, MD003, MD004) VALUES ('KXTRA', 'RA001', N'序號')
    static const QRegularExpression row(QStringLiteral(
        "^\\s*INSERT\\s+INTO\\s+(?:dbo\\.)?ADMMD\\s*\\(MD001,\\s*MD003,\\s*MD004\\)\\s*VALUES\\s*"
        "\\('([^']*)',\\s*'([^']*)',\\s*N?'([^']*)'\\)\\s*;?\\s*$"));
    QStringList names;
    QStringList captions;
    for (const QString& statement : db::schemaStatements(provider, DatabaseRole::System)) {
        if (!statement.contains(QLatin1String("INSERT"), Qt::CaseInsensitive))
            continue;
        const QRegularExpressionMatch match = row.match(statement);
        // An INSERT of another shape fails the test instead of being passed over, so no dictionary
        // row can escape the comparison.
        QVERIFY2(match.hasMatch(), qPrintable(statement));
        if (match.captured(1) != description.dictionaryKey)
            continue;
        names << match.captured(2);
        captions << match.captured(3);
    }
    QStringList expectedCaptions;
    for (const db::ColumnDescription& column : description.columns)
        expectedCaptions << column.caption;
    // List comparison covers order, missing rows and duplicates at once.
    QCOMPARE(names, description.names());
    QCOMPARE(captions, expectedCaptions);
}

QTEST_GUILESS_MAIN(TestTableDescription)
#include "tst_tabledescription.moc"
