#include "forms/UKXTRM.h"

#include "controls/DBEdit.h"
#include "controls/DBGrid.h"
#include "controls/DBMemo.h"
#include "controls/DBNavigator.h"
#include "controls/DataSource.h"
#include "db/Connection.h"
#include "db/NextStep.h"
#include "db/RecordList.h"
#include "db/TableDescription.h"
#include "commands/ListCommands.h"
#include "commands/QueryCondition.h"
#include "commands/SerialNumbering.h"
#include "forms/ColumnWidths.h"
#include "forms/Command.h"
#include "forms/ListActions.h"
#include "forms/ListStatus.h"
#include "forms/Look.h"
#include "forms/MessageBoxes.h"
#include "forms/UKXTRM02.h"
#include "forms/WaitNote.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

TFKXTRM* FKXTRM = nullptr;

namespace {

const QString addMode = QStringLiteral("ADD");

// The window's outer size as designed; there the page control and the remark take these places.
constexpr QSize designOuter(663, 549);
constexpr QRect designPages(5, 10, 646, 443);
constexpr int toolbarHeight = 41;
constexpr int statusHeight = 19;
// The toolbar's last button ends at 641: the window never hides part of it. Below the design
// size the page control shrinks, down to its tabs and a few rows.
constexpr QSize smallestClient(641, 200);
constexpr QSize smallestPages(200, 80);

using Move = controls::DBNavigator::Button;

// The navigator's moves by key: Ctrl with Home and End as a grid moves, with PageUp and PageDown
// one row back and on. A one-line editor types with none of them.
struct MoveKey {
    Move move;
    QKeyCombination key;
};
constexpr MoveKey moveKeys[] = {
    {Move::First, Qt::CTRL | Qt::Key_Home},
    {Move::Prior, Qt::CTRL | Qt::Key_PageUp},
    {Move::Next, Qt::CTRL | Qt::Key_PageDown},
    {Move::Last, Qt::CTRL | Qt::Key_End},
};

bool isMoveKey(const QKeyEvent* event)
{
    const QKeyCombination pressed(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
    return std::any_of(std::begin(moveKeys), std::end(moveKeys),
                       [pressed](const MoveKey& move) { return move.key == pressed; });
}

// What the data layer asks of the user next, by the window's buttons.
QString nextStepWords(db::NextStep step)
{
    switch (step) {
    case db::NextStep::SaveAgain:
        return QStringLiteral("再按「存檔」時程式會先查明，不會重複儲存");
    case db::NextStep::DeleteAgain:
        return QStringLiteral("再按「刪除」時程式會先查明");
    case db::NextStep::SaveBeforeCancel:
        return QStringLiteral("請先再按「存檔」");
    case db::NextStep::SaveOrCancel:
        return QStringLiteral("請先存檔或取消");
    case db::NextStep::SaveOrCancelAgain:
        return QStringLiteral("可以再存檔或取消");
    case db::NextStep::ShortenAndSave:
        return QStringLiteral("請縮短後再存檔");
    case db::NextStep::SaveLater:
        return QStringLiteral("請稍後再存檔");
    case db::NextStep::RemoveAndSave:
        return QStringLiteral("請刪除後再存檔");
    }
    return {};
}

// A step of Save that failed because the connection broke keeps the typed row; say so.
QString rowKeptMessage(const commands::Outcome& outcome)
{
    if (outcome.failure != db::Connection::Failure::Lost &&
        outcome.failure != db::Connection::Failure::TimedOut)
        return outcome.error;
    return QStringLiteral("輸入的資料仍保留，可以再存檔或取消。\n") + outcome.error;
}

} // namespace

TFKXTRM::TFKXTRM(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FKXTRM"));
    setWindowTitle(QStringLiteral("FKXTRM"));
    forms::look::setWindowFace(this);

    ADOConnection1 = new db::Connection(QStringLiteral("ADOConnection1"), this);
    ADOConnection2 = new db::Connection(QStringLiteral("ADOConnection2"), this);
    ADOConnection1->setNextStepWords(db::NextStepWords(nextStepWords));
    ADOQuery1 = new db::RecordList(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    ADOQuery1->setConnection(ADOConnection1);
    ADOQuery1->setTable(db::TableDescription::kxtra());
    ADOQuery2 = new db::RecordList(this);
    ADOQuery2->setObjectName(QStringLiteral("ADOQuery2"));
    ADOQuery2->setConnection(ADOConnection1);
    DataSource1 = new controls::DataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->setRecordList(ADOQuery1);
    connect(DataSource1, &controls::DataSource::errorOccurred, this,
            [this](const QString& message) { forms::showErrorBox(this, message); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildToolbar();
    layout->addWidget(Panel1);

    Panel2 = forms::look::makePanel(this, QStringLiteral("Panel2"));
    Panel2->installEventFilter(this);
    PageControl1 = new QTabWidget(Panel2);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(designPages);
    PageControl1->setFont(forms::look::sansFont(16));
    buildDetailPage();
    buildBrowsePage();
    PageControl1->setCurrentWidget(TabSheet2);
    layout->addWidget(Panel2, 1);
    listActions = new ListActions(this);
    buildMoveKeys();
    // The widths the user gave the columns, kept from the last time.
    DBGrid1->setColumnWidths(forms::readColumnWidths(forms::columnWidthsFile()));
    connect(DBGrid1, &controls::DBGrid::columnWidthsSet, this, &TFKXTRM::keepColumnWidths);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    layout->addWidget(StatusBar1);
    listStatus = new forms::ListStatus(StatusBar1, ADOQuery1);
    setCondition({});
    // A command that waits on the database says there what for, after a second.
    auto* waitNote = new forms::WaitNote(StatusBar1);
    waitNote->follow(ADOConnection1->waitWatch());
    waitNote->follow(ADOConnection2->waitWatch());

    // Client area of a 663 x 549 window with the usual frame; showEvent corrects for the
    // frame the window manager really draws.
    m_designClient = QSize(655, 515);
    resize(m_designClient);
    setMinimumSize(smallestClient);
    setEditorsReadOnly(true);
    setBrowseCommandsEnabled(true);
    setEditCommandsEnabled(false);
}

TFKXTRM::~TFKXTRM()
{
    if (FKXTRM == this)
        FKXTRM = nullptr;
    discardQueryDialog();
}

void TFKXTRM::buildToolbar()
{
    Panel1 = forms::look::makePanel(this, QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    Panel1->setFocusPolicy(Qt::StrongFocus);

    DBNavigator1 = new controls::DBNavigator(Panel1);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setGeometry(0, 0, 152, 41);
    DBNavigator1->setDataSource(DataSource1);

    using forms::look::Picture;
    struct ToolButton {
        QToolButton*& button;
        const char* name;
        int left;
        int width;
        const char* caption;
        Picture picture;
        void (TFKXTRM::*handler)();
    };
    const ToolButton buttons[] = {
        {SpeedButton1, "SpeedButton1", 366, 38, "&a新增", Picture::Add,
         &TFKXTRM::SpeedButton1Click},
        {SpeedButton3, "SpeedButton3", 403, 38, "&q查詢", Picture::Query,
         &TFKXTRM::SpeedButton3Click},
        {SpeedButton2, "SpeedButton2", 441, 38, "&d刪除", Picture::Delete,
         &TFKXTRM::SpeedButton2Click},
        {SpeedButton4, "SpeedButton4", 479, 41, "&e修改", Picture::Modify,
         &TFKXTRM::SpeedButton4Click},
        {SpeedButton6, "SpeedButton6", 520, 41, "&s存檔", Picture::Save,
         &TFKXTRM::SpeedButton6Click},
        {SpeedButton7, "SpeedButton7", 562, 41, "&c取消", Picture::Cancel,
         &TFKXTRM::SpeedButton7Click},
        {SpeedButton5, "SpeedButton5", 603, 38, "&x離開", Picture::Exit,
         &TFKXTRM::SpeedButton5Click},
    };
    for (const ToolButton& item : buttons) {
        auto* button = new QToolButton(Panel1);
        button->setObjectName(QString::fromLatin1(item.name));
        button->setGeometry(item.left, 0, item.width, 41);
        button->setFont(forms::look::mingFont(12));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIcon(forms::look::picture(item.picture));
        button->setIconSize(QSize(16, 16));
        // The '&' marks the accelerator: Alt with that letter presses the enabled button.
        button->setText(QString::fromUtf8(item.caption));
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, item.handler);
        item.button = button;
    }
}

void TFKXTRM::buildDetailPage()
{
    TabSheet1 = new QWidget();
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("詳細欄位"));
    const db::TableDescription& description = tableDescription();

    // A label for every column at the left margin, named in the table's order.
    QList<QLabel*> labels;
    for (const db::ColumnDescription& column : description.columns) {
        auto* label = new QLabel(column.label(), TabSheet1);
        label->setObjectName(QStringLiteral("Label%1").arg(labels.size() + 1));
        label->setFont(forms::look::sansFont(13));
        forms::look::setColours(label, forms::look::hotLight());
        label->move(30, column.labelTop);
        label->adjustSize();
        labels << label;
    }
    Label1 = labels.value(0);
    Label2 = labels.value(1);
    Label3 = labels.value(2);
    Label4 = labels.value(3);
    Label5 = labels.value(4);

    // The editors where the description places them: a memo has lines, every other column one.
    // The first memo takes the room the page gains (placePages).
    QList<controls::DBEdit*> edits;
    int memos = 0;
    for (const db::ColumnDescription& column : description.columns) {
        if (column.kind == db::ColumnKind::Memo) {
            auto* memo = new controls::DBMemo(TabSheet1);
            memo->setObjectName(QStringLiteral("DBMemo%1").arg(++memos));
            memo->setGeometry(column.editorPlace);
            memo->setFont(forms::look::sansFont(16));
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            memo->setDataSource(DataSource1);
            memo->setDataField(column.name);
            forms::look::setColours(memo, forms::look::hotLight());
            if (!DBMemo1)
                DBMemo1 = memo;
            continue;
        }
        auto* edit = new controls::DBEdit(TabSheet1);
        edit->setObjectName(QStringLiteral("DBEdit%1").arg(edits.size() + 1));
        edit->setGeometry(column.editorPlace);
        edit->setFont(forms::look::sansFont(16));
        edit->setDataSource(DataSource1);
        edit->setDataField(column.name);
        if (column.kind == db::ColumnKind::Serial) {
            forms::look::setColours(edit, Qt::white, forms::look::menuHighlight());
            // The serial is given by the program, never typed.
            edit->setEnabled(false);
            edit->setFocusPolicy(Qt::NoFocus);
        } else {
            forms::look::setColours(edit, forms::look::hotLight(), forms::look::skyBlue());
            m_typedEdits << edit;
        }
        edits << edit;
    }
    DBEdit1 = edits.value(0);
    DBEdit2 = edits.value(1);
    DBEdit3 = edits.value(2);
    DBEdit4 = edits.value(3);
}

void TFKXTRM::buildBrowsePage()
{
    TabSheet2 = new QWidget();
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("瀏覽資料"));
    auto* layout = new QVBoxLayout(TabSheet2);
    layout->setContentsMargins(0, 0, 0, 0);
    DBGrid1 = new controls::DBGrid(TabSheet2);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setFont(forms::look::sansFont(16));
    DBGrid1->setDataSource(DataSource1);
    // Every column under its caption; the serial's title stands out, and its column grows to
    // show the longest serial whole.
    QList<controls::DBGrid::Column> columns;
    for (const db::ColumnDescription& column : tableDescription().columns) {
        const bool serial = column.kind == db::ColumnKind::Serial;
        columns.push_back({column.name, column.caption, column.gridWidth,
                           serial ? forms::look::skyBlue() : QColor(), serial});
    }
    DBGrid1->setColumns(columns);
    DBGrid1->setTextColor(forms::look::hotLight());
    layout->addWidget(DBGrid1);
}

void TFKXTRM::buildMoveKeys()
{
    for (const MoveKey& move : moveKeys) {
        auto* action = new QAction(this);
        action->setShortcut(move.key);
        action->setShortcutContext(Qt::WindowShortcut);
        // As the navigator's button: nothing while it is disabled, refused while a row is typed.
        connect(action, &QAction::triggered, this,
                [this, which = move.move] { DBNavigator1->button(which)->click(); });
        addAction(action);
    }
    // A read-only editor takes Ctrl+Home and Ctrl+End for its cursor; while browsing the list
    // moves instead.
    for (controls::DBEdit* edit : std::as_const(m_typedEdits))
        edit->installEventFilter(this);
    if (DBMemo1)
        DBMemo1->installEventFilter(this);
}

bool TFKXTRM::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel2 && event->type() == QEvent::Resize) {
        placePages();
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::ShortcutOverride || !isMoveKey(static_cast<QKeyEvent*>(event)))
        return QWidget::eventFilter(watched, event);
    std::optional<bool> readOnly;
    if (DBMemo1 && watched == DBMemo1)
        readOnly = DBMemo1->isReadOnly();
    for (const controls::DBEdit* edit : std::as_const(m_typedEdits)) {
        if (watched == edit)
            readOnly = edit->isReadOnly();
    }
    if (!readOnly)
        return QWidget::eventFilter(watched, event);
    // Browsing, every one moves the list. While a row is typed, Ctrl+Home and Ctrl+End stay
    // the editor's; the other two are refused as the navigator's moves are then.
    const Qt::Key key = static_cast<QKeyEvent*>(event)->keyCombination().key();
    const bool editorKey = key == Qt::Key_Home || key == Qt::Key_End;
    event->setAccepted(!*readOnly && editorKey);
    return true;
}

