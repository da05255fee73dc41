#include "forms/BulkActions.h"

#include "controls/DBGrid.h"
#include "db/RecordList.h"
#include "db/TableDescription.h"
#include "forms/BulkPreview.h"
#include "forms/FileDialogFolder.h"
#include "forms/ListActions.h"
#include "forms/ListTarget.h"
#include "forms/MessageBoxes.h"
#include "forms/WorkProgress.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// More than a spreadsheet could have saved as CSV: refused before it is read into memory.
constexpr qint64 largestCsv = qint64(512) * 1024 * 1024;
// A file is read a megabyte at a time.
constexpr qint64 readPiece = qint64(1) << 20;

} // namespace

BulkActions::BulkActions(ListTarget* target, ListActions* actions)
    : QObject(actions)
    , m_target(target)
    , m_window(target->listWindow())
    , m_actions(actions)
{
    QWidget* const window = m_window;
    // In an editor being typed in, Ctrl+Z and Ctrl+V stay the editor's own: it takes them
    // first, while it is not read-only.
    undoDeleteAction = actions->makeAction(QStringLiteral("復原刪除"), QKeySequence::Undo, window,
                                           Qt::WindowShortcut);
    undoDeleteAction->setEnabled(false);
    connect(undoDeleteAction, &QAction::triggered, this, &BulkActions::undoDelete);
    pasteRowsAction = actions->makeAction(QStringLiteral("貼上資料列"), QKeySequence::Paste,
                                          &target->listGrid(), Qt::WidgetWithChildrenShortcut);
    connect(pasteRowsAction, &QAction::triggered, this, &BulkActions::pasteRows);
    importCsvAction =
        actions->makeAction(QStringLiteral("匯入 CSV…"), QKeySequence(Qt::CTRL | Qt::Key_I),
                            window, Qt::WindowShortcut);
    connect(importCsvAction, &QAction::triggered, this, &BulkActions::importCsv);
    connect(&target->mainList(), &db::RecordList::rowDeleted, this, &BulkActions::keepDeleted);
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
    db::RecordList& list = m_target->mainList();
    if (list.insertRows({m_deleted})) {
        keepDeleted({});
        return;
    }
    if (list.lastFailure() == db::Connection::Failure::DuplicateKey) {
        // The values stay: once that row is gone, the undo can be tried again.
        const db::ColumnDescription& key = m_target->tableDescription().key();
        const int serial = list.fieldIndex(key.name);
        forms::showErrorBox(
            m_window,
            QStringLiteral("另一位使用者已經存入%1 %2 的資料，刪除的資料沒有復原；那筆資料"
                           "刪除後可以再復原。\n%3")
                .arg(key.caption,
                     serial >= 0 ? m_deleted[std::size_t(serial)].value_or(QString()) : QString(),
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
    std::optional<commands::BulkLayout> layout = readyLayout();
    if (!layout)
        return;
    const QByteArray text = QApplication::clipboard()->text().toUtf8();
    commands::BulkRows rows;
    const commands::Outcome read = forms::WorkProgress::run(
        m_window, QStringLiteral("正在讀取資料列…"), 2 * text.size(),
        [&](forms::WorkProgress& progress) {
            return commands::readBulkRows(
                text, u'\t', false, *layout, commands::BulkSource::Clipboard, &rows,
                [&progress](qsizetype done, qsizetype) { return progress.report(done); });
        });
    preview(QStringLiteral("貼上資料列"), read, std::move(rows), std::move(*layout),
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
    const qint64 size = file.size();
    if (size > largestCsv) {
        forms::showErrorBox(m_window,
                            QStringLiteral("檔案 %1 太大（超過 512 MB），沒有匯入").arg(path));
        return;
    }
    std::optional<commands::BulkLayout> layout = readyLayout();
    if (!layout)
        return;
    // The file is read, its text made UTF-8 and its rows read a piece at a time, the window
    // painted and the work cancellable throughout; only the UTF-8 text and the rows, kept
    // compactly, are held at once.
    commands::BulkRows rows;
    const commands::Outcome read = forms::WorkProgress::run(
        m_window, QStringLiteral("正在讀取檔案 %1…").arg(QFileInfo(path).fileName()), size,
        [&](forms::WorkProgress& progress) {
            QByteArray bytes;
            bytes.reserve(qsizetype(size));
            while (!file.atEnd()) {
                const QByteArray piece = file.read(readPiece);
                if (piece.isEmpty())
                    break;
                bytes += piece;
                if (!progress.report(bytes.size()))
                    return commands::Outcome::stoppedByUser();
            }
            if (file.error() != QFileDevice::NoError)
                return commands::Outcome::failed(
                    QStringLiteral("無法讀取檔案 %1：%2").arg(path, file.errorString()));
            const auto report = [&progress](qsizetype done, qsizetype) {
                return progress.report(done);
            };
            progress.restart(QStringLiteral("正在檢查檔案的編碼…"), bytes.size());
            const commands::Outcome decoded = commands::toUtf8(bytes, report);
            if (!decoded.ok)
                return decoded;
            progress.restart(QStringLiteral("正在讀取資料列…"), 2 * bytes.size());
            return commands::readBulkRows(bytes, u',', true, *layout, commands::BulkSource::Csv,
                                          &rows, report);
        });
    file.close();
    preview(QStringLiteral("匯入 CSV"), read, std::move(rows), std::move(*layout),
            commands::BulkSource::Csv);
}

std::optional<commands::BulkLayout> BulkActions::readyLayout()
{
    db::RecordList& list = m_target->mainList();
    if (!list.isOpen()) {
        forms::showErrorBox(m_window, QStringLiteral("資料集尚未開啟"));
        return std::nullopt;
    }
    // A write in doubt is settled first, so the rows are numbered after what it stored.
    if (!list.settleUnsettledWrite()) {
        forms::showErrorBox(m_window, list.lastError());
        return std::nullopt;
    }
    return commands::mainListLayout(list);
}

void BulkActions::preview(const QString& title, const commands::Outcome& read,
                          commands::BulkRows rows, commands::BulkLayout layout,
                          commands::BulkSource source)
{
    if (read.stopped)
        return;
    if (!read.ok) {
        forms::showErrorBox(m_window, read.error);
        return;
    }
    if (rows.isEmpty()) {
        forms::showMessage(m_window, source == commands::BulkSource::Csv
                                         ? QStringLiteral("這個檔案沒有可以匯入的資料列")
                                         : QStringLiteral("剪貼簿沒有可以貼上的資料列"));
        return;
    }
    const qsizetype count = rows.size();
    BulkPreview dialog(m_target, title, std::move(rows), std::move(layout));
    if (!dialog.numberRows())
        return;
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_target->listGrid().setFocus();
    forms::showMessage(m_window, QStringLiteral("已存入 %1 筆資料。").arg(count));
}
