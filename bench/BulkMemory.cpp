// kxtrm-bulkmemory FILE: reads a CSV file as an import does (a piece at a time, made UTF-8,
// split into rows kept compactly) and prints the most memory the process held at each stage,
// against the file's size.
#include "commands/BulkRows.h"

#include <QCoreApplication>
#include <QFile>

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
    commands::BulkLayout layout;
    layout.captions = {QStringLiteral("序號"), QStringLiteral("運輸代號"),
                       QStringLiteral("運輸名稱"), QStringLiteral("單價差額"),
                       QStringLiteral("備註")};
    layout.names = {QStringLiteral("RA001"), QStringLiteral("RA002"), QStringLiteral("RA003"),
                    QStringLiteral("RA004"), QStringLiteral("RA005")};
    layout.valueColumns = {1, 2, 3, 4};
    layout.priceColumn = 3;
    layout.maxLengths = {0, 0, 0, 0, 0};
    commands::BulkRows rows;
    if (!commands::readBulkRows(bytes, u',', true, layout, commands::BulkSource::Csv, &rows).ok)
        return 1;
    bytes = QByteArray();
    const double parsed = peakMegabytes();
    if (!rows.number(0, QStringLiteral("0001")).ok)
        return 1;
    // What the store is handed: every row's values at once.
    std::vector<db::RowValues> values;
    values.reserve(std::size_t(rows.size()));
    for (qsizetype r = 0; r < rows.size(); ++r)
        values.push_back(rows.values(r));
    const double handed = peakMegabytes();
    std::printf("file %.1f MB, %lld rows, %zu with problems; peak RSS: at start %.1f MB, read "
                "%.1f MB, read and parsed %.1f MB (%.2fx the file), values handed to the store "
                "%.1f MB (%.2fx)\n",
                size, static_cast<long long>(rows.size()), rows.problemRows().size(), start, read,
                parsed, parsed / size, handed, handed / size);
    return 0;
}
