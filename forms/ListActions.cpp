/*
 * Builds the list window's commands as actions with shortcuts, offers them in the context menus of
 * the grid and the detail page, and carries them out. Each command method here first asks
 * refusedWhileEditing and does nothing while a record is being edited. The work itself is done by
 * functions in commands and forms, on the target's main list; the methods here gather the input,
 * show the wait or progress and report the outcome. The text last searched for is kept between
 * Find and Find Next.
 */
#include "forms/ListActions.h"

#include "commands/ListCommands.h"
#include "commands/ListExport.h"
#include "controls/DBGrid.h"
#include "db/RecordList.h"
#include "db/TableDescription.h"
#include "forms/BulkActions.h"
#include "forms/ListPrint.h"
#include "forms/ListTarget.h"
#include "forms/MessageBoxes.h"
#include "forms/OverrideCursor.h"
#include "forms/SaveFileDialog.h"
#include "forms/WorkProgress.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>

#include <algorithm>

// Makes an action owned by this object. Its shortcut works only because the action is also added
// to a widget: scope and context together decide where the key is heard.
QAction* ListActions::makeAction(const QString& text, const QKeySequence& key, QWidget* scope,
                                 Qt::ShortcutContext context)
{
    auto* action = new QAction(text, this);
    action->setShortcut(key);
    action->setShortcutContext(context);
    scope->addAction(action);
    return action;
}

// The list window becomes the parent and so deletes this object, and with it the actions.
ListActions::ListActions(ListTarget* target)
    : QObject(target->listWindow())
    , m_target(target)
    , m_window(target->listWindow())
{
    QWidget* const window = m_window;
    controls::DBGrid* const grid = &target->listGrid();
    const auto make = [this](const QString& text, const QKeySequence& key, QWidget* scope,
                             Qt::ShortcutContext context) {
        return makeAction(text, key, scope, context);
    };
    // Excel is what the office opens a list in; CSV is for other programs.
    exportExcelAction = make(QStringLiteral("匯出 Excel…"), QKeySequence(Qt::CTRL | Qt::Key_E),
                             window, Qt::WindowShortcut);
    connect(exportExcelAction, &QAction::triggered, this, [this] { exportList(Format::Excel); });
    exportCsvAction =
        make(QStringLiteral("匯出 CSV…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), window,
             Qt::WindowShortcut);
    connect(exportCsvAction, &QAction::triggered, this, [this] { exportList(Format::Csv); });
    // Copy belongs to the grid: the detail page's editors keep their own.
    copyAction =
        make(QStringLiteral("複製"), QKeySequence::Copy, grid, Qt::WidgetWithChildrenShortcut);
    connect(copyAction, &QAction::triggered, this, &ListActions::copyRows);
    findAction = make(QStringLiteral("尋找…"), QKeySequence::Find, window, Qt::WindowShortcut);
    connect(findAction, &QAction::triggered, this, &ListActions::find);
    findNextAction =
        make(QStringLiteral("尋找下一個"), QKeySequence(Qt::Key_F3), window, Qt::WindowShortcut);
    connect(findNextAction, &QAction::triggered, this, &ListActions::findNext);
    refreshAction =
        make(QStringLiteral("重新整理"), QKeySequence(Qt::Key_F5), window, Qt::WindowShortcut);
    connect(refreshAction, &QAction::triggered, this, &ListActions::refresh);
    wholeListAction = make(QStringLiteral("顯示全部資料"), QKeySequence(Qt::CTRL | Qt::Key_F5),
                           window, Qt::WindowShortcut);
    connect(wholeListAction, &QAction::triggered, this, &ListActions::showWholeList);
    printAction = make(QStringLiteral("列印…"), QKeySequence::Print, window, Qt::WindowShortcut);
    connect(printAction, &QAction::triggered, this, &ListActions::printList);
    // An empty key sequence means no shortcut, so this command is reached through the menus.
    pdfAction = make(QStringLiteral("匯出 PDF…"), QKeySequence(), window, Qt::WindowShortcut);
    connect(pdfAction, &QAction::triggered, this, &ListActions::exportPdf);
    // Must exist before a menu is filled, since addCommands takes three of its actions.
    bulkActions = new BulkActions(target, this);
    // The grid's own: its columns as wide as their values need, kept for the next start.
    fitColumnsAction = new QAction(QStringLiteral("欄寬配合內容"), this);
    connect(fitColumnsAction, &QAction::triggered, grid, &controls::DBGrid::fitColumnsToContents);

    // With this policy the grid emits a signal in place of opening a menu of its own.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, &ListActions::showGridMenu);
    // The detail page's own background and captions; its editors keep their own menus.
    target->detailPage().setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&target->detailPage(), &QWidget::customContextMenuRequested, this,
            &ListActions::showDetailMenu);
}

void ListActions::showGridMenu(const QPoint& position)
{
    QMenu menu(&m_target->listGrid());
    fillGridMenu(menu);
    // A scrolling view reports the position in its viewport's coordinates, so the viewport has to
    // map it; mapping by the grid would be off by the headers. exec returns once the menu is
    // closed, so the menu can live on the stack.
    menu.exec(m_target->listGrid().viewport()->mapToGlobal(position));
}

