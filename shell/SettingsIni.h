#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace shell {

/// The INI text of a settings file, read and written as a person reads it in a text editor:
/// every character of a value is taken as it stands (a backslash is a backslash), a value may
/// be put in double quotes, lines end in LF or CR LF, a UTF-8 byte order mark is taken. A line
/// that another reader of INI files (an earlier kxtrm among them) would read otherwise is
/// refused with its line number and the reason, never changed. Only one section is read; the
/// others are kept as they are.
class SettingsIni {
public:
    struct Value {
        QString text;
        int line = 0;
    };

    /// Reads the keys of the section `section` (only `keys` are allowed there, each once).
    /// On failure returns nothing and sets `error` to "第 N 行：<reason>", or to the reason
    /// alone when it is not one line's. A key that holds a password is refused without its
    /// line being quoted (`passwordRefusal`).
    static std::optional<QMap<QString, Value>>
    read(const QByteArray& bytes, const QString& section, const QStringList& keys,
         const QString& passwordRefusal, QString* error);

    /// The file's bytes with the keys of `section` set to `values` (a null text removes the
    /// key), each written where it was, new ones at the end of the section (made when it is
    /// missing). Every other line, the byte order mark and the line ends stay as they were.
    /// Fails, with `error`, for a text that could not be read back as it is.
    static std::optional<QByteArray> update(const QByteArray& bytes, const QString& section,
                                            const QList<std::pair<QString, QString>>& values,
                                            QString* error);

    /// Why `text` cannot be a value of the file, or nothing when it can be written as it is.
    static std::optional<QString> valueProblem(const QString& text);
};

} // namespace shell
