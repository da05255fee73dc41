#pragma once

#include "db/ConnectionParams.h"
#include "forms/ListTarget.h"
#include "forms/QueryTarget.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QStatusBar;
class QTabWidget;
class QToolButton;
class ListActions;
class TFKXTRM02;

namespace forms {
class ListStatus;
}

namespace db {
class Connection;
class RecordList;
} // namespace db

namespace controls {
class DataSource;
class DBEdit;
class DBGrid;
class DBMemo;
class DBNavigator;
} // namespace controls

/// The maintenance window: a toolbar of commands over a detail page and a browse grid of the
/// main list of the table, its labels, editors and grid columns as the table's description
/// gives them. It owns both connections and both lists of the program.
class TFKXTRM : public QWidget, public QueryTarget, public ListTarget {
    Q_OBJECT

public:
    explicit TFKXTRM(QWidget* parent = nullptr);
    ~TFKXTRM() override;

    /// Start-up of the window: connects the company database, opens the main list and
    /// connects the system database, in this order. A list that cannot be opened is reported
    /// in the standard error box and left closed. Returns false with a message naming the
    /// connection when a connection fails.
    bool connectDatabases(const db::ConnectionParams& company, const db::ConnectionParams& system,
                          QString* failure);

    // Commands of the toolbar, one per button.
    void SpeedButton1Click(); // Add
    void SpeedButton2Click(); // Delete
    void SpeedButton3Click(); // Query
    void SpeedButton4Click(); // Modify
    void SpeedButton5Click(); // Exit
    void SpeedButton6Click(); // Save
    void SpeedButton7Click(); // Cancel

    // Parts without a face.
    db::Connection* ADOConnection1 = nullptr;
    db::Connection* ADOConnection2 = nullptr;
    db::RecordList* ADOQuery1 = nullptr;
    db::RecordList* ADOQuery2 = nullptr;
    controls::DataSource* DataSource1 = nullptr;
    /// "ADD" while a row begun with Add is being typed, else empty.
    QString EditMode;

    // Controls.
    QFrame* Panel1 = nullptr;
    controls::DBNavigator* DBNavigator1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QToolButton* SpeedButton7 = nullptr;
    QFrame* Panel2 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    controls::DBEdit* DBEdit1 = nullptr;
    controls::DBEdit* DBEdit2 = nullptr;
    controls::DBEdit* DBEdit3 = nullptr;
    controls::DBEdit* DBEdit4 = nullptr;
    controls::DBMemo* DBMemo1 = nullptr;
    controls::DBGrid* DBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    /// Copy, find and refresh of the list, in the grid's context menu and as shortcuts.
    ListActions* listActions = nullptr;
    /// The condition in force and the rows' freshness, in the status bar.
    forms::ListStatus* listStatus = nullptr;

    /// Shows the browse page's tab again (if hidden) and brings it to the front.
    void showBrowsePage();

    /// Creates the query dialog hidden, reading its field list through the system connection;
    /// the window owns it. The program's instance is FKXTRM02 while it lives.
    TFKXTRM02* createQueryDialog();
    /// Hides and discards the query dialog; the next query creates it again.
    void discardQueryDialog();
    db::Connection* systemConnection() const override { return ADOConnection2; }
    QString queryRefusal() const override;
    /// Shows only the rows that meet `condition` and goes back to browsing them: the list is
    /// reopened filtered, the browse page comes to the front and the grid takes the keyboard;
    /// the query dialog is discarded. A refused condition or a failed open changes nothing
    /// of the window.
    commands::Outcome applyCondition(const commands::QueryCondition& condition) override;
    /// The text of the condition the main list is filtered by, as the query dialog showed it;
    /// empty while the list holds every row.
    QString conditionText() const { return m_conditionText; }
    /// The condition in force in the grid's captions (序號 >= 9990); 全部 while the list holds
    /// every row. The status bar and the printout show it.
    QString shownCondition() const override { return m_shownCondition; }
    /// Opens the main list again unfiltered, as at start-up, keeping the current serial. A
    /// failure keeps the rows and the condition shown.
    commands::Outcome openWholeList() override;

    QWidget* listWindow() override { return this; }
    db::RecordList& mainList() const override;
    db::RecordList& serialList() const override;
    controls::DBGrid& listGrid() const override;
    QWidget& detailPage() const override;
    const db::TableDescription& tableDescription() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar();
    void buildDetailPage();
    void buildBrowsePage();
    /// The navigator's four moves by key, on both pages.
    void buildMoveKeys();
    /// The page control and the remark as the design places them, grown by the room the
    /// window has beyond its design size.
    void placePages();
    void keepColumnWidths();
    void setBrowseTabVisible(bool visible);
    void setEditorsReadOnly(bool readOnly);
    void setBrowseCommandsEnabled(bool enabled);
    void setEditCommandsEnabled(bool enabled);
    void beginRow(bool adding);
    void focusAfterRow();
    /// Puts the keyboard on the first editor the clerk types in.
    void focusFirstEditor();
    /// Puts the keyboard on the editor of the list's `column`, its text selected to retype.
    void focusEditorOf(int column);
    void assignSerial();
    void refuseTakenSerial();
    void setCondition(const commands::QueryCondition& condition);

    /// The one-line editors the clerk types in, in the table's order (the serial's is never
    /// typed in).
    QList<controls::DBEdit*> m_typedEdits;
    bool m_placed = false;
    // The client size of the window at its design size, once the frame is known.
    QSize m_designClient;
    QPointer<TFKXTRM02> m_queryDialog;
    QString m_conditionText;
    QString m_shownCondition;
};

/// The maintenance window of the running program.
extern TFKXTRM* FKXTRM;
