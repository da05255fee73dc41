#pragma once

#include "controls/DBGrid.h"
#include "controls/DBNavigator.h"
#include "db/RecordList.h"
#include "forms/UKXTRM.h"
#include "forms/UKXTRM02.h"
#include "shell/Startup.h"
#include "tests/support/DialogTitleWatch.h"
#include "tests/support/KxtraRows.h"
#include "tests/support/TestDb.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

namespace testsupport {

/// The two windows of the program on fresh databases, started by the program's own start-up,
/// without its message loop.
class ProgramFixture {
public:
    /// `adjust` changes the program's own connection settings (not the test's direct ones),
    /// for instance to go through a proxy or to shorten a time limit.
    explicit ProgramFixture(Backend backend, const QStringList& companyRows = {},
                            const std::function<void(db::ConnectionParams&)>& adjust = {})
        : dbs(backend)
    {
        if (!dbs.isReady()) {
            error = dbs.error();
            return;
        }
        if (!companyRows.isEmpty() && !execSql(dbs.company(), companyRows, &error))
            return;
        db::ConnectionParams company = dbs.company();
        db::ConnectionParams system = dbs.system();
        if (adjust) {
            adjust(company);
            adjust(system);
        }
        shell::StartedProgram program = shell::startProgram(company, system);
        window = std::move(program.window);
        if (!window) {
            error = program.failure;
            return;
        }
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            error = QStringLiteral("the maintenance window was not shown");
    }

    ~ProgramFixture()
    {
        window.reset();
        titles.fail();
    }

    bool isReady() const { return error.isEmpty(); }
    TFKXTRM* w() const { return window.get(); }
    db::RecordList* list() const { return window->ADOQuery1; }

    /// Clicks a button as the user does (nothing happens when it is disabled).
    static void click(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    void click(controls::DBNavigator::Button which) const
    {
        click(window->DBNavigator1->button(which));
    }
    /// Clicks a row of the grid.
    void clickGridRow(int row) const
    {
        QTableView* grid = window->DBGrid1;
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    bool browseTabVisible() const
    {
        return window->PageControl1->isTabVisible(
            window->PageControl1->indexOf(window->TabSheet2));
    }
    QStringList storedRows(const QString& columns = QStringLiteral("RA001")) const
    {
        return querySql(dbs.company(),
                        QStringLiteral("SELECT %1 FROM KXTRA ORDER BY RA001").arg(columns));
    }

    /// Made first, so it sees every dialog of the program's start-up too.
    DialogTitleWatch titles;
    FreshDatabases dbs;
    std::unique_ptr<TFKXTRM> window;
    QString error;
};

} // namespace testsupport

#define START_PROGRAM(name, backend, rows)                                                        \
    testsupport::ProgramFixture name(backend, rows);                                              \
    QVERIFY2(name.isReady(), qPrintable(name.error))

/// As START_PROGRAM, with the program's own connection settings changed by `adjust`.
#define START_PROGRAM_WITH(name, backend, rows, adjust)                                           \
    testsupport::ProgramFixture name(backend, rows, adjust);                                      \
    QVERIFY2(name.isReady(), qPrintable(name.error))
