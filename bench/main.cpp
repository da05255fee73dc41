// kxtrm-bench: the program's data layer and grid against the databases' own C interfaces.
#include "bench/ListReference.h"
#include "bench/OdbcReference.h"
#include "bench/PostgresReference.h"
#include "bench/ProgramSide.h"
#include "bench/RowGenerator.h"
#include "bench/SqliteReference.h"

#include "commands/BulkRows.h"
#include "commands/ListCommands.h"
#include "commands/SerialNumbering.h"
#include "commands/ListExport.h"
#include "db/OdbcConnectionString.h"
#include "db/Schema.h"
#include "db/SerialOrder.h"
#include "db/SerialSort.h"

#ifdef KXTRM_BENCH_PAINT
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#endif

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Whatever work computes has to leave through its captures. Objects local to it are destroyed
// before the clock is read again, so their release counts as part of the time.
double millisecondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One measurement of each side, the first going in turns, so neither gains from caches the
// other warmed nor alone bears a burst of load from elsewhere on the machine.
// `between`, when given, runs untimed after each side's work.
void measurePair(int run, std::vector<double>& ours, std::vector<double>& ref,
                 const std::function<void()>& oursWork, const std::function<void()>& refWork,
                 const std::function<void()>& between = {})
{
    // Called after both works in either order, so each side starts from the state `between`
    // restores.
    const auto after = [&] {
        if (between)
            between();
    };
    // Odd runs start with the reference, even runs with the program: of 5 runs the program goes
    // first in 0, 2 and 4.
    if (run % 2) {
        ref.push_back(millisecondsOf(refWork));
        after();
        ours.push_back(millisecondsOf(oursWork));
        after();
    } else {
        ours.push_back(millisecondsOf(oursWork));
        after();
        ref.push_back(millisecondsOf(refWork));
        after();
    }
}

// Takes a copy, so the caller's list keeps its run order. An even count gives the mean of the
// middle two: 1, 2, 4, 9 gives 3. The list must hold at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// std::exit does not unwind the stack, so clean-up at the end of the callers is skipped. The
// server functions therefore drop a leftover database of the same name before they create theirs.
[[noreturn]] void die(const QString& message)
{
    std::fprintf(stderr, "kxtrm-bench: %s\n", qPrintable(message));
    std::exit(1);
}

// A failure ends the whole program, so code after a check can rely on what it tested. Both texts
// are built on success too; inside timed work they are part of the time.
void check(bool ok, const QString& what, const QString& error)
{
    if (!ok)
        die(what + QStringLiteral(": ") + error);
}