void TFKXTRM::placePages()
{
    const QSize design = m_designClient - QSize(0, toolbarHeight + statusHeight);
    const QSize growth = Panel2->size() - design;
    PageControl1->setGeometry(
        designPages.x(), designPages.y(),
        std::max(designPages.width() + growth.width(), smallestPages.width()),
        std::max(designPages.height() + growth.height(), smallestPages.height()));
    // The memo takes the room the detail page gains; the other editors keep their size.
    if (const db::ColumnDescription* memo = tableDescription().firstOf(db::ColumnKind::Memo);
        memo && DBMemo1)
        DBMemo1->resize(memo->editorPlace.size() +
                        QSize(std::max(growth.width(), 0), std::max(growth.height(), 0)));
}

void TFKXTRM::keepColumnWidths()
{
    // Widths that cannot be kept (a folder the user may not write) stay for this run only:
    // nothing the clerk typed depends on them.
    QString error;
    (void)forms::writeColumnWidths(forms::columnWidthsFile(), DBGrid1->columnWidths(), &error);
}

bool TFKXTRM::connectDatabases(const db::ConnectionParams& company,
                               const db::ConnectionParams& system, QString* failure)
{
    if (!ADOConnection1->open(company)) {
        *failure = QStringLiteral("ADOConnection1（公司資料庫 %1）：%2")
                       .arg(company.catalog, ADOConnection1->lastError());
        return false;
    }
    ADOQuery1->setStatement(ADOConnection1->dialect().mainList());
    setCondition({});
    if (!ADOQuery1->open())
        forms::showErrorBox(this, ADOQuery1->lastError());
    if (!ADOConnection2->open(system)) {
        *failure = QStringLiteral("ADOConnection2（系統資料庫 %1）：%2")
                       .arg(system.catalog, ADOConnection2->lastError());
        return false;
    }
    return true;
}

