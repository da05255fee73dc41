#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace db {

/// What a column holds, which decides how it is edited, read, checked and printed.
enum class ColumnKind {
    Serial,  // numbered by the program, never typed; the list's key and order
    Code,    // short text typed by the clerk
    Text,    // text typed by the clerk
    Decimal, // a number typed as text, stored as a decimal
    Memo,    // multi-line text
};

/// One column of the table: its name in the database, its caption as the clerk reads it, and
/// where the window shows it.
struct ColumnDescription {
    QString name;
    QString caption;
    ColumnKind kind;
    /// Other header words a pasted or imported table may name the column by (besides the
    /// column's name and caption), any case.
    QStringList otherHeaders;
    /// The grid column's width at its design size; -1 for the grid's default.
    int gridWidth;
    /// The label's top on the detail page (labels stand at the left margin).
    int labelTop;
    /// The editor's place and size on the detail page at the design size.
    QRect editorPlace;

    /// The label on the detail page: the caption with the full-width colon.
    QString label() const { return caption + QStringLiteral("："); }
};

/// The one description of the table the program keeps: its name, the key it has in the field
/// dictionary, its key column and its columns in the order every statement lists them.
/// Statements, the record list's labels, the window, the paste, the print, the exports and
/// the site check read it instead of naming columns themselves.
class TableDescription {
public:
    /// The transport price differences, the table of the company database.
    static const TableDescription& kxtra();

    /// The table's name in the company database.
    QString table;
    /// The value of `MD001` that selects this table's rows of the field dictionary.
    QString dictionaryKey;
    /// The columns, in the statements' order.
    QList<ColumnDescription> columns;

    /// The serial column: the key, the order of the main list and the numbering's column.
    const ColumnDescription& key() const;
    /// The position of the column called `name` (any case) in `columns`; -1 if none.
    int indexOf(QStringView name) const;
    /// The column called `name` (any case); nullptr if none.
    const ColumnDescription* find(QStringView name) const;
    /// The first column of `kind`; nullptr if none.
    const ColumnDescription* firstOf(ColumnKind kind) const;
    /// Every column of `kind`, in order.
    QList<const ColumnDescription*> allOf(ColumnKind kind) const;
    /// The columns' names in order, and joined by commas without blanks ("RA001,RA002,...").
    QStringList names() const;
    QString nameList() const;
};

} // namespace db