// Goes to standard error, so standard output holds only the result lines and can be parsed.
void progress(const QString& text)
{
    std::fprintf(stderr, "# %s\n", qPrintable(text));
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The cases asked for with --cases; none: every case.
QStringList selectedCases;

// Names are compared whole and case-sensitively; a name no case carries selects nothing.
bool wanted(const char* name)
{
    return selectedCases.isEmpty() || selectedCases.contains(QLatin1String(name));
}

// 1000 rows give 21 runs, 1001 give 7 and 100001 give 5. The counts are odd, so the median is one
// of the measured times and not a mean of two.
int runsFor(long long rows)
{
    // Small cases take a fraction of a millisecond: more runs keep their medians steady.
    return rows <= 1000 ? 21 : rows <= 100000 ? 7 : 5;
}

// What one CaseRunner needs to know about a database. Copying it copies the pointer to the
// reference, not the reference, so whoever fills it keeps that object alive until the runner is
// done.
struct Target {
    // Printed in the result lines, used as the key of the paint baseline, and compared with
    // "sqlite" to decide whether the list commands are measured.
    QString backend;
    db::ConnectionParams params;
    bench::Reference* reference = nullptr;
    long long rows = 0;
    /// The reference's log-in: a connection of its own opened and closed again, false with
    /// the reason on failure. Only for a server.
    std::function<bool(std::string& error)> referenceLogin;
};

/// Runs every case on one database, printing one line per case.
class CaseRunner {
public:
    // The target is copied, but the paint map stays the caller's: it carries the baseline from one
    // runner to the next and must outlive them all.
    CaseRunner(const Target& target, int runs, std::map<QString, double>& paintAtSmallest)
        : m_target(target)
        , m_runs(runs)
        , m_paintAtSmallest(paintAtSmallest)
        , m_ours(target.params)
    {
    }

    // The order matters: opening fills the list that the later cases read, and saved rows are
    // deleted again before the bulk cases, which expect the table to hold just its generated
    // serials.
    void run()
    {
        // Stays open for the whole run; the log-in case below opens further connections of its
        // own.
        check(m_ours.connect(), QStringLiteral("connect"), m_ours.lastError());
        if (m_target.referenceLogin && wanted("connect"))
            measureLogin();
        // Every other case works on the list opened here.
        measureOpen();
        // Not bound to a chosen case: memory, paint, the list commands and the filters rely on the
        // list and on the row count checked in the open case.
        if (wanted("memory"))
            printMemory();
        if (wanted("paint"))
            measurePaint();
        // The list's commands work on the rows in memory, the same whatever the database.
        if (m_target.backend == QStringLiteral("sqlite"))
            measureListCommands();
        measureFilters();
        // Delete removes the rows that Save added.
        if (wanted("save") || wanted("delete"))
            measureSaveAndDelete();
        // As many rows as the table holds, up to 100,000: a spreadsheet's worth.
        if (m_target.rows <= 100000) {
            if (wanted("paste"))
                measureBulk("paste", commands::BulkSource::Clipboard);
            if (wanted("import"))
                measureBulk("import", commands::BulkSource::Csv);
        }
    }

private:
    // The ratio is the program's time over the reference's, so above 1 the program is slower:
    // 3.000 against 2.000 prints 1.50.
    void print(const char* name, double ours, double ref)
    {
        std::printf("case=%s backend=%s rows=%lld ours_ms=%.3f ref_ms=%.3f ratio=%.2f\n", name,
                    qPrintable(m_target.backend), m_target.rows, ours, ref, ours / ref);
        // Each line reaches a pipe or log file as soon as its case is done, since standard output
        // is otherwise buffered there.
        std::fflush(stdout);
    }

    // A connection opened and closed again, as kxtrm-settings test does for each of its two:
    // the program's whole opening (the driver looked up, the log-in, what it asks the server
    // after) against the reference's log-in alone.
    void measureLogin()
    {
        // The program's connection is a local of the timed work, so its closing falls inside the
        // measurement, like the closing on the reference's side.
        std::vector<double> ours, ref;
        for (int i = 0; i < m_runs; ++i) {
            measurePair(
                i, ours, ref,
                [&] {
                    db::Connection connection(QStringLiteral("bench-login"));
                    check(connection.open(m_target.params), QStringLiteral("connect"),
                          connection.lastError());
                },
                [&] {
                    std::string error;
                    check(m_target.referenceLogin(error), QStringLiteral("ref connect"),
                          QString::fromStdString(error));
                });
        }
        print("connect", median(ours), median(ref));
    }

    void measureOpen()
    {
        // The reference reads with the statement the program's dialect gives for its main list, so
        // both sides ask the database for the same thing.
        const db::Dialect dialect(m_target.params.provider);
        const std::string statement = utf8(dialect.mainList());
        std::vector<double> ours, ref;
        bench::CellTable cells;
        for (int i = 0; i < m_runs; ++i) {
            // Both sides read into fresh memory, as a newly opened list must.
            m_ours.mainList().close();
            // Replacing the table here frees the last run's cells outside the measured time; the
            // last run's cells stay for the count check below.
            cells = bench::CellTable();
            measurePair(
                i, ours, ref,
                [&] { check(m_ours.openMain(), QStringLiteral("open"), m_ours.lastError()); },
                [&] {
                    check(m_target.reference->read(statement, {}, cells),
                          QStringLiteral("ref open"),
                          QString::fromStdString(m_target.reference->lastError()));
                });
        }
        // Times of reads that returned different numbers of rows could not be compared, so the
        // program stops before it prints any.
        if (m_ours.mainList().rowCount() != cells.rowCount())
            die(QStringLiteral("the two sides read different row counts"));
        print("open", median(ours), median(ref));
        // Measured from within the open case because it needs the reference's median read time as
        // its yardstick.
        if (wanted("open-order"))
            measureOrderCost(median(ref));
    }

    // What the serials' order costs: the main list's rows as the database gives them, in the
    // order of the serials' texts, put in the serials' order in memory (part of the open case),
    // against the C interface's read of the same rows.
    void measureOrderCost(double read)
    {
        // Holds the rows in the database's order and is never sorted itself; each run works on a
        // copy of it.
        db::RowStore asRead;
        QStringList columns;
        db::Connection* connection = m_ours.mainList().connection();
        // Read once and untimed, with the list's own statement and connection, so only the sorting
        // is left to measure.
        check(connection->select(m_ours.mainList().statement(), {}, asRead, columns),
              QStringLiteral("read"), connection->lastError());
        std::vector<double> sorts;
        for (int i = 0; i < m_runs; ++i) {
            // Sorting works in place, so without a fresh copy every run after the first would get
            // rows already in order. The copy is made before the clock starts.
            db::RowStore rows = asRead;
            sorts.push_back(millisecondsOf([&] { db::sortBySerial(rows, 0); }));
            // One comparison is enough, as each run sorts the same input. The last serial shows
            // whether the order agrees with the list's: sorted as texts, 9999 would come after
            // 10000.
            if (i == 0 && rows.rowCount() > 0 &&
                rows.text(rows.rowCount() - 1, 0) !=
                    m_ours.mainList().text(rows.rowCount() - 1, 0))
                die(QStringLiteral("the sorted rows end apart from the list's"));
        }
        // The second figure is a whole read and not another sort, so the ratio is the sort's share
        // of it: 0.10 means a tenth of the read time.
        print("open-order", median(sorts), read);
    }

    // Compares the bytes the row store reports as held with the bare UTF-8 bytes of its cells.
    // Nothing is timed, so the line has its own format without the case= fields.
    void printMemory()
    {
        const db::RowStore& rows = m_ours.mainList().rows();
        std::size_t raw = 0;
        for (qsizetype r = 0; r < rows.rowCount(); ++r) {
            for (int c = 0; c < rows.columnCount(); ++c)
                raw += rows.utf8(r, c).size();
        }
        // Divides by the row count, which is at least 1 because sizes below 1 are refused on the
        // command line. With 90 bytes held and 60 of text per row the ratio is 1.50.
        const double perRow = double(rows.bytesHeld()) / double(rows.rowCount());
        const double rawPerRow = double(raw) / double(rows.rowCount());
        std::printf("memory backend=%s rows=%lld bytes_per_row=%.1f raw_bytes_per_row=%.1f "
                    "ratio=%.2f\n",
                    qPrintable(m_target.backend), m_target.rows, perRow, rawPerRow,
                    perRow / rawPerRow);
        std::fflush(stdout);
    }

    void measurePaint()
    {
#ifdef KXTRM_BENCH_PAINT
        std::vector<double> times;
        // A frame takes a few milliseconds at any size: as many runs as the small cases get
        // keep its median steady on a busy machine.
        for (int i = 0; i < std::max(m_runs, runsFor(1000)); ++i) {
            // Lives outside the timed work so that the picture can still be checked after the grid
            // that painted it is gone.
            QPixmap frame;
            // Times the whole life of a grid: built, bound to the list, shown, painted and
            // destroyed. The source is declared before the grid, so it outlives the grid that
            // points to it.
            times.push_back(millisecondsOf([&] {
                controls::DataSource source;
                controls::DBGrid grid;
                source.setRecordList(&m_ours.mainList());
                grid.setDataSource(&source);
                grid.resize(640, 400);
                grid.show();
                frame = grid.grab();
            }));
            if (frame.isNull())
                die(QStringLiteral("the grid painted nothing"));
        }
        const double ours = median(times);
        // Sizes come in ascending order, so the first runner of a backend sets the baseline and
        // prints a ratio of 1.00. Larger sizes are then held against it.
        if (!m_paintAtSmallest.count(m_target.backend))
            m_paintAtSmallest[m_target.backend] = ours;
        // There is no C interface to paint with, so ref_ms is the program's own time at the
        // smallest size. A ratio near 1 means painting does not grow with the rows.
        print("paint", ours, m_paintAtSmallest[m_target.backend]);
#endif
    }

    void measureListCommands()
    {
        // Both sides work on the same rows in memory: the program through the list, the reference
        // on the row store beneath it.
        db::RecordList& list = m_ours.mainList();
        const db::RowStore& rows = list.rows();
        // Takes the exported files with it when this function returns.
        QTemporaryDir folder;
        check(folder.isValid(), QStringLiteral("temporary folder"), folder.errorString());
        const QString ourPath = folder.filePath(QStringLiteral("ours"));
        const std::string refPath = utf8(folder.filePath(QStringLiteral("ref")));
        // What the window does: the grid's columns and, for a workbook, the price's decimals
        // from the catalog or the values; then the file.
        const auto exportColumns = [&](bool workbook) {
            // Built anew in every run, so the look-up of the price's decimals counts towards the
            // program's time.
            QList<commands::ExportColumn> columns;
            const QStringList captions{QStringLiteral("序號"), QStringLiteral("運輸代號"),
                                       QStringLiteral("運輸名稱"), QStringLiteral("單價差額"),
                                       QStringLiteral("備註")};
            for (int c = 0; c < captions.size(); ++c)
                columns.append({c, captions[c], std::nullopt});
            // Index 3 is the price, RA004. The other columns keep their decimals unset, and so
            // does the price in a CSV export.
            if (workbook)
                columns[3].decimals = commands::exportDecimals(commands::storedScale(
                    m_ours.connection(), QStringLiteral("KXTRA"), QStringLiteral("RA004")));
            return columns;
        };
        // One loop serves both formats because the two functions of each side share a signature;
        // decltype takes it from the workbook version, so a CSV function with other parameters
        // would not compile here.
        const struct {
            const char* name;
            decltype(&commands::exportXlsx) ours;
            decltype(&bench::listreference::writeXlsx) ref;
            const char* suffix;
            bool workbook;
        } exports[] = {
            {"export-xlsx", commands::exportXlsx, bench::listreference::writeXlsx, ".xlsx", true},
            {"export-csv", commands::exportCsv, bench::listreference::writeCsv, ".csv", false},
        };
        // The path without a suffix is shared, so each format writes its own file and every run
        // after the first overwrites it.
        for (const auto& e : exports) {
            if (!wanted(e.name))
                continue;
            std::vector<double> ours, ref;
            for (int i = 0; i < m_runs; ++i) {
                measurePair(
                    i, ours, ref,
                    [&] {
                        // The written file is not compared with the reference's; only success is
                        // checked, so the lines tell about speed and not about equal content.
                        const commands::Outcome written =
                            e.ours(list, exportColumns(e.workbook),
                                   ourPath + QLatin1String(e.suffix), {});
                        check(written.ok, QString::fromLatin1(e.name), written.error);
                    },
                    [&] {
                        check(e.ref(rows, refPath + e.suffix), QStringLiteral("ref export"),
                              QStringLiteral("not written"));
                    });
            }
            print(e.name, median(ours), median(ref));
        }

        if (wanted("find"))
            measureFind();
        if (wanted("refresh"))
            measureRefresh();
    }

    void measureFind()
    {
        db::RecordList& list = m_ours.mainList();
        const db::RowStore& rows = list.rows();
        // From the first row to the last: the last row's serial is in no other row.
        const std::string needle(rows.utf8(rows.rowCount() - 1, 0));
        // Converted once up front: the program's search takes a QString and the reference's the
        // UTF-8 text, and neither conversion belongs to the search.
        const QString text = QString::fromStdString(needle);
        std::vector<double> ours, ref;
        // Both start at -1, which is no row, so a search that set nothing could not pass for a hit
        // in row 0.
        qsizetype found = -1;
        long long refFound = -1;
        for (int i = 0; i < m_runs; ++i) {
            measurePair(
                i, ours, ref, [&] { found = commands::findRow(list, text, 0); },
                [&] { refFound = bench::listreference::findRow(rows, needle); });
        }
        // Agreeing is not enough: the hit must be the last row, or the search stopped early and
        // was timed over fewer rows than the line claims.
        if (found != refFound || found != rows.rowCount() - 1)
            die(QStringLiteral("find found rows %1 and %2").arg(found).arg(refFound));
        print("find", median(ours), median(ref));
    }

    void measureRefresh()
    {
        db::RecordList& list = m_ours.mainList();
        const db::RowStore& rows = list.rows();
        // Refresh opens the list again, as the open case does.
        const db::Dialect dialect(m_target.params.provider);
        // The reference has no refresh of its own, so it is measured on a complete read with the
        // main list's statement.
        const std::string statement = utf8(dialect.mainList());
        std::vector<double> ours, ref;
        // Puts the current row in the middle before the first run, so the refresh does not start
        // from the top: row 500 of 1000, counted from 0.
        check(list.moveTo(rows.rowCount() / 2), QStringLiteral("move"), list.lastError());
        for (int i = 0; i < m_runs; ++i) {
            // New for each run but declared outside the work, so the reference fills fresh memory
            // and the release of its cells is not timed.
            bench::CellTable cells;
            measurePair(
                i, ours, ref,
                [&] {
                    const commands::Outcome opened = commands::refresh(list);
                    check(opened.ok, QStringLiteral("refresh"), opened.error);
                },
                [&] {
                    check(m_target.reference->read(statement, {}, cells),
                          QStringLiteral("ref open"),
                          QString::fromStdString(m_target.reference->lastError()));
                });
        }
        print("refresh", median(ours), median(ref));
    }

    void measureFilters()
    {
        const db::Dialect dialect(m_target.params.provider);
        bench::RowGenerator generator;
        // A new generator with the default seed repeats the first row that the loaders here
        // stored, so its code is sure to be in the table. next() always sets the code, which makes
        // the dereference valid.
        const QString code = QString::fromStdString(*generator.next()[1]);
        // Each entry is a case name, a column, an operator and a value. For the serials 1000 rows
        // give >= 991, which is 991 to 1000; with 5 rows the lower bound of 1 applies and all five
        // match.
        const struct {
            const char* name;
            QString column;
            QString op;
            QString value;
        } filters[] = {
            {"filter-eq", QStringLiteral("RA002"), QStringLiteral("="), code},
            {"filter-like", QStringLiteral("RA003"), QStringLiteral("LIKE"),
             QStringLiteral("高雄%")},
            // The last ten serials, compared in the serials' order.
            {"filter-serial", QStringLiteral("RA001"), QStringLiteral(">="),
             QString::number(std::max(m_target.rows - 9, 1LL))},
        };
        // Program and reference get the same column, operator and value; the reference's statement
        // and parameter are worked out once, before the timing.
        for (const auto& f : filters) {
            if (!wanted(f.name))
                continue;
            // Only the serial column can have a range key. Without one the general filtered
            // statement is used, so both choices below have to follow this same optional.
            const std::optional<QString> serialKey =
                f.column == QLatin1String("RA001") ? db::serialRangeKey(f.value) : std::nullopt;
            // Both dialect calls return an optional that is dereferenced unchecked. An entry added
            // to the table above must therefore use a column and operator the dialect accepts.
            const std::string statement = utf8(serialKey ? *dialect.serialRangeList(f.op)
                                                         : *dialect.filteredList(f.column, f.op));
            // Has to match the statement chosen above: the range statement takes the key, the
            // general one the plain value.
            const std::string parameter = utf8(serialKey.value_or(f.value));
            std::vector<double> ours, ref;
            long long refFound = 0;
            qsizetype found = 0;
            for (int i = 0; i < m_runs; ++i) {
                // Like the program's filtered list, the cells are dropped when done.
                measurePair(
                    i, ours, ref, [&] { found = m_ours.filter(f.column, f.op, f.value); },
                    [&] {
                        // A local of the work, so freeing the cells counts for the reference as
                        // well.
                        bench::CellTable cells;
                        check(m_target.reference->read(statement, {parameter}, cells),
                              QStringLiteral("ref filter"),
                              QString::fromStdString(m_target.reference->lastError()));
                        refFound = cells.rowCount();
                    });
                check(found >= 0, QStringLiteral("filter"), m_ours.lastError());
            }
            // An empty result is refused even when both sides agree on it, since it would time a
            // search without any rows to fetch.
            if (found != refFound || found == 0)
                die(QStringLiteral("the filters found %1 and %2 rows").arg(found).arg(refFound));
            print(f.name, median(ours), median(ref));
        }
    }

    // The reference's Save: the serial lookup read whole, the last serial in numeric order,
    // then the insert.
    std::string referenceSave(const std::string& lookup, const std::string& insert)
    {
        // The texts compared below are views into this table, so it has to live until the new
        // serial has been made.
        bench::CellTable cells;
        check(m_target.reference->read(lookup, {}, cells), QStringLiteral("ref lookup"),
              QString::fromStdString(m_target.reference->lastError()));
        // Stands in for an empty lookup, which would then give the serial 0001.
        std::string_view best = "0";
        for (long long r = 0; r < cells.rowCount(); ++r) {
            // Trimming only moves the view's ends; the cell itself stays as it was read.
            std::string_view s = cells.cell(r, 0);
            while (!s.empty() && s.front() == ' ')
                s.remove_prefix(1);
            while (!s.empty() && s.back() == ' ')
                s.remove_suffix(1);
            // The generated serials are all digits: leading zeros do not count.
            while (s.size() > 1 && s.front() == '0')
                s.remove_prefix(1);
            // Without leading zeros a longer number is the larger one, and equal lengths compare
            // like texts: 10 beats 9 by its length, 12 beats 10 by its digits. This finds the
            // maximum without converting every serial.
            if (s.size() > best.size() || (s.size() == best.size() && s > best))
                best = s;
        }
        // The number is raised first and padded afterwards: 7 becomes 0008 and 9999 becomes 10000.
        const std::string serial = bench::RowGenerator::serial(std::stoll(std::string(best)) + 1);
        // The delete case looks for its rows by all five of these values, so a change here has to
        // be made in its key as well.
        check(m_target.reference->writeOne(insert, {serial, "HC901", "新竹貨運第2分公司", "-12.50",
                                                    "基準測試新增的一筆，週六加收百分之十"}),
              QStringLiteral("ref insert"),
              QString::fromStdString(m_target.reference->lastError()));
        // Kept by the caller, which needs it to delete this very row later.
        return serial;
    }

    void measureSaveAndDelete()
    {
        // All three statements are built once, outside the timing, and come from the dialect the
        // program itself uses.
        const db::Dialect dialect(m_target.params.provider);
        const QStringList columns{QStringLiteral("RA001"), QStringLiteral("RA002"),
                                  QStringLiteral("RA003"), QStringLiteral("RA004"),
                                  QStringLiteral("RA005")};
        const std::string lookup = utf8(dialect.serialLookup());
        const std::string insert = utf8(dialect.insertRow(QStringLiteral("KXTRA"), columns));
        const std::string remove = utf8(dialect.deleteRow(QStringLiteral("KXTRA"), columns));
        // New rows go in at the current row: the middle of the list, where the index of row
        // starts moves most when one is removed.
        db::RecordList& list = m_ours.mainList();
        // Only the saves start from here; the delete case moves to each row by its serial.
        check(list.moveTo(list.rowCount() / 2), QStringLiteral("move"), list.lastError());
        std::vector<double> ours, ref;
        std::vector<QString> ourSerials;
        std::vector<std::string> refSerials;
        // Each run leaves two new rows, one from either side. The reference reads the lookup
        // afresh every time, so its serial follows whatever the table holds by then.
        for (int i = 0; i < m_runs; ++i) {
            QString serial;
            measurePair(
                i, ours, ref,
                [&] { check(m_ours.save(&serial), QStringLiteral("save"), m_ours.lastError()); },
                [&] { refSerials.push_back(referenceSave(lookup, insert)); });
            // Run i has its serials at index i of both vectors, and the delete loop relies on
            // that.
            ourSerials.push_back(serial);
        }
        print("save", median(ours), median(ref));

        // The vectors are used again for the deletes; the save times have been printed by now.
        ours.clear();
        ref.clear();
        for (int i = 0; i < m_runs; ++i) {
            // Deleting acts on the current row, so the row saved in run i is made current first.
            // The search for it is not part of the delete and stays outside the measured time.
            const bool found = m_ours.moveToSerial(ourSerials[i]);
            check(found, QStringLiteral("delete"), m_ours.lastError());
            // Each key value bound as often as the dialect's match names it (SQL Server: its
            // NULL-safe match takes it twice).
            const std::string values[] = {refSerials[i], "HC901", "新竹貨運第2分公司", "-12.50",
                                          "基準測試新增的一筆，週六加收百分之十"};
            // Repeats stand next to each other: with two parameters per column the serial comes
            // twice, then the code twice, ten values in all. Another order would bind values to
            // the wrong columns.
            bench::TextParameters key;
            for (const std::string& value : values)
                key.insert(key.end(), std::size_t(dialect.parametersPerKeyColumn()), value);
            measurePair(
                i, ours, ref,
                [&] { check(m_ours.remove(), QStringLiteral("delete"), m_ours.lastError()); },
                [&] {
                    check(m_target.reference->writeOne(remove, key), QStringLiteral("ref delete"),
                          QString::fromStdString(m_target.reference->lastError()));
                });
        }
        print("delete", median(ours), median(ref));
    }

    // Paste (tab-separated text) or import (CSV bytes, UTF-8 with a byte order mark) of as many
    // new rows as the table holds, as the window runs it once the preview's OK is pressed:
    // read, serials from the lookup, one transaction, the rows placed in the list. Against the
    // same inserts through the C interface in one transaction.
    void measureBulk(const char* name, commands::BulkSource source)
    {
        // Paste and import differ in the separator, in the decoding of the bytes and in the flags
        // handed to the reader; the inserts are the same.
        const bool csv = source == commands::BulkSource::Csv;
        const long long count = m_target.rows;
        // Another seed than the table's own rows have, and a fixed one, so every backend gets the
        // same new texts.
        bench::RowGenerator generator(7);
        QString text;
        std::vector<bench::TextRow> rows;
        for (long long i = 0; i < count; ++i) {
            bench::TextRow row = generator.next();
            QStringList fields;
            // Starts at 1 because the serial is left out: the numbering gives it. An unset remark
            // becomes an empty field.
            for (std::size_t c = 1; c < row.size(); ++c) {
                // Commas and quotes in the generated texts are quoted as RFC 4180 says.
                QString field = QString::fromStdString(row[c].value_or(std::string()));
                // A field holding a tab is quoted too, as the tab is the separator when pasting.
                // The text 5" wide becomes "5"" wide".
                if (field.contains(u',') || field.contains(u'"') || field.contains(u'\t'))
                    field =
                        u'"' + field.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
                fields << field;
            }
            // Every line ends with a line break, the last one too, so the row count check below
            // also covers how the reader treats the end of the text.
            text += fields.join(csv ? u',' : u'\t') + QStringLiteral("\r\n");
            rows.push_back(std::move(row));
        }
        // Made for the import only; the paste encodes the text itself within its measured time.
        const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();

        const db::Dialect dialect(m_target.params.provider);
        const std::string insert = utf8(dialect.insertRow(
            QStringLiteral("KXTRA"),
            {QStringLiteral("RA001"), QStringLiteral("RA002"), QStringLiteral("RA003"),
             QStringLiteral("RA004"), QStringLiteral("RA005")}));
        db::RecordList& list = m_ours.mainList();
        // A separate list on the program's connection for reading the serials, so the main list is
        // not used for the lookup.
        db::RecordList lookup;
        lookup.setConnection(&m_ours.connection());
        // The reference inserts the rows the program stores: the serials the numbering gives
        // (the next after the table's last), so both meet the key's index in the same places.
        std::vector<bench::TextParameters> parameters;
        // Built before the timing, so the reference is measured on its inserts alone, while the
        // program's time includes reading the text and numbering the rows.
        parameters.reserve(rows.size());
        for (long long r = 0; r < count; ++r) {
            const bench::TextRow& row = rows[std::size_t(r)];
            // With 1000 rows in the table the new serials run from 1001 to 2000. This holds only
            // while the table ends at its generated rows, so the rows of the save case must be
            // gone. The serial the generator made is not used.
            parameters.push_back({bench::RowGenerator::serial(m_target.rows + 1 + r), row[1],
                                  row[2], row[3], row[4]});
        }
        // Each side's rows go again before the other's run, so every run meets the table as
        // it was. Forward only: SQL Server's drivers would wrap the DELETE in a server cursor.
        const auto cleanup = [&] {
            // Uses the program's own connection; the rows either side added are removed by the
            // same statement.
            QSqlQuery remove(m_ours.connection().database());
            remove.setForwardOnly(true);
            // The serials are texts, so they are compared as numbers: as a text 10000 sorts before
            // 9999 and would be left behind.
            check(remove.exec(QStringLiteral("DELETE FROM KXTRA WHERE CAST(RA001 AS BIGINT) > %1")
                                  .arg(m_target.rows)),
                  QStringLiteral("cleanup"), remove.lastError().text());
            // Releases the statement before the same connection is used to read the list again.
            remove.finish();
            // The list may still hold the deleted rows, so it is read again. This runs between the
            // measurements and is not timed.
            check(m_ours.openMain(), QStringLiteral("cleanup"), m_ours.lastError());
        };
        // Every run inserts, deletes and reloads as many rows as the table began with, so large
        // tables get 3 runs only. Small ones keep their usual number.
        const int runs = count <= 1000 ? m_runs : 3;
        std::vector<double> ours, ref;
        for (int i = 0; i < runs; ++i) {
            measurePair(
                i, ours, ref,
                [&] {
                    // The clipboard's text as UTF-8, or the file's bytes checked and their
                    // byte order mark taken off, read into the preview's rows.
                    QByteArray utf8 = csv ? bytes : text.toUtf8();
                    // Works on the local copy in place, so the prepared bytes keep their byte
                    // order mark for the next run.
                    if (csv)
                        check(commands::toUtf8(utf8).ok, QString::fromLatin1(name),
                              QStringLiteral("decode"));
                    // Taken from the list itself; its serial column is the one numbered below.
                    const commands::BulkLayout layout = commands::mainListLayout(list);
                    commands::BulkRows read;
                    check(commands::readBulkRows(utf8, csv ? u',' : u'\t', csv, layout, source,
                                                 &read)
                              .ok,
                          QString::fromLatin1(name), QStringLiteral("read"));
                    QString first;
                    // Reads the last serial from the database within the timed work, as part of
                    // what the program does when rows are brought in.
                    const commands::Outcome numbered = commands::nextSerial(lookup, &first);
                    check(numbered.ok, QString::fromLatin1(name), numbered.error);
                    // Ensures that both sides insert the same keys. It fails if a row was left
                    // behind by an earlier case or a clean-up. front() is valid because a table
                    // has at least one row.
                    check(first == QString::fromStdString(*parameters.front()[0]),
                          QString::fromLatin1(name), QStringLiteral("serials differ: ") + first);
                    // Numbers the rows first, then insists that none was rejected and none is
                    // missing, so the time stands for exactly count rows.
                    check(read.number(layout.serialColumn, first).ok &&
                              read.problemRows().empty() && read.size() == count,
                          QString::fromLatin1(name), QStringLiteral("rows read"));
                    // The rows go to the list one at a time, as the preview hands them.
                    const db::RowSource source = read.source();
                    // The program's side inserts the rows and takes them into its list in this one
                    // call, while the reference only inserts.
                    check(list.insertRows(source), QString::fromLatin1(name), list.lastError());
                },
                [&] {
                    // All rows go in with one call, which the SQLite reference runs as a single
                    // transaction.
                    check(m_target.reference->writeRows(insert, parameters),
                          QStringLiteral("ref ") + QLatin1String(name),
                          QString::fromStdString(m_target.reference->lastError()));
                },
                cleanup);
        }
        print(name, median(ours), median(ref));
    }

    // The members are set up in this order, whatever the constructor lists.
    Target m_target;
    int m_runs;
    std::map<QString, double>& m_paintAtSmallest;
    bench::ProgramSide m_ours;
};

void runSqlite(const QList<long long>& sizes, std::map<QString, double>& paint)
{
    // Deleted with everything in it when the function returns.
    QTemporaryDir folder;
    check(folder.isValid(), QStringLiteral("temporary folder"), folder.errorString());
    // Joined into one text, since sqlite3_exec runs several statements separated by semicolons in
    // one call.
    const std::string schema =
        utf8(db::schemaStatements(db::Provider::Sqlite, db::DatabaseRole::Company)
                 .join(QStringLiteral(";\n")));
    // Each size gets a file of its own, named after its rows, so no size meets the pages or rows
    // of another.
    for (long long rows : sizes) {
        const QString catalog = QStringLiteral("bench%1").arg(rows);
        const QString path = QDir(folder.path()).filePath(catalog + QStringLiteral(".db"));
        progress(QStringLiteral("creating SQLite database of %1 rows").arg(rows));
        std::string error;
        check(bench::SqliteReference::create(utf8(path), schema, rows, error),
              QStringLiteral("create"), QString::fromStdString(error));
        // A second connection to the file, apart from the one the program opens. It is declared
        // before the runner that uses it and so outlives it.
        bench::SqliteReference reference;
        check(reference.open(utf8(path)), QStringLiteral("open"),
              QString::fromStdString(reference.lastError()));
        // The empty last member is the log-in: a file has none, so the connect case is skipped.
        Target target{QStringLiteral("sqlite"), {}, &reference, rows, {}};
        target.params.provider = db::Provider::Sqlite;
        // For SQLite the server is the folder and the catalog the file's name without .db, which
        // has to match the path built above.
        target.params.server = folder.path();
        target.params.catalog = catalog;
        // A temporary object, so the program's connection is gone at the end of this line, before
        // the file is removed.
        CaseRunner(target, runsFor(rows), paint).run();
        QFile::remove(path);
    }
}

// Quotes a value the way libpq reads it: it's becomes 'it\'s', and an empty value becomes '',
// which still parses. Going byte by byte is fine in UTF-8, where no byte of a longer character
// equals a quote or a backslash.
std::string conninfoValue(const QString& value)
{
    std::string out = "'";
    for (char c : utf8(value)) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

/// The PostgreSQL server measured on.
struct PostgresServer {
    QString host;
    int port = 5432;
    QString user;
    QString password;

    // The database name is the one text put in unquoted, so it must be free of blanks and quotes.
    // The callers pass "postgres" or a fixed prefix with digits.
    std::string conninfo(const std::string& database) const
    {
        return "host=" + conninfoValue(host) + " port=" + std::to_string(port) +
               " user=" + conninfoValue(user) + " password=" + conninfoValue(password) +
               " connect_timeout=10 dbname=" + database;
    }
    /// The program's settings for one of its databases.
    db::ConnectionParams params(const std::string& database) const
    {
        db::ConnectionParams params;
        params.provider = db::Provider::PostgreSql;
        // Host and port are joined with a colon here, whereas the SQL Server settings use a comma.
        params.server = host + u':' + QString::number(port);
        params.user = user;
        params.password = password;
        params.catalog = QString::fromStdString(database);
        return params;
    }
};

// For each size: creates a database `prefix` + size of that many generated rows, hands its name
// and a libpq connection to it to `measure`, then drops it.
void forEachDatabase(const PostgresServer& server, const QList<long long>& sizes,
                     const std::string& prefix,
                     const std::function<void(long long rows, const std::string& name,
                                              bench::PostgresReference&)>& measure)
{
    // Connected to another database than the ones being made, because PostgreSQL cannot drop the
    // database a session is connected to.
    bench::PostgresReference admin;
    check(admin.open(server.conninfo("postgres")), QStringLiteral("PostgreSQL"),
          QString::fromStdString(admin.lastError()));
    const std::string schema =
        utf8(db::schemaStatements(db::Provider::PostgreSql, db::DatabaseRole::Company)
                 .join(QStringLiteral(";\n")));
    for (long long rows : sizes) {
        // The name goes into SQL without quotes, where PostgreSQL folds it to lower case, but into
        // the connection string as it stands. Prefixes must therefore be lower case.
        const std::string name = prefix + std::to_string(rows);
        progress(
            QStringLiteral("creating PostgreSQL database %1").arg(QString::fromStdString(name)));
        // Removes what an interrupted run left behind, then creates the database anew. The
        // statements are sent one by one, as neither may run inside a transaction block. template0
        // permits UTF8 whatever encoding template1 has.
        check(admin.execute("DROP DATABASE IF EXISTS " + name) &&
                  admin.execute("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8'"),
              QStringLiteral("create database"), QString::fromStdString(admin.lastError()));
        {
            // The inner block closes this connection before the drop below, which PostgreSQL
            // refuses while a session is still connected.
            bench::PostgresReference loaded;
            check(loaded.open(server.conninfo(name)) && loaded.execute(schema) &&
                      loaded.load(rows),
                  QStringLiteral("load"), QString::fromStdString(loaded.lastError()));
            // The callback has to close every connection it opens to the database before it
            // returns, for the same reason.
            measure(rows, name, loaded);
        }
        admin.execute("DROP DATABASE IF EXISTS " + name);
    }
}

void runPostgres(const PostgresServer& server, const QList<long long>& sizes,
                 std::map<QString, double>& paint)
{
    forEachDatabase(
        server, sizes, "kxtrm_bench_",
        [&](long long rows, const std::string& name, bench::PostgresReference& loaded) {
            // The connection that loaded the rows also serves as the reference, so no second one
            // is opened for it.
            Target target{QStringLiteral("postgres"), server.params(name), &loaded, rows, {}};
            // The string is captured by value, so it is built once, outside the timed log-in, and
            // lives as long as the function object that every copy of the target holds.
            target.referenceLogin = [conninfo = server.conninfo(name)](std::string& error) {
                return bench::PostgresReference::login(conninfo, error);
            };
            CaseRunner(target, runsFor(rows), paint).run();
        });
}

// The program over Qt's ODBC driver against ODBC's own C interface, both through PostgreSQL's
// ODBC driver with the connection string the program builds.
void runOdbc(const PostgresServer& server, const QList<long long>& sizes,
             std::map<QString, double>& paint)
{
    // Its own prefix keeps these databases apart from those of the libpq run. The callback's libpq
    // connection is left unnamed because only the loading needed it.
    forEachDatabase(
        server, sizes, "kxtrm_bench_odbc_",
        [&](long long rows, const std::string& name, bench::PostgresReference&) {
            // The reference is filled in further down, once its connection is open; the runner
            // must not be made before that.
            Target target{QStringLiteral("odbc"), server.params(name), nullptr, rows, {}};
            // Set before the connection string is built, and copied into the runner with the rest,
            // so the program goes through ODBC too.
            target.params.viaOdbc = true;
            QString error;
            const QString connectionString = db::odbcConnectionString(
                target.params, QStringLiteral("PostgreSQL Unicode"), &error);
            check(!connectionString.isEmpty(), QStringLiteral("connection string"), error);
            // Local to the callback, so its connection is closed before forEachDatabase drops the
            // database.
            bench::OdbcReference reference;
            check(reference.open(utf8(connectionString)), QStringLiteral("ODBC"),
                  QString::fromStdString(reference.lastError()));
            target.reference = &reference;
            target.referenceLogin = [text = utf8(connectionString)](std::string& e) {
                return bench::OdbcReference::login(text, e);
            };
            CaseRunner(target, runsFor(rows), paint).run();
        });
}

/// The SQL Server measured on, through FreeTDS.
struct SqlServer {
    QString host;
    int port = 1433;
    QString user;
    QString password;
    /// Letters that go into the databases' names, so runs sharing the server keep apart.
    QString tag;

    // Used both for the program's connection and for building the reference's connection string,
    // so the two sides cannot drift apart in their settings.
    db::ConnectionParams params(const QString& catalog) const
    {
        db::ConnectionParams params;
        params.provider = db::Provider::SqlServer;
        params.server = host + u',' + QString::number(port);
        params.user = user;
        params.password = password;
        params.driver = QStringLiteral("FreeTDS");
        params.catalog = catalog;
        return params;
    }
    /// The connection string the program builds for `catalog`, for the reference.
    std::string connectionString(const QString& catalog) const
    {
        QString error;
        const QString text =
            db::odbcConnectionString(params(catalog), params(catalog).driver, &error);
        // An empty text is the sign of failure here, with the reason in error.
        check(!text.isEmpty(), QStringLiteral("connection string"), error);
        return utf8(text);
    }
};

// Fills KXTRA with `rows` generated rows through ODBC, a thousand to a transaction.
void loadOverOdbc(bench::OdbcReference& reference, long long rows)
{
    // The columns are named in the order in which the generator fills a row, so its five values
    // can be bound as they come.
    const std::string insert = "INSERT INTO KXTRA (RA001, RA002, RA003, RA004, RA005) "
                               "VALUES (?, ?, ?, ?, ?)";
    bench::RowGenerator generator;
    std::vector<bench::TextParameters> chunk;
    for (long long i = 0; i < rows; ++i) {
        const bench::TextRow row = generator.next();
        chunk.emplace_back(row.begin(), row.end());
        // The second condition sends the last, shorter chunk: 2500 rows go in as 1000, 1000 and
        // 500.
        if (chunk.size() == 1000 || i + 1 == rows) {
            check(reference.writeRows(insert, chunk), QStringLiteral("load"),
                  QString::fromStdString(reference.lastError()));
            chunk.clear();
        }
    }
}

// The program over Qt's ODBC driver against ODBC's own C interface, both through FreeTDS with
// the connection string the program builds, on a database of each size made for the run.
void runSqlServer(const SqlServer& server, const QList<long long>& sizes,
                  std::map<QString, double>& paint)
{
    // Connected to master, so none of the databases dropped below is in use by this session.
    bench::OdbcReference admin;
    check(admin.open(server.connectionString(QStringLiteral("master"))),
          QStringLiteral("SQL Server"), QString::fromStdString(admin.lastError()));
    // Kept as separate statements and run one at a time, unlike the joined text the other two
    // databases get.
    const QStringList schema =
        db::schemaStatements(db::Provider::SqlServer, db::DatabaseRole::Company);
    for (long long rows : sizes) {
        // The tag ab with 1000 rows gives kxtrm_bench_ab_tds_1000, no tag gives
        // kxtrm_bench_tds_1000. Runs with different tags can therefore share a server without
        // dropping each other's databases.
        const QString catalog =
            server.tag.isEmpty()
                ? QStringLiteral("kxtrm_bench_tds_%1").arg(rows)
                : QStringLiteral("kxtrm_bench_%1_tds_%2").arg(server.tag).arg(rows);
        progress(QStringLiteral("creating SQL Server database %1").arg(catalog));
        // The database is created only if the drop before it succeeded.
        check(admin.runStatement("DROP DATABASE IF EXISTS " + utf8(catalog)) &&
                  admin.runStatement("CREATE DATABASE " + utf8(catalog)),
              QStringLiteral("create database"), QString::fromStdString(admin.lastError()));
        {
            // The block ends this connection before the drop, since SQL Server does not drop a
            // database that is in use.
            bench::OdbcReference reference;
            check(reference.open(server.connectionString(catalog)), QStringLiteral("ODBC"),
                  QString::fromStdString(reference.lastError()));
            for (const QString& statement : schema)
                check(reference.runStatement(utf8(statement)), QStringLiteral("schema"),
                      QString::fromStdString(reference.lastError()));
            loadOverOdbc(reference, rows);
            Target target{
                QStringLiteral("sqlserver"), server.params(catalog), &reference, rows, {}};
            // Built once when the function object is made, so the timed log-in does not pay for
            // putting the string together.
            target.referenceLogin = [text = server.connectionString(catalog)](std::string& error) {
                return bench::OdbcReference::login(text, error);
            };
            CaseRunner(target, runsFor(rows), paint).run();
        }
        admin.runStatement("DROP DATABASE IF EXISTS " + utf8(catalog));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, which loads the platform plugin as it is
    // constructed. A platform set by the user is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A full QApplication, because the paint case creates widgets.
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Measures the program's reads, writes and grid against the databases' own C "
        "interfaces. Prints one line per case: case= backend= rows= ours_ms= ref_ms= ratio="));
    parser.addHelpOption();
    const QCommandLineOption quick(QStringLiteral("quick"), QStringLiteral("Smallest size only."));
    const QCommandLineOption pgHost(QStringLiteral("pg-host"),
                                    QStringLiteral("PostgreSQL server to measure on."),
                                    QStringLiteral("host"));
    const QCommandLineOption pgPort(QStringLiteral("pg-port"), QStringLiteral("Its port."),
                                    QStringLiteral("port"), QStringLiteral("5432"));
    const QCommandLineOption pgUser(QStringLiteral("pg-user"),
                                    QStringLiteral("Its user (may create databases)."),
                                    QStringLiteral("user"));
    const QCommandLineOption pgPasswordStdin(
        QStringLiteral("pg-password-stdin"),
        QStringLiteral("Read the password from standard input (else KXTRM_BENCH_PG_PASSWORD)."));
    const QCommandLineOption sqliteSizes(
        QStringLiteral("sqlite-rows"), QStringLiteral("Comma-separated SQLite sizes."),
        QStringLiteral("list"), QStringLiteral("1000,100000,1000000"));
    const QCommandLineOption pgSizes(QStringLiteral("pg-rows"),
                                     QStringLiteral("Comma-separated PostgreSQL sizes."),
                                     QStringLiteral("list"), QStringLiteral("1000,100000"));
    const QCommandLineOption odbcSizes(
        QStringLiteral("odbc-rows"),
        QStringLiteral("Comma-separated sizes over ODBC (PostgreSQL's ODBC driver)."),
        QStringLiteral("list"), QStringLiteral("1000,100000"));
    const QCommandLineOption tdsHost(QStringLiteral("tds-host"),
                                     QStringLiteral("SQL Server to measure on (through FreeTDS)."),
                                     QStringLiteral("host"));
    const QCommandLineOption tdsPort(QStringLiteral("tds-port"), QStringLiteral("Its port."),
                                     QStringLiteral("port"), QStringLiteral("1433"));
    const QCommandLineOption tdsUser(QStringLiteral("tds-user"),
                                     QStringLiteral("Its login (may create databases)."),
                                     QStringLiteral("user"));
    const QCommandLineOption tdsPasswordStdin(
        QStringLiteral("tds-password-stdin"),
        QStringLiteral("Read its password from standard input (else KXTRM_BENCH_TDS_PASSWORD)."));
    const QCommandLineOption tdsTag(
        QStringLiteral("tds-tag"),
        QStringLiteral("Letters in the names of its databases (kxtrm_bench_<tag>_tds_<rows>), so "
                       "runs on one server keep apart."),
        QStringLiteral("letters"));
    const QCommandLineOption tdsSizes(QStringLiteral("tds-rows"),
                                      QStringLiteral("Comma-separated SQL Server sizes."),
                                      QStringLiteral("list"), QStringLiteral("1000,100000"));
    const QCommandLineOption cases(
        QStringLiteral("cases"),
        QStringLiteral("Comma-separated cases to measure (open always runs); default: all."),
        QStringLiteral("list"));
    parser.addOptions({quick, pgHost, pgPort, pgUser, pgPasswordStdin, sqliteSizes, pgSizes,
                       odbcSizes, tdsHost, tdsPort, tdsUser, tdsPasswordStdin, tdsTag, tdsSizes,
                       cases});
    // Ends the program itself for --help and for unknown options, so nothing has been created or
    // measured by then.
    parser.process(app);
    // Without the option the list is empty, which wanted() takes as every case. Names are not
    // trimmed, so they must follow the commas without blanks.
    selectedCases = parser.value(cases).split(u',', Qt::SkipEmptyParts);

    // Shared by the options that hold sizes. An empty value gives an empty list, so a backend can
    // be left out by passing no sizes for it.
    auto sizes = [&](const QCommandLineOption& option) {
        QList<long long> list;
        for (const QString& part : parser.value(option).split(u',', Qt::SkipEmptyParts)) {
            bool ok = false;
            const long long n = part.trimmed().toLongLong(&ok);
            // Blanks around a number are fine, but 0, -5 and 1e3 all stop the program. The cases
            // rely on at least one row, for example when they look at the last one.
            if (!ok || n < 1)
                die(QStringLiteral("bad size: %1").arg(part));
            list << n;
        }
        // Ascending order makes the smallest size run first, which the paint baseline depends on,
        // and lets --quick simply keep the first entry.
        std::sort(list.begin(), list.end());
        if (parser.isSet(quick))
            list = list.mid(0, 1);
        return list;
    };

    // One map for the whole run, keyed by backend, so each backend is compared with its own
    // smallest size.
    std::map<QString, double> paintAtSmallest;
    // Needs no server and so is not tied to an option, unlike the runs below.
    runSqlite(sizes(sqliteSizes), paintAtSmallest);
    if (parser.isSet(pgHost)) {
        // The environment gives the password unless standard input is asked for, which then
        // replaces it even with an empty line.
        QString password = qEnvironmentVariable("KXTRM_BENCH_PG_PASSWORD");
        if (parser.isSet(pgPasswordStdin))
            password = QTextStream(stdin).readLine();
        bool ok = false;
        const int port = parser.value(pgPort).toInt(&ok);
        if (!ok)
            die(QStringLiteral("bad port"));
        const PostgresServer server{parser.value(pgHost), port, parser.value(pgUser), password};
        runPostgres(server, sizes(pgSizes), paintAtSmallest);
        // Uses the same server and log-in, but its own sizes and databases.
        runOdbc(server, sizes(odbcSizes), paintAtSmallest);
    }
    if (parser.isSet(tdsHost)) {
        // Each password would be read through a text stream of its own, and the first one may
        // buffer more than its line and so swallow the second.
        if (parser.isSet(pgPasswordStdin) && parser.isSet(tdsPasswordStdin))
            die(QStringLiteral("only one password can come from standard input"));
        QString password = qEnvironmentVariable("KXTRM_BENCH_TDS_PASSWORD");
        if (parser.isSet(tdsPasswordStdin))
            password = QTextStream(stdin).readLine();
        bool ok = false;
        const int port = parser.value(tdsPort).toInt(&ok);
        if (!ok)
            die(QStringLiteral("bad port"));
        // The tag goes into statements as a name: letters only.
        const QString tag = parser.value(tdsTag);
        // An empty tag passes as well and stands for names without a tag.
        static const QRegularExpression letters(QStringLiteral("^[A-Za-z]*$"));
        if (!letters.match(tag).hasMatch())
            die(QStringLiteral("bad tag: letters only"));
        // The tag is lowered, so AB and ab lead to the same database names.
        runSqlServer(
            SqlServer{parser.value(tdsHost), port, parser.value(tdsUser), password, tag.toLower()},
            sizes(tdsSizes), paintAtSmallest);
    }
    // Reached only when every check held; a failure has already ended the program with 1.
    return 0;
}