void TFKXTRM::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    m_designClient = designOuter - (frameGeometry().size() - size());
    forms::look::fitOuterSize(this, designOuter);
    placePages();
    move(192, 114);
    Panel1->setFocus();
}

void TFKXTRM::closeEvent(QCloseEvent* event)
{
    // Closing the maintenance window ends the program; a row being typed is dropped unstored.
    ADOQuery1->cancel();
    event->accept();
    if (m_queryDialog)
        m_queryDialog->hide();
    QCoreApplication::quit();
}

void TFKXTRM::setBrowseTabVisible(bool visible)
{
    const int index = PageControl1->indexOf(TabSheet2);
    if (!visible && PageControl1->currentIndex() == index)
        PageControl1->setCurrentWidget(TabSheet1);
    PageControl1->setTabVisible(index, visible);
}

void TFKXTRM::showBrowsePage()
{
    setBrowseTabVisible(true);
    PageControl1->setCurrentWidget(TabSheet2);
}

void TFKXTRM::setEditorsReadOnly(bool readOnly)
{
    for (controls::DBEdit* edit : std::as_const(m_typedEdits))
        edit->setReadOnly(readOnly);
    if (DBMemo1)
        DBMemo1->setReadOnly(readOnly);
}

void TFKXTRM::setBrowseCommandsEnabled(bool enabled)
{
    SpeedButton1->setEnabled(enabled);
    SpeedButton2->setEnabled(enabled);
    SpeedButton3->setEnabled(enabled);
    SpeedButton4->setEnabled(enabled);
}

