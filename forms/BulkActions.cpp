#include "forms/BulkActions.h"

#include "controls/DBGrid.h"
#include "db/RecordList.h"
#include "forms/BulkPreview.h"
#include "forms/FileDialogFolder.h"
#include "forms/ListActions.h"
#include "forms/MessageBoxes.h"
#include "forms/UKXTRM.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>

namespace {

// More than a spreadsheet could have saved as CSV: refused before it is read into memory.
constexpr qint64 largestCsv = qint64(512) * 1024 * 1024;

} // namespace

BulkActions::BulkActions(TFKXTRM* window, ListActions* actions)
    : QObject(actions)
    , m_window(window)
    , m_actions(actions)
{
    // In an editor being typed in, Ctrl+Z and Ctrl+V stay the editor's own: it takes them
    // first, while it is not read-only.
    undoDeleteAction = actions->makeAction(QStringLiteral("復原刪除"), QKeySequence::Undo, window,
                                           Qt::WindowShortcut);
    undoDeleteAction->setEnabled(false);
    connect(undoDeleteAction, &QAction::triggered, this, &BulkActions::undoDelete);
    pasteRowsAction = actions->makeAction(QStringLiteral("貼上資料列"), QKeySequence::Paste,
                                          window->DBGrid1, Qt::WidgetWithChildrenShortcut);
    connect(pasteRowsAction, &QAction::triggered, this, &BulkActions::pasteRows);
    importCsvAction =
        actions->makeAction(QStringLiteral("匯入 CSV…"), QKeySequence(Qt::CTRL | Qt::Key_I),
                            window, Qt::WindowShortcut);
    connect(importCsvAction, &QAction::triggered, this, &BulkActions::importCsv);
    connect(window->ADOQuery1, &db::RecordList::rowDeleted, this, &BulkActions::keepDeleted);
}

void BulkActions::keepDeleted(const db::RowValues& values)
{
    m_deleted = values;
    undoDeleteAction->setEnabled(!m_deleted.empty());
}

void BulkActions::undoDelete()
{
    const forms::CommandCaption caption(m_window, QStringLiteral("復原刪除"));
    if (m_deleted.empty() || m_actions->refusedWhileEditing())
        return;
    db::RecordList& list = *m_window->ADOQuery1;
    if (list.insertRows({m_deleted})) {
        keepDeleted({});
        return;
    }
    if (list.lastFailure() == db::Connection::Failure::DuplicateKey) {
        // The values stay: once that row is gone, the undo can be tried again.
        const int serial = list.fieldIndex(QStringLiteral("RA001"));
        forms::showErrorBox(
            m_window,
            QStringLiteral("另一位使用者已經存入序號 %1 的資料，刪除的資料沒有復原；那筆資料"
                           "刪除後可以再復原。\n%2")
                .arg(serial >= 0 ? m_deleted[std::size_t(serial)].value_or(QString()) : QString(),
                     list.lastError()));
        return;
    }
    forms::showErrorBox(m_window, list.lastError());
}

void BulkActions::pasteRows()
{
    const forms::CommandCaption caption(m_window, QStringLiteral("貼上資料列"));
    if (m_actions->refusedWhileEditing())
        return;
    preview(QStringLiteral("貼上資料列"), QApplication::clipboard()->text(),
            commands::BulkSource::Clipboard);
}

void BulkActions::importCsv()
{
    const forms::CommandCaption caption(m_window, QStringLiteral("匯入 CSV"));
    if (m_actions->refusedWhileEditing())
        return;
    QString path;
    {
        QFileDialog dialog(m_window, QStringLiteral("匯入 CSV"), forms::fileDialogFolder());
        dialog.setObjectName(QStringLiteral("ImportDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(
            {QStringLiteral("CSV 逗號分隔檔 (*.csv)"), QStringLiteral("所有檔案 (*)")});
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        path = dialog.selectedFiles().constFirst();
    }
    forms::rememberFileDialogFolder(path);
    // Read only: the file is never changed.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        forms::showErrorBox(m_window,
                            QStringLiteral("無法開啟檔案 %1：%2").arg(path, file.errorString()));
        return;
    }
    if (file.size() > largestCsv) {
        forms::showErrorBox(m_window,
                            QStringLiteral("檔案 %1 太大（超過 512 MB），沒有匯入").arg(path));
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        forms::showErrorBox(m_window,
                            QStringLiteral("無法讀取檔案 %1：%2").arg(path, file.errorString()));
        return;
    }
    QString text;
    const commands::Outcome decoded = commands::decodeCsv(bytes, &text);
    if (!decoded.ok) {
        forms::showErrorBox(m_window, decoded.error);
        return;
    }
    preview(QStringLiteral("匯入 CSV"), text, commands::BulkSource::Csv);
}

void BulkActions::preview(const QString& title, const QString& text, commands::BulkSource source)
{
    const bool csv = source == commands::BulkSource::Csv;
    QList<QStringList> records;
    QList<int> lines;
    const commands::Outcome split =
        commands::splitRecords(text, csv ? u',' : u'\t', csv, &records, &lines);
    if (!split.ok) {
        forms::showErrorBox(m_window, split.error);
        return;
    }
    db::RecordList& list = *m_window->ADOQuery1;
    if (!list.isOpen()) {
        forms::showErrorBox(m_window, QStringLiteral("資料集尚未開啟"));
        return;
    }
    // A write in doubt is settled first, so the rows are numbered after what it stored.
    if (!list.settleUnsettledWrite()) {
        forms::showErrorBox(m_window, list.lastError());
        return;
    }
    commands::BulkLayout layout = commands::mainListLayout(list);
    QList<commands::BulkRow> rows = commands::readBulkRows(records, lines, layout, source);
    if (rows.isEmpty()) {
        forms::showMessage(m_window, csv ? QStringLiteral("這個檔案沒有可以匯入的資料列")
                                         : QStringLiteral("剪貼簿沒有可以貼上的資料列"));
        return;
    }
    BulkPreview dialog(m_window, title, std::move(rows), std::move(layout));
    if (!dialog.numberRows())
        return;
    if (dialog.exec() == QDialog::Accepted)
        m_window->DBGrid1->setFocus();
}
