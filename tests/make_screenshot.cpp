// Renders the maintenance window on a few demo rows into a PNG (docs/screenshot.png), and on
// request the query dialog and the grid's context menu.
#include "tests/support/ProgramFixture.h"

#include "controls/DBLookupComboBox.h"
#include "forms/ListActions.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    shell::initialiseApplication();
    const QString target =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshot.png");
    const QStringList rows = testsupport::insertRows({
        {.serial = "0001",
         .code = "T01",
         .name = "台北快運",
         .price = "12.5",
         .remark = "冷藏車加價"},
        {.serial = "0002",
         .code = "T02",
         .name = "高雄貨運",
         .price = "-3",
         .remark = "長期合約折讓"},
        {.serial = "0003", .code = "K10", .name = "台中物流", .price = "0.25"},
        {.serial = "0004",
         .code = "K11",
         .name = "新竹快遞",
         .price = "100",
         .remark = "偏遠地區"},
        {.serial = "0005",
         .code = "S01",
         .name = "花蓮海運",
         .price = "7",
         .remark = "颱風季附加"},
    });
    testsupport::ProgramFixture program(testsupport::Backend::Sqlite, rows);
    if (!program.isReady()) {
        QTextStream(stderr) << program.error << '\n';
        return 1;
    }
    program.clickGridRow(1);
    QApplication::processEvents();
    if (!program.w()->grab().save(target)) {
        QTextStream(stderr) << "cannot write " << target << '\n';
        return 1;
    }
    // A second file name renders the query dialog with an added condition.
    if (argc > 2) {
        program.w()->SpeedButton3Click();
        FKXTRM02->PageControl1->setCurrentWidget(FKXTRM02->TabSheet2);
        FKXTRM02->DBLookupComboBox1->setCurrentIndex(2);
        FKXTRM02->ComboBox2->setCurrentIndex(6);
        FKXTRM02->Edit2->setText(QStringLiteral("台%"));
        FKXTRM02->SpeedButton3Click();
        QApplication::processEvents();
        if (!FKXTRM02->grab().save(QString::fromLocal8Bit(argv[2])))
            return 1;
    }
    // A third renders the grid's context menu, opened on the second row, over the window.
    if (argc > 3) {
        TFKXTRM* window = program.w();
        program.clickGridRow(1);
        QTableView* grid = window->DBGrid1;
        const QPoint at =
            grid->viewport()->mapTo(window, grid->visualRect(grid->model()->index(1, 2)).center());
        QMenu menu(window);
        window->listActions->fillGridMenu(menu);
        menu.popup(window->mapToGlobal(at));
        QApplication::processEvents();
        QPixmap picture = window->grab();
        QPainter painter(&picture);
        painter.drawPixmap(at, menu.grab());
        painter.end();
        menu.close();
        if (!picture.save(QString::fromLocal8Bit(argv[3])))
            return 1;
    }
    return 0;
}