void TFKXTRM::setEditCommandsEnabled(bool enabled)
{
    SpeedButton6->setEnabled(enabled);
    SpeedButton7->setEnabled(enabled);
}

void TFKXTRM::beginRow(bool adding)
{
    // A row that cannot be begun (the list is closed, say) leaves the window browsing, so
    // the toolbar never ends up with every command but Exit disabled.
    const bool wasBrowseTabVisible = PageControl1->isTabVisible(PageControl1->indexOf(TabSheet2));
    QWidget* const front = PageControl1->currentWidget();
    const QString previousMode = EditMode;
    // Hiding the browse page takes the focus off the grid; a refused row gives it back.
    const QPointer<QWidget> focused = focusWidget();
    const bool ok = forms::runCommand(this, [&] {
        EditMode = adding ? addMode : QString();
        setBrowseTabVisible(false);
        setEditorsReadOnly(false);
        setBrowseCommandsEnabled(false);
        forms::require(adding ? ADOQuery1->insert() : ADOQuery1->edit(), *ADOQuery1);
        setEditCommandsEnabled(true);
    });
    if (!ok) {
        EditMode = previousMode;
        setEditorsReadOnly(true);
        setBrowseCommandsEnabled(true);
        setBrowseTabVisible(wasBrowseTabVisible);
        PageControl1->setCurrentWidget(front);
        if (focused)
            focused->setFocus();
        return;
    }
    // The detail page is in front: typing starts at the first editor the user fills.
    focusFirstEditor();
}

