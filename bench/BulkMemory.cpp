// kxtrm-bulkmemory FILE: reads a CSV file as an import does (a piece at a time, made UTF-8,
// split into rows kept compactly), numbers the rows and stores them into the main list of a new
// SQLite company database, and prints the most memory the process held at each stage, against
// the file's size.
#include "commands/BulkRows.h"
#include "commands/SerialNumbering.h"
#include "db/Connection.h"
#include "db/RecordList.h"
#include "db/Schema.h"
#include "db/TableDescription.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kxtrm-bulkmemory FILE\n");
        return 2;
    }
    const double start = peakMegabytes();
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const double size = double(file.size()) / (1024.0 * 1024.0);
    QByteArray bytes;
    bytes.reserve(file.size());
    while (!file.atEnd())
        bytes += file.read(qint64(1) << 20);
    const double read = peakMegabytes();
    if (!commands::toUtf8(bytes).ok)
        return 1;
    const commands::BulkLayout layout = commands::tableLayout(db::TableDescription::kxtra());
    commands::BulkRows rows;
    if (!commands::readBulkRows(bytes, u',', true, layout, commands::BulkSource::Csv, &rows).ok)
        return 1;
    bytes = QByteArray();
    const double parsed = peakMegabytes();
    // The company database the rows go to, with the main list open as the window has it.
    QTemporaryDir folder;
    db::ConnectionParams params;
    params.provider = db::Provider::Sqlite;
    params.server = folder.path();
    params.catalog = QStringLiteral("bulkmemory");
    {
        QSqlDatabase create =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("create"));
        create.setDatabaseName(QDir(folder.path()).filePath(QStringLiteral("bulkmemory.db")));
        if (!folder.isValid() || !create.open())
            return 1;
        for (const QString& statement :
             db::schemaStatements(db::Provider::Sqlite, db::DatabaseRole::Company)) {
            QSqlQuery query(create);
            if (!query.exec(statement))
                return 1;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("create"));
    db::Connection connection(QStringLiteral("bulkmemory"));
    if (!connection.open(params)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(connection.lastError()));
        return 1;
    }
    db::RecordList list;
    list.setConnection(&connection);
    list.setStatement(connection.dialect().mainList());
    list.setUpdateTable(QStringLiteral("KXTRA"));
    list.setNumericField(QStringLiteral("RA004"));
    db::RecordList lookup;
    lookup.setConnection(&connection);
    QString first;
    if (!list.open() || !commands::nextSerial(lookup, &first).ok || !rows.number(0, first).ok)
        return 1;
    // Stored as the import's OK stores them: the rows handed over one at a time.
    const db::RowSource source = rows.source();
    if (!list.insertRows(source)) {
        std::fprintf(stderr, "store: %s\n", qPrintable(list.lastError()));
        return 1;
    }
    const double stored = peakMegabytes();
    std::printf("file %.1f MB, %lld rows, %zu with problems; peak RSS: at start %.1f MB, read "
                "%.1f MB, read and parsed %.1f MB (%.2fx the file), stored %.1f MB (%.2fx), "
                "%lld rows in the list\n",
                size, static_cast<long long>(rows.size()), rows.problemRows().size(), start, read,
                parsed, parsed / size, stored, stored / size,
                static_cast<long long>(list.rowCount()));
    return 0;
}
