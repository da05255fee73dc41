#pragma once

#include <QString>

namespace commands {

/// Renames `from` to `to` in one step, replacing a file already named `to`: at every moment
/// `to` names either the old file or the whole new one. Both must be in the same folder.
/// The new file takes the old one's permissions. On failure `error` says why and both files
/// stay as they were.
bool replaceFile(const QString& from, const QString& to, QString* error);

/// A new, empty file under a temporary name next to `path`, for a file written whole before it
/// takes that name; removed again when this goes, unless putInPlace() moved it there.
/// (QTemporaryFile itself keeps its file open until it goes, which Windows refuses to rename.)
class PartFile {
public:
    explicit PartFile(const QString& path);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    /// Empty when the file could not be made; errorString() says why.
    QString fileName() const { return m_name; }
    QString errorString() const { return m_error; }
    /// replaceFile() from the temporary name to the path given at the start.
    bool putInPlace(QString* error);

private:
    QString m_path;
    QString m_name;
    QString m_error;
};

} // namespace commands