void TFKXTRM::focusAfterRow()
{
    // The editors are read-only now; the grid or the toolbar is where the keyboard goes on.
    if (PageControl1->currentWidget() == TabSheet2)
        DBGrid1->setFocus();
    else
        Panel1->setFocus();
}

void TFKXTRM::SpeedButton1Click()
{
    beginRow(true);
}

void TFKXTRM::SpeedButton4Click()
{
    // Editing an empty list would begin a new row without a serial: refused.
    if (ADOQuery1->isOpen() && ADOQuery1->isEmpty())
        return;
    beginRow(false);
}

void TFKXTRM::assignSerial()
{
    QString serial;
    const commands::Outcome numbered = commands::nextSerial(*ADOQuery2, &serial);
    forms::require(numbered.ok, rowKeptMessage(numbered));
    forms::require(ADOQuery1->setFieldText(tableDescription().key().name, serial), *ADOQuery1);
}

void TFKXTRM::refuseTakenSerial()
{
    // Another client stored the same serial first: the next Save numbers the row anew.
    const db::ColumnDescription& key = tableDescription().key();
    const QString taken = ADOQuery1->fieldText(key.name);
    (void)ADOQuery1->setFieldText(key.name, QString());
    forms::require(false, QStringLiteral("%1 %2 已被另一位使用者先用了；請再按一次「存檔」，"
                                         "程式會給下一個%1。\n%3")
                              .arg(key.caption, taken, ADOQuery1->lastError()));
}

void TFKXTRM::SpeedButton6Click()
{
    int refusedColumn = -1;
    const bool saved = forms::runCommand(this, [&] {
        // A row whose earlier save is in doubt keeps its serial: the post looks it up first
        // and writes it again under the same key, so it is never stored twice.
        if (EditMode == addMode && ADOQuery1->state() == db::RecordList::State::Insert &&
            !ADOQuery1->hasUnsettledWrite())
            assignSerial();
        setEditCommandsEnabled(false);
        if (!ADOQuery1->post()) {
            // The row stays in its state; the user can correct it and save again, or cancel.
            refusedColumn = ADOQuery1->refusedColumn();
            setEditCommandsEnabled(true);
            if (EditMode == addMode &&
                ADOQuery1->lastFailure() == db::Connection::Failure::DuplicateKey)
                refuseTakenSerial();
            forms::require(false, *ADOQuery1);
        }
        setBrowseCommandsEnabled(true);
        setEditorsReadOnly(true);
        setBrowseTabVisible(true);
        forms::showMessage(this, QStringLiteral("儲存成功!!"));
    });
    if (saved) {
        // Where the clerk goes on: the grid, or the detail page's first editor, where the
        // list's keys move from row to row.
        if (PageControl1->currentWidget() == TabSheet2)
            DBGrid1->setFocus();
        else
            focusFirstEditor();
    } else {
        focusEditorOf(refusedColumn);
    }
}

