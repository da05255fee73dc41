#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace db {

/// The characters a narrow text column of one Windows code page (SQL Server's CHAR, VARCHAR
/// and TEXT) can hold, read from the system's table of that code page (ICU's; Windows' own).
class CodePage {
public:
    /// `number` as the server tells it; none when the collation has no code page it knows.
    explicit CodePage(std::optional<int> number);

    std::optional<int> number() const { return m_number; }
    /// Code page 0 (Unicode only) and 65001 (UTF-8) hold every character.
    bool holdsEverything() const;
    /// Whether the program has the code page's table; without it only ASCII, which every code
    /// page the server uses holds, counts as held.
    bool isKnown() const;
    /// The distinct characters of `text` the code page cannot hold (or that come back as
    /// another character), in the order they first appear.
    QStringList charactersOutside(const QString& text) const;

    /// `characters` for a message: each followed by its code point, at most `shown` of them.
    static QString listed(const QStringList& characters, qsizetype shown = 8);

private:
    std::optional<int> m_number;
    QByteArray m_name;
    bool m_known = false;
};

} // namespace db
