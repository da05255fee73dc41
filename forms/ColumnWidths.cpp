/*
 * Keeps the grid's column widths by field name as one JSON object in a file in the folder of the
 * user's settings. Reading drops what it cannot use rather than failing, so a damaged file only
 * costs the widths.
 */
#include "forms/ColumnWidths.h"

#include "db/PrivateFiles.h"
#include "shell/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace forms {

namespace {

const QString widthsKey = QStringLiteral("columnWidths");
// A few fields' widths take a hundred bytes; a larger file is not ours.
constexpr qint64 largestFile = 64 * 1024;

} // namespace

QString columnWidthsFile()
{
    return QFileInfo(shell::SettingsFile::path(shell::SettingsScope::User))
        .dir()
        .filePath(QStringLiteral("grid.json"));
}

QHash<QString, int> readColumnWidths(const QString& file)
{
    QFile in(file);
    if (!QFileInfo(file).isFile() || !in.open(QIODevice::ReadOnly))
        return {};
    // Asks for one byte over the limit, so that a file of exactly 65536 bytes passes and a larger
    // one is noticed.
    const QByteArray bytes = in.read(largestFile + 1);
    if (bytes.size() > largestFile)
        return {};
    const QJsonObject kept = QJsonDocument::fromJson(bytes).object().value(widthsKey).toObject();
    QHash<QString, int> widths;
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
        // Whole pixels only; anything else was not written by us and is left out.
        const double width = it.value().toDouble(-1);
        // 120 is kept; 120.5, 0 and text, which reads as -1, are left out. The range is tested
        // first, so the conversion to int cannot overflow.
        if (width >= 1 && width <= 1e6 && width == int(width))
            widths.insert(it.key(), int(width));
    }
    return widths;
}

bool writeColumnWidths(const QString& file, const QHash<QString, int>& widths, QString* error)
{
    QJsonObject kept;
    for (auto it = widths.constBegin(); it != widths.constEnd(); ++it)
        kept.insert(it.key(), it.value());
    const QJsonObject content{{widthsKey, kept}};
    return db::writePrivateFile(file, QJsonDocument(content).toJson(QJsonDocument::Indented),
                                error);
}

} // namespace forms