void TFKXTRM::focusEditorOf(int column)
{
    const QString field = ADOQuery1->columnNames().value(column);
    for (controls::DBEdit* edit : std::as_const(m_typedEdits)) {
        if (!field.isEmpty() && edit->dataField().compare(field, Qt::CaseInsensitive) == 0) {
            edit->setFocus();
            edit->selectAll();
        }
    }
}

void TFKXTRM::SpeedButton7Click()
{
    const bool cancelled = forms::runCommand(this, [&] {
        // A row whose save may have reached the table is dropped only once that is known.
        forms::require(ADOQuery1->settleUnsettledWrite(), *ADOQuery1);
        forms::require(ADOQuery1->cancel(), *ADOQuery1);
        setEditCommandsEnabled(false);
        setBrowseCommandsEnabled(true);
        setEditorsReadOnly(true);
    });
    if (cancelled)
        focusAfterRow();
}

void TFKXTRM::SpeedButton2Click()
{
    forms::runCommand(this, [&] {
        if (ADOQuery1->eof()) {
            forms::showCaptionedError(this, QStringLiteral("Error"),
                                      QStringLiteral("注意,資料已至檔案結尾!"));
            return;
        }
        forms::require(ADOQuery1->remove(), *ADOQuery1);
    });
}

void TFKXTRM::SpeedButton3Click()
{
    forms::runCommand(this, [&] {
        TFKXTRM02* dialog = m_queryDialog ? m_queryDialog.data() : createQueryDialog();
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
}

TFKXTRM02* TFKXTRM::createQueryDialog()
{
    discardQueryDialog();
    m_queryDialog = new TFKXTRM02(this, this);
    // A second window of the same program keeps the program's instances on the first.
    if (!FKXTRM || FKXTRM == this) {
        FKXTRM02 = m_queryDialog;
        connect(m_queryDialog, &QObject::destroyed, this, [dialog = m_queryDialog.data()] {
            if (FKXTRM02 == dialog)
                FKXTRM02 = nullptr;
        });
    }
    return m_queryDialog;
}

void TFKXTRM::discardQueryDialog()
{
    if (!m_queryDialog)
        return;
    TFKXTRM02* dialog = m_queryDialog;
    m_queryDialog = nullptr;
    if (FKXTRM02 == dialog)
        FKXTRM02 = nullptr;
    dialog->hide();
    dialog->deleteLater();
}

QString TFKXTRM::queryRefusal() const
{
    // Reopening the list would drop the row being typed.
    if (ADOQuery1->isEditing())
        return QStringLiteral("維護視窗正在新增或修改資料，請先存檔或取消，再執行查詢");
    return {};
}

commands::Outcome TFKXTRM::applyCondition(const commands::QueryCondition& condition)
{
    const QString statement = ADOQuery1->statement();
    const QVariantList parameters = ADOQuery1->parameters();
    const commands::Outcome filtered = commands::applyFilter(*ADOQuery1, condition);
    // A list whose open failed keeps the filtered statement, which refresh opens again.
    if (filtered.ok || ADOQuery1->statement() != statement ||
        ADOQuery1->parameters() != parameters)
        setCondition(condition);
    if (!filtered.ok)
        return filtered;
    discardQueryDialog();
    showBrowsePage();
    activateWindow();
    DBGrid1->setFocus();
    return filtered;
}

void TFKXTRM::setCondition(const commands::QueryCondition& condition)
{
    m_conditionText = condition.conditionText;
    m_shownCondition = forms::conditionInCaptions(condition, tableDescription());
    listStatus->setCondition(m_shownCondition);
}

commands::Outcome TFKXTRM::openWholeList()
{
    const commands::Outcome opened =
        commands::refreshWith(*ADOQuery1, ADOConnection1->dialect().mainList(), {});
    if (opened.ok)
        setCondition({});
    return opened;
}

void TFKXTRM::SpeedButton5Click()
{
    close();
}

void TFKXTRM::focusFirstEditor()
{
    if (!m_typedEdits.isEmpty())
        m_typedEdits.constFirst()->setFocus();
}

db::RecordList& TFKXTRM::mainList() const
{
    return *ADOQuery1;
}

db::RecordList& TFKXTRM::serialList() const
{
    return *ADOQuery2;
}

controls::DBGrid& TFKXTRM::listGrid() const
{
    return *DBGrid1;
}

QWidget& TFKXTRM::detailPage() const
{
    return *TabSheet1;
}

const db::TableDescription& TFKXTRM::tableDescription() const
{
    return db::TableDescription::kxtra();
}
