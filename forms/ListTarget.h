#pragma once

#include <QString>

class QWidget;

namespace commands {
struct Outcome;
}

namespace controls {
class DBGrid;
}

namespace db {
class RecordList;
class TableDescription;
} // namespace db

/// The window whose list the list's commands work on (copy, find, export, print, paste,
/// import, undo of Delete): its lists, its grid, the description of the table they show, and
/// the few things of the window the commands show or ask.
class ListTarget {
public:
    /// The window the commands belong to: their shortcuts work in it, their boxes and dialogs
    /// open over it.
    virtual QWidget* listWindow() = 0;
    /// The main list, which the grid shows and the commands read and store rows in.
    virtual db::RecordList& mainList() const = 0;
    /// The list the numbering reads the last serial from.
    virtual db::RecordList& serialList() const = 0;
    /// The grid of the main list, with its columns in the order and the widths it shows them.
    virtual controls::DBGrid& listGrid() const = 0;
    /// The page that shows the current row's fields, whose background has the commands' menu.
    virtual QWidget& detailPage() const = 0;
    /// The description of the table the main list holds.
    virtual const db::TableDescription& tableDescription() const = 0;
    /// The condition in force in the grid's captions; 全部 while the list holds every row.
    virtual QString shownCondition() const = 0;
    /// Opens the main list again unfiltered, keeping the current serial.
    virtual commands::Outcome openWholeList() = 0;

protected:
    ~ListTarget() = default;
};
