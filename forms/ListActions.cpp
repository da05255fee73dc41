#include "forms/ListActions.h"

#include "commands/ListCommands.h"
#include "commands/ListExport.h"
#include "controls/DBGrid.h"
#include "db/RecordList.h"
#include "forms/ListPrint.h"
#include "forms/MessageBoxes.h"
#include "forms/UKXTRM.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMenu>

#include <algorithm>

ListActions::ListActions(TFKXTRM* window)
    : QObject(window)
    , m_window(window)
{
    const auto make = [this](const QString& text, const QKeySequence& key,
                             void (ListActions::*run)(), QWidget* scope,
                             Qt::ShortcutContext context) {
        auto* action = new QAction(text, this);
        action->setShortcut(key);
        action->setShortcutContext(context);
        scope->addAction(action);
        connect(action, &QAction::triggered, this, run);
        return action;
    };
    exportAction = make(QStringLiteral("匯出 CSV…"), QKeySequence(Qt::CTRL | Qt::Key_E),
                        &ListActions::exportList, window, Qt::WindowShortcut);
    // Copy belongs to the grid: the detail page's editors keep their own.
    copyAction = make(QStringLiteral("複製"), QKeySequence::Copy, &ListActions::copyRows,
                      window->DBGrid1, Qt::WidgetWithChildrenShortcut);
    findAction = make(QStringLiteral("尋找…"), QKeySequence::Find, &ListActions::find, window,
                      Qt::WindowShortcut);
    findNextAction = make(QStringLiteral("尋找下一個"), QKeySequence(Qt::Key_F3),
                          &ListActions::findNext, window, Qt::WindowShortcut);
    refreshAction = make(QStringLiteral("重新整理"), QKeySequence(Qt::Key_F5),
                         &ListActions::refresh, window, Qt::WindowShortcut);
    printAction = make(QStringLiteral("列印…"), QKeySequence::Print, &ListActions::printList,
                       window, Qt::WindowShortcut);
    pdfAction = make(QStringLiteral("匯出 PDF…"), QKeySequence(), &ListActions::exportPdf, window,
                     Qt::WindowShortcut);

    window->DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(window->DBGrid1, &QWidget::customContextMenuRequested, this, &ListActions::showMenu);
}

void ListActions::showMenu(const QPoint& position)
{
    QMenu menu(m_window->DBGrid1);
    menu.setObjectName(QStringLiteral("ListMenu"));
    menu.addAction(exportAction);
    menu.addAction(copyAction);
    menu.addSeparator();
    menu.addAction(findAction);
    menu.addAction(findNextAction);
    menu.addSeparator();
    menu.addAction(refreshAction);
    menu.addSeparator();
    menu.addAction(printAction);
    menu.addAction(pdfAction);
    menu.exec(m_window->DBGrid1->viewport()->mapToGlobal(position));
}

QStringList ListActions::captions() const
{
    // The grid's captions, which the list carries as its display labels.
    const db::RecordList& list = *m_window->ADOQuery1;
    QStringList captions;
    for (int column = 0; column < list.columnCount(); ++column)
        captions << list.displayLabel(column);
    return captions;
}

bool ListActions::refusedWhileEditing()
{
    if (!m_window->ADOQuery1->isEditing())
        return false;
    forms::showErrorBox(
        m_window, QStringLiteral("維護視窗正在新增或修改資料，請先存檔或取消，再執行這個命令"));
    return true;
}

void ListActions::exportList()
{
    if (refusedWhileEditing())
        return;
    QFileDialog dialog(m_window, QStringLiteral("匯出"));
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("CSV (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QStringLiteral("KXTRA.csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const db::RecordList& list = *m_window->ADOQuery1;
    const commands::Outcome written =
        commands::exportCsv(list, captions(), dialog.selectedFiles().constFirst());
    if (!written.ok)
        forms::showErrorBox(m_window, written.error);
}

void ListActions::copyRows()
{
    if (refusedWhileEditing())
        return;
    const db::RecordList& list = *m_window->ADOQuery1;
    QList<qsizetype> rows;
    if (const QItemSelectionModel* selection = m_window->DBGrid1->selectionModel()) {
        for (const QModelIndex& index : selection->selectedRows())
            rows << index.row();
    }
    if (rows.isEmpty() && list.currentRow() >= 0)
        rows << list.currentRow();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    QApplication::clipboard()->setText(commands::tabSeparated(list, rows, captions()));
}

void ListActions::find()
{
    if (refusedWhileEditing())
        return;
    bool ok = false;
    const QString text =
        QInputDialog::getText(m_window, QStringLiteral("尋找"), QStringLiteral("尋找的文字："),
                              QLineEdit::Normal, m_findText, &ok);
    if (!ok || text.isEmpty())
        return;
    m_findText = text;
    findFrom(std::max<qsizetype>(m_window->ADOQuery1->currentRow(), 0));
}

void ListActions::findNext()
{
    if (refusedWhileEditing())
        return;
    if (m_findText.isEmpty())
        return find();
    findFrom(m_window->ADOQuery1->currentRow() + 1);
}

void ListActions::findFrom(qsizetype row)
{
    db::RecordList& list = *m_window->ADOQuery1;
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
    if (refusedWhileEditing())
        return;
    const commands::Outcome opened = commands::refresh(*m_window->ADOQuery1);
    if (!opened.ok)
        forms::showErrorBox(m_window, opened.error);
}

void ListActions::printList()
{
    if (refusedWhileEditing())
        return;
    forms::printList(*m_window);
}

void ListActions::exportPdf()
{
    if (refusedWhileEditing())
        return;
    forms::exportListPdf(*m_window);
}
