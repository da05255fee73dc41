#include "commands/ListExport.h"

#include "db/RecordList.h"

#include <QDir>
#include <QSaveFile>

namespace commands {

namespace {

void appendField(QByteArray& out, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') &&
        !bytes.contains('\n')) {
        out += bytes;
        return;
    }
    out += '"';
    for (const char c : bytes) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendLine(QByteArray& out, const QStringList& fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        appendField(out, fields[i]);
    }
    out += "\r\n";
}

} // namespace

Outcome exportCsv(const db::RecordList& list, const QStringList& captions, const QString& path)
{
    QSaveFile file(path);
    const auto failed = [&] {
        return Outcome::failed(QStringLiteral("無法寫入檔案 %1：%2")
                                   .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    // Excel reads a CSV file as UTF-8 only when it starts with the byte order mark.
    QByteArray out("\xEF\xBB\xBF");
    appendLine(out, captions);
    const int columns = list.columnCount();
    QStringList fields;
    for (qsizetype row = 0; row < list.rowCount(); ++row) {
        fields.clear();
        for (int column = 0; column < columns; ++column)
            fields << list.text(row, column);
        appendLine(out, fields);
        if (out.size() >= 1 << 20) {
            if (file.write(out) != out.size())
                return failed();
            out.clear();
        }
    }
    if (file.write(out) != out.size() || !file.commit())
        return failed();
    return Outcome::done();
}

} // namespace commands
