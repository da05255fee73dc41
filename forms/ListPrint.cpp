#include "forms/ListPrint.h"

#include "commands/ListExport.h"
#include "commands/PartFile.h"
#include "controls/DBGrid.h"
#include "db/RecordList.h"
#include "db/TableDescription.h"
#include "forms/ListTarget.h"
#include "forms/Look.h"
#include "forms/MessageBoxes.h"
#include "forms/SaveFileDialog.h"
#include "forms/WorkProgress.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>

namespace forms {

namespace {

const QString reportTitle = QStringLiteral("運輸單價差額表");

// The font of the printout: the Ming face the windows' buttons use, which has every
// Traditional Chinese character.
QFont printFont()
{
    QFont font = look::mingFont(12);
    font.setPointSizeF(10);
    return font;
}

// The stages of a long print in one progress dialog: laying out the rows, then the pages.
ListReport::Progress stagesShown(WorkProgress& progress)
{
    return [&progress, shown = std::optional<ListReport::Stage>(), shownTotal = qsizetype(-1)](
               ListReport::Stage stage, qsizetype done, qsizetype total) mutable {
        if (stage != shown || total != shownTotal) {
            shown = stage;
            shownTotal = total;
            progress.restart(stage == ListReport::Stage::LayingOut
                                 ? QStringLiteral("正在排版…")
                                 : QStringLiteral("正在輸出頁面…"),
                             total);
        }
        return progress.report(done);
    };
}

// The preview's zoom and page commands, with their keys, as a bar of buttons.
QToolBar* addPreviewControls(QPrintPreviewWidget& preview, QDialog& dialog)
{
    auto* bar = new QToolBar(&dialog);
    bar->setObjectName(QStringLiteral("PreviewControls"));
    auto* page = new QLabel(bar);
    page->setObjectName(QStringLiteral("PreviewPage"));
    const auto showPage = [page, &preview] {
        page->setText(QStringLiteral("  第 %1 頁／共 %2 頁")
                          .arg(preview.currentPage())
                          .arg(preview.pageCount()));
    };
    // The widget tells only of a new layout and of pages scrolled to in its single-page view;
    // a page it is sent to, or scrolled to in another view, it takes without a word.
    const auto goTo = [&preview, showPage](int to) {
        preview.setCurrentPage(std::clamp(to, 1, std::max(preview.pageCount(), 1)));
        showPage();
    };
    const struct {
        QString text;
        QList<QKeySequence> keys;
        std::function<void()> run;
    } commands[] = {
        {QStringLiteral("放大"),
         {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
         [&preview] {
             preview.zoomIn();
         }},
        {QStringLiteral("縮小"),
         {QKeySequence::ZoomOut},
         [&preview] {
             preview.zoomOut();
         }},
        {QStringLiteral("整頁寬"),
         {QKeySequence(Qt::CTRL | Qt::Key_0)},
         [&preview] {
             preview.fitToWidth();
         }},
        {QStringLiteral("第一頁"),
         {QKeySequence(Qt::Key_Home)},
         [goTo] {
             goTo(1);
         }},
        {QStringLiteral("上一頁"),
         {QKeySequence(Qt::Key_PageUp)},
         [goTo, &preview] {
             goTo(preview.currentPage() - 1);
         }},
        {QStringLiteral("下一頁"),
         {QKeySequence(Qt::Key_PageDown)},
         [goTo, &preview] {
             goTo(preview.currentPage() + 1);
         }},
        {QStringLiteral("最後一頁"),
         {QKeySequence(Qt::Key_End)},
         [goTo, &preview] {
             goTo(preview.pageCount());
         }},
    };
    for (const auto& command : commands) {
        QAction* action = bar->addAction(command.text, &dialog, command.run);
        action->setShortcuts(command.keys);
        action->setToolTip(QStringLiteral("%1 (%2)").arg(
            command.text, command.keys.constFirst().toString(QKeySequence::NativeText)));
    }
    bar->addWidget(page);
    QObject::connect(&preview, &QPrintPreviewWidget::previewChanged, page, showPage);
    // Scrolling with the wheel or the bars: the widget's own handler of the bars, connected
    // first, has made the page in view current by the time this runs.
    if (auto* view = preview.findChild<QAbstractScrollArea*>()) {
        for (const QScrollBar* scrollBar :
             {view->verticalScrollBar(), view->horizontalScrollBar()})
            QObject::connect(scrollBar, &QScrollBar::valueChanged, page, showPage);
    }
    return bar;
}

// Sizes `dialog` to `wanted`, or less where the available room of the screen its parent is on
// is smaller (a laptop's 1366 x 768 under a task bar), and centres it there, frame and all.
void fitToScreen(QDialog& dialog, const QWidget* parent, QSize wanted)
{
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen->availableGeometry();
    // The window manager's frame, as the parent's window has it.
    const QWidget* window = parent ? parent->window() : nullptr;
    const QSize frame = window && window->isVisible()
                            ? window->frameGeometry().size() - window->size()
                            : QSize(0, 0);
    const QSize size = wanted.boundedTo(room.size() - frame);
    dialog.resize(size);
    dialog.move(room.left() + (room.width() - size.width() - frame.width()) / 2,
                room.top() + (room.height() - size.height() - frame.height()) / 2);
}

// The preview of the first pages, with the buttons to print or not.
bool confirmedByPreview(QWidget* parent, QPrinter& printer, const ListReport& report)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("PrintPreview"));
    dialog.setWindowTitle(QStringLiteral("預覽列印"));
    auto* layout = new QVBoxLayout(&dialog);
    const int shown = std::min(report.pageCount(), previewPageLimit);
    if (shown < report.pageCount()) {
        auto* note = new QLabel(QStringLiteral("預覽只顯示前 %1 頁；列印時印出全部 %2 頁。")
                                    .arg(shown)
                                    .arg(report.pageCount()),
                                &dialog);
        note->setObjectName(QStringLiteral("PreviewNote"));
        layout->addWidget(note);
    }
    auto* preview = new QPrintPreviewWidget(&printer, &dialog);
    preview->setObjectName(QStringLiteral("PreviewPages"));
    QObject::connect(preview, &QPrintPreviewWidget::paintRequested, &dialog,
                     [&report, shown](QPrinter* device) {
                         QPainter painter(device);
                         report.paint(painter, *device, 0, shown - 1);
                     });
    layout->addWidget(addPreviewControls(*preview, dialog));
    layout->addWidget(preview, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("列印"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("PrintButton"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    fitToScreen(dialog, parent, QSize(720, 900));
    preview->fitToWidth();
    return dialog.exec() == QDialog::Accepted;
}

// The document's title and creator, as a PDF reader shows them.
void describeDocument(QPdfWriter& writer)
{
    writer.setTitle(reportTitle);
    writer.setCreator(QStringLiteral("Kxtrm"));
}

// Prints pages `from` to `to` of `report`, laid out for `printer`, to the PDF file the print
// dialog named, as an export writes its file: under a part name next to it, put in place only
// when every page was written, so a failure or a stop leaves the old file as it was. QPrinter
// would write the file itself, truncating it first and missing any failed write after the
// last new page.
commands::Outcome printToFile(const ListReport& report, const QPrinter& printer, int from, int to,
                              WorkProgress& progress)
{
    const auto cannotStart = [] {
        return commands::Outcome::failed(QStringLiteral("無法開始列印"));
    };
    commands::PartFile part(printer.outputFileName());
    if (part.failed())
        return commands::Outcome::failed(
            commands::cannotWrite(printer.outputFileName(), part.errorString()));
    // The printer's page and resolution, so the pages laid out for it fit the file alike.
    QPdfWriter writer(&part);
    describeDocument(writer);
    writer.setResolution(printer.resolution());
    writer.setPageLayout(printer.pageLayout());
    QPainter painter;
    if (!painter.begin(&writer))
        return cannotStart();
    const ListReport::Progress shown = stagesShown(progress);
    const bool painted = report.paint(
        painter, writer, from, to, [&](ListReport::Stage stage, qsizetype done, qsizetype total) {
            // A file that can take no more stops the work at once.
            return shown(stage, done, total) && !part.failed();
        });
    painter.end();
    if (progress.wasCancelled())
        return commands::Outcome::stoppedByUser(); // nothing put in place: the part file goes
    // QPdfWriter ignores its device's errors, and its painter ends well whatever they were:
    // the part file kept the first one.
    return painted && part.putInPlace()
               ? commands::Outcome::done()
               : commands::Outcome::failed(QStringLiteral("無法完成列印，印表機沒有接受全部頁面"));
}

} // namespace

ListReport windowReport(const ListTarget& target)
{
    const db::RecordList& list = target.mainList();
    const db::TableDescription& description = target.tableDescription();
    QList<ListReport::Column> columns;
    for (const controls::DBGrid::Column& shown : target.listGrid().columns()) {
        const int index = list.fieldIndex(shown.field);
        if (index < 0)
            continue;
        // The remark takes the room left over, half the width.
        const qreal share = shown.width > 0 ? shown.width : 260;
        const db::ColumnDescription* described = description.find(shown.field);
        columns.push_back(
            {index, shown.title, described && described->kind == db::ColumnKind::Decimal, share});
    }
    return ListReport(list, columns,
                      {reportTitle, target.shownCondition(), QDateTime::currentDateTime()},
                      printFont());
}

commands::Outcome writePdf(ListReport& report, const QString& path,
                           const ListReport::Progress& progress, bool* stopped)
{
    if (stopped)
        *stopped = false;
    // Written under a part name next to the file, put in its place when whole; the part file
    // goes when anything fails or the work is stopped.
    commands::PartFile part(path);
    const auto failed = [&] {
        return commands::Outcome::failed(commands::cannotWrite(
            path, part.failed() ? part.errorString() : QStringLiteral("無法產生 PDF 頁面")));
    };
    if (part.failed())
        return failed();
    // QPdfWriter ignores its device's errors: the part file keeps the first one.
    QPdfWriter writer(&part);
    describeDocument(writer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    // Told apart from a failure: stopping leaves no file and needs no message.
    bool userStopped = false;
    const ListReport::Progress watched = [&](ListReport::Stage stage, qsizetype done,
                                             qsizetype total) {
        userStopped = progress && !progress(stage, done, total);
        // A file that can take no more stops the work at once.
        return !userStopped && !part.failed();
    };
    if (!report.paginate(writer, watched)) {
        if (stopped)
            *stopped = true;
        return commands::Outcome::done(); // nothing put in place: the part file goes
    }
    QPainter painter;
    if (!painter.begin(&writer))
        return failed();
    const bool painted = report.paint(painter, writer, 0, report.pageCount() - 1, watched);
    const bool ended = painter.end();
    if (userStopped) {
        if (stopped)
            *stopped = true;
        return commands::Outcome::done();
    }
    // A failed write shows only here: the painter ends well whatever the device answered.
    if (!painted || !ended || !part.putInPlace())
        return failed();
    return commands::Outcome::done();
}

QString noPrinterMessage()
{
    return QStringLiteral("這台電腦沒有安裝印表機，無法列印；可以改用「匯出 PDF…」");
}

void printList(ListTarget& target)
{
    QWidget* const window = target.listWindow();
#ifdef Q_OS_WIN
    // Windows' own print dialog opens only for an installed printer; without one nothing at
    // all would happen.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        showMessage(window, noPrinterMessage());
        return;
    }
#endif
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(reportTitle);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    QPrintDialog chooser(&printer, window);
    chooser.setObjectName(QStringLiteral("PrintDialog"));
    chooser.setWindowTitle(QStringLiteral("列印"));
    if (chooser.exec() != QDialog::Accepted)
        return;

    ListReport report = windowReport(target);
    const bool laidOut = WorkProgress::run(window, QString(), 1, [&](WorkProgress& progress) {
        return report.paginate(printer, stagesShown(progress));
    });
    if (!laidOut || !confirmedByPreview(window, printer, report))
        return;

    int from = 0;
    int to = report.pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::min(printer.fromPage(), report.pageCount()) - 1;
        to = std::clamp(printer.toPage() - 1, from, to);
    }
    // The print dialog's Print to File (PDF).
    const bool toFile =
        printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
    QPainter painter;
    if (!toFile && !painter.begin(&printer)) {
        showErrorBox(window, QStringLiteral("無法開始列印"));
        return;
    }
    const commands::Outcome printed =
        WorkProgress::run(window, QString(), 1, [&](WorkProgress& progress) {
            if (toFile)
                return printToFile(report, printer, from, to, progress);
            const bool painted = report.paint(painter, printer, from, to, stagesShown(progress));
            if (progress.wasCancelled()) {
                printer.abort();
                return commands::Outcome::stoppedByUser();
            }
            return painted && painter.end() ? commands::Outcome::done()
                                            : commands::Outcome::failed(QStringLiteral(
                                                  "無法完成列印，印表機沒有接受全部頁面"));
        });
    if (!printed.ok && !printed.stopped)
        showErrorBox(window, printed.error);
    else if (printed.ok && toFile)
        showMessage(window, QStringLiteral("已列印 %1 頁到檔案：\n%2")
                                .arg(to - from + 1)
                                .arg(QDir::toNativeSeparators(printer.outputFileName())));
}

void exportListPdf(ListTarget& target)
{
    QWidget* const window = target.listWindow();
    const std::optional<SaveChoice> chosen =
        askSaveFile(window, QStringLiteral("匯出 PDF"), QStringLiteral("PdfDialog"),
                    {{QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf")}}, 0,
                    target.tableDescription().table);
    if (!chosen)
        return;

    ListReport report = windowReport(target);
    bool stopped = false;
    const commands::Outcome written =
        WorkProgress::run(window, QString(), 1, [&](WorkProgress& progress) {
            return writePdf(report, chosen->path, stagesShown(progress), &stopped);
        });
    if (!written.ok)
        showErrorBox(window, written.error);
    else if (!stopped)
        showMessage(window, commands::exportedMessage(
                                QStringLiteral("%1 頁").arg(report.pageCount()), chosen->path));
}

} // namespace forms