// The menu only refers to the actions, which outlive it and serve the next menu too.
void ListActions::fillGridMenu(QMenu& menu) const
{
    menu.setObjectName(QStringLiteral("ListMenu"));
    addCommands(menu, true);
    menu.addSeparator();
    menu.addAction(fitColumnsAction);
}

void ListActions::showDetailMenu(const QPoint& position)
{
    QMenu menu(&m_target->detailPage());
    menu.setObjectName(QStringLiteral("DetailMenu"));
    // The detail page's editors copy for themselves.
    addCommands(menu, false);
    menu.exec(m_target->detailPage().mapToGlobal(position));
}

// The part both menus share, so a command added here appears in the grid's menu and in the detail
// page's.
void ListActions::addCommands(QMenu& menu, bool withCopy) const
{
    menu.addAction(exportExcelAction);
    menu.addAction(exportCsvAction);
    menu.addAction(bulkActions->importCsvAction);
    if (withCopy)
        menu.addAction(copyAction);
    menu.addAction(bulkActions->pasteRowsAction);
    menu.addSeparator();
    menu.addAction(bulkActions->undoDeleteAction);
    menu.addSeparator();
    menu.addAction(findAction);
    menu.addAction(findNextAction);
    menu.addSeparator();
    menu.addAction(refreshAction);
    menu.addAction(wholeListAction);
    menu.addSeparator();
    menu.addAction(printAction);
    menu.addAction(pdfAction);
}

// One caption for each column of the list, in list order, including columns the grid may not show.
QStringList ListActions::captions() const
{
    // The grid's captions, which the list carries as its display labels.
    const db::RecordList& list = m_target->mainList();
    QStringList captions;
    for (int column = 0; column < list.columnCount(); ++column)
        captions << list.displayLabel(column);
    return captions;
}

// Returns true when the command must not go on, having told the user why; the caller then just
// returns.
bool ListActions::refusedWhileEditing()
{
    if (!m_target->mainList().isEditing())
        return false;
    forms::showErrorBox(
        m_window, QStringLiteral("維護視窗正在新增或修改資料，請先存檔或取消，再執行這個命令"));
    return true;
}

// The format passed in only sets the title and the file type offered first; the file name chosen
// may change it before anything is written.
void ListActions::exportList(Format format)
{
    const QString title =
        format == Format::Csv ? QStringLiteral("匯出 CSV") : QStringLiteral("匯出 Excel");
    const forms::CommandCaption caption(m_window, title);
    if (refusedWhileEditing())
        return;
    // The order matters: 0 is Excel and 1 is CSV in the type offered, in the type returned and in
    // the suffix tests below.
    const QList<forms::FileType> types{
        {QStringLiteral("Excel 活頁簿 (*.xlsx)"), QStringLiteral("xlsx")},
        {QStringLiteral("CSV 逗號分隔檔 (*.csv)"), QStringLiteral("csv")},
    };
    const std::optional<forms::SaveChoice> chosen =
        forms::askSaveFile(m_window, title, QStringLiteral("ExportDialog"), types,
                           format == Format::Csv ? 1 : 0, m_target->tableDescription().table);
    // The user closed the dialog without choosing a file.
    if (!chosen)
        return;
    const QString& path = chosen->path;
    // The file's suffix decides; a name without a known one takes the kind picked.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The name "list.CSV" is written as CSV even with Excel picked, while "list.v2" has an unknown
    // suffix and follows the type picked.
    if (suffix == types[1].suffix)
        format = Format::Csv;
    else if (suffix == types[0].suffix)
        format = Format::Excel;
    else
        format = chosen->type == 1 ? Format::Csv : Format::Excel;

    // The grid's columns in the order it shows them, under its captions; the table's decimal
    // columns as numbers.
    db::RecordList& list = m_target->mainList();
    const db::TableDescription& description = m_target->tableDescription();
    const QList<controls::DBGrid::Column> gridColumns = m_target->listGrid().columns();
    const QHeaderView* header = m_target->listGrid().horizontalHeader();
    QList<commands::ExportColumn> columns;
    for (int visual = 0; visual < gridColumns.size(); ++visual) {
        // Columns can be dragged, so the place on screen is turned into the grid's own index. If
        // column 2 was moved to the front, place 0 gives 2 and it is exported first.
        const controls::DBGrid::Column& shown = gridColumns[header->logicalIndex(visual)];
        commands::ExportColumn column;
        column.column = list.fieldIndex(shown.field);
        column.caption = shown.title;
        // The grid may name a field that the list does not have; it is left out, as there is no
        // value to export.
        if (column.column < 0)
            continue;
        const db::ColumnDescription* described = description.find(shown.field);
        // Only Excel output needs the number of decimals, so CSV is spared this question to the
        // database.
        if (format == Format::Excel && described && described->kind == db::ColumnKind::Decimal) {
            // Covers only the lookup and ends with this block, before the progress window opens.
            const forms::OverrideCursor waiting(Qt::WaitCursor);
            // Without a connection the scale is unknown, and exportDecimals is given that as an
            // empty optional.
            const std::optional<int> scale =
                list.connection()
                    ? commands::storedScale(*list.connection(), description.table, described->name)
                    : std::nullopt;
            column.decimals = commands::exportDecimals(scale);
        }
        columns << column;
    }

    const commands::Outcome written = forms::WorkProgress::run(
        m_window, QStringLiteral("正在匯出 %1 筆資料…").arg(list.rowCount()), list.rowCount(),
        [&](forms::WorkProgress& progress) {
            // Passes the progress window's answer back to the export, so that Cancel can stop it;
            // the outcome then comes back marked as stopped.
            const auto report = [&progress](qsizetype done) {
                return progress.report(done);
            };
            return format == Format::Csv ? commands::exportCsv(list, columns, path, report)
                                         : commands::exportXlsx(list, columns, path, report);
        });
    // Stopped by Cancel: nothing was written and the old file is as it was; nothing to say.
    if (written.ok)
        forms::showMessage(m_window, commands::exportedMessage(
                                         QStringLiteral("%1 筆資料").arg(list.rowCount()), path));
    else if (!written.stopped)
        forms::showErrorBox(m_window, written.error);
}

void ListActions::copyRows()
{
    if (refusedWhileEditing())
        return;
    const db::RecordList& list = m_target->mainList();
    // Selected rows come first; without a selection the current row is copied. With neither, the
    // method returns and the clipboard keeps what it held.
    QList<qsizetype> rows = m_target->listGrid().selectedListRows();
    if (rows.isEmpty() && list.currentRow() >= 0)
        rows << list.currentRow();
    if (rows.isEmpty())
        return;
    QApplication::clipboard()->setText(commands::tabSeparated(list, rows, captions()));
}

void ListActions::find()
{
    const forms::CommandCaption caption(m_window, QStringLiteral("尋找"));
    if (refusedWhileEditing())
        return;
    bool ok = false;
    // The box opens with the last text searched for. Cancel or an empty text leaves that text as
    // it was, so Find Next still works with it.
    const QString text =
        QInputDialog::getText(m_window, QStringLiteral("尋找"), QStringLiteral("尋找的文字："),
                              QLineEdit::Normal, m_findText, &ok);
    if (!ok || text.isEmpty())
        return;
    m_findText = text;
    // The search starts at the current row itself, so a match there is found first. Without a
    // current row the index is -1 and is raised to 0.
    findFrom(std::max<qsizetype>(m_target->mainList().currentRow(), 0));
}

void ListActions::findNext()
{
    const forms::CommandCaption caption(m_window, QStringLiteral("尋找"));
    if (refusedWhileEditing())
        return;
    // Nothing has been searched for yet, so F3 acts as Find and asks for the text.
    if (m_findText.isEmpty())
        return find();
    // Starts one row further on, or the match just found would be found again. From row 4 it
    // starts at 5, and without a current row, at -1, it starts at 0.
    findFrom(m_target->mainList().currentRow() + 1);
}

// The shared end of Find and Find Next: looks for m_findText from the given row and makes the
// match current. A negative result means no match, and the current row stays as it is.
void ListActions::findFrom(qsizetype row)
{
    db::RecordList& list = m_target->mainList();
    const qsizetype found = commands::findRow(list, m_findText, row);
    if (found < 0) {
        forms::showMessage(m_window, QStringLiteral("找不到「%1」").arg(m_findText));
        return;
    }
    // A move as a click in the grid makes it.
    if (!list.moveTo(found))
        forms::showErrorBox(m_window, list.lastError());
}

void ListActions::refresh()
{
    const forms::CommandCaption caption(m_window, QStringLiteral("重新整理"));
    if (refusedWhileEditing())
        return;
    // The lambda is called at once and limits the wait cursor to the reopening, so the cursor is
    // back to normal before an error box appears.
    const commands::Outcome opened = [this] {
        const forms::OverrideCursor waiting(Qt::WaitCursor);
        return commands::refresh(m_target->mainList());
    }();
    if (!opened.ok)
        forms::showErrorBox(m_window, opened.error);
}

void ListActions::showWholeList()
{
    const forms::CommandCaption caption(m_window, QStringLiteral("顯示全部資料"));
    if (refusedWhileEditing())
        return;
    // As in refresh, the wait cursor ends with the lambda. The target opens the list here, rather
    // than the main list being refreshed as it stands.
    const commands::Outcome opened = [this] {
        const forms::OverrideCursor waiting(Qt::WaitCursor);
        return m_target->openWholeList();
    }();
    if (!opened.ok)
        forms::showErrorBox(m_window, opened.error);
}

void ListActions::printList()
{
    const forms::CommandCaption caption(m_window, QStringLiteral("列印"));
    if (refusedWhileEditing())
        return;
    // The qualifier is needed: without it the name would mean this method and not the function in
    // forms.
    forms::printList(*m_target);
}

void ListActions::exportPdf()
{
    const forms::CommandCaption caption(m_window, QStringLiteral("匯出 PDF"));
    if (refusedWhileEditing())
        return;
    forms::exportListPdf(*m_target);
}
