/*
 * Lets the user state one filter condition and hands it to a QueryTarget. The constructor builds
 * two tab pages and fills the field chooser from ADOQuery1 through DataSource1.
 * SpeedButton3Click() turns the advanced page into m_condition and shows its text in Memo1. OK
 * runs applyCondition(), where a condition from the general page replaces m_condition before the
 * target gets it. Cancel, the exit button and Escape end in SpeedButton4Click(), which only hides
 * the window, so its entries and m_condition last until the next showing.
 */
#include "forms/UKXTRM02.h"

#include "controls/DBLookupComboBox.h"
#include "controls/DataSource.h"
#include "db/Connection.h"
#include "db/Dialect.h"
#include "db/RecordList.h"
#include "db/TableDescription.h"
#include "forms/Command.h"
#include "forms/Look.h"
#include "forms/QueryTarget.h"
#include "forms/MessageBoxes.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Constructing a dialog does not set this pointer: the code that creates one has to, and a user of
// it must allow for null.
TFKXTRM02* FKXTRM02 = nullptr;

namespace {

// With `withEmpty` a blank item ends the list, so the user can go back to no operator; without it
// a choice can be changed but not taken back.
QComboBox* makeOperatorBox(QWidget* parent, const char* name, QRect place, bool withEmpty)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(place);
    box->setFont(forms::look::sansFont(16));
    box->setEditable(false); // only its items can be chosen
    QStringList items = db::Dialect::filterOperators();
    if (withEmpty)
        items << QString();
    box->addItems(items);
    // addItems() on an empty box selects the first item. Going back to -1 keeps currentText()
    // empty until the user picks an operator.
    box->setCurrentIndex(-1);
    return box;
}

// The OK and Cancel buttons carry no caption: their picture holds a sign and the word.
QPixmap wordPicture(forms::look::Picture sign, const QString& word, const QFont& font)
{
    // Double density: 120 x 40 device pixels stand for 60 x 20 logical ones. Once the ratio is set
    // the painter counts in logical units, so the sign covers x 2 to 18 and the word has 22 to 60.
    const qreal scale = 2.0;
    QPixmap pixmap(int(60 * scale), int(20 * scale));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.drawPixmap(2, 2, forms::look::picture(sign).pixmap(QSize(16, 16), scale));
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(22, 0, 38, 20), Qt::AlignVCenter | Qt::AlignLeft, word);
    return pixmap;
}

} // namespace

// `target` is kept as a plain pointer and not owned: it must not be null and must stay alive as
// long as the dialog can be used.
TFKXTRM02::TFKXTRM02(QWidget* owner, QueryTarget* target)
    : QWidget(owner, Qt::Dialog)
    , m_target(target)
{
    setObjectName(QStringLiteral("FKXTRM02"));
    setWindowTitle(QStringLiteral("FKXTRM02"));
    // The dialog never keeps the program running once the maintenance window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    forms::look::setWindowFace(this);

    ADOQuery1 = new db::RecordList(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    // Linked before buildAdvancedPage(), which gives DataSource1 to the field chooser. The record
    // list has no statement yet; it is opened at the end of the constructor.
    DataSource1 = new controls::DataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->setRecordList(ADOQuery1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = forms::look::makePanel(this, QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    SpeedButton5 =
        makeButton(Panel1, "SpeedButton5", QStringLiteral("&x離開"), QRect(364, 0, 38, 41), 12);
    // Replaces the sans font that makeButton() has just set.
    SpeedButton5->setFont(forms::look::mingFont(12));
    SpeedButton5->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    SpeedButton5->setIcon(forms::look::picture(forms::look::Picture::Exit));
    connect(SpeedButton5, &QToolButton::clicked, this, &TFKXTRM02::SpeedButton4Click);
    layout->addWidget(Panel1);

    Panel2 = forms::look::makePanel(this, QStringLiteral("Panel2"));
    PageControl1 = new QTabWidget(Panel2);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(0, 5, 406, 276);
    PageControl1->setFont(forms::look::sansFont(16));
    // PageControl1 must exist by now, as both pages add themselves to it. The pages in turn create
    // Edit1 and Edit2, which are connected to OK further down.
    buildGeneralPage();
    buildAdvancedPage();
    PageControl1->setCurrentWidget(TabSheet1);

    SpeedButton1 = makeButton(Panel2, "SpeedButton1", QString(), QRect(120, 285, 80, 30), 13);
    SpeedButton1->setIcon(
        wordPicture(forms::look::Picture::Ok, QStringLiteral("確定"), forms::look::mingFont(13)));
    // The logical size wordPicture() draws; a smaller icon size would shrink the word.
    SpeedButton1->setIconSize(QSize(60, 20));
    // The word exists only as pixels, so assistive tools need it as a name.
    SpeedButton1->setAccessibleName(QStringLiteral("確定"));
    connect(SpeedButton1, &QToolButton::clicked, this, &TFKXTRM02::SpeedButton1Click);
    SpeedButton4 = makeButton(Panel2, "SpeedButton4", QString(), QRect(220, 285, 80, 30), 13);
    SpeedButton4->setIcon(wordPicture(forms::look::Picture::Cancel, QStringLiteral("取消"),
                                      forms::look::mingFont(13)));
    SpeedButton4->setIconSize(QSize(60, 20));
    SpeedButton4->setAccessibleName(QStringLiteral("取消"));
    connect(SpeedButton4, &QToolButton::clicked, this, &TFKXTRM02::SpeedButton4Click);
    layout->addWidget(Panel2, 1);
    // OK and Cancel take no focus: Enter in a value box presses OK.
    for (QLineEdit* edit : {Edit1, Edit2})
        connect(edit, &QLineEdit::returnPressed, SpeedButton1, &QAbstractButton::click);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    layout->addWidget(StatusBar1);

    // Panel1 takes 41 and the status bar 19, which leaves 319 for Panel2; its lowest buttons end
    // at 285 + 30 = 315.
    resize(412, 379);

    // The field list comes through the maintenance window's system connection; a list that
    // cannot be opened leaves the field chooser empty.
    db::Connection* system = target->systemConnection();
    // The statement is written in the dialect of the connection it runs on, so both come from the
    // same object.
    ADOQuery1->setConnection(system);
    ADOQuery1->setStatement(system->dialect().fieldList());
    // The dialog is still hidden, so the message goes to the owner. Construction is complete
    // either way, and the general page needs nothing from this list.
    if (!ADOQuery1->open())
        forms::showErrorBox(owner, ADOQuery1->lastError());
}

TFKXTRM02::~TFKXTRM02() = default;

// A click leaves the focus in the box being edited. An ampersand in the caption gives an Alt
// shortcut, such as Alt+C for the clear button; the picture buttons pass an empty caption and get
// none.
QToolButton* TFKXTRM02::makeButton(QWidget* parent, const char* name, const QString& caption,
                                   QRect place, int fontPixels)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setFont(forms::look::sansFont(fontPixels));
    button->setText(caption);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void TFKXTRM02::buildGeneralPage()
{
    TabSheet1 = new QWidget();
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet1->setFont(forms::look::sansFont(13));
    PageControl1->addTab(TabSheet1, QStringLiteral("一般選項"));
    // The general page compares the serial.
    Label1 = new QLabel(db::TableDescription::kxtra().key().label(), TabSheet1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(20, 15);
    // No layout sizes this label. At Qt's default width of 100 it would reach x 120, under
    // ComboBox1, which starts at 70.
    Label1->adjustSize();
    ComboBox1 = makeOperatorBox(TabSheet1, "ComboBox1", QRect(70, 10, 71, 24), false);
    Edit1 = new QLineEdit(TabSheet1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(150, 10, 226, 24);
    Edit1->setFont(forms::look::sansFont(16));
}

void TFKXTRM02::buildAdvancedPage()
{
    TabSheet2 = new QWidget();
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet2->setFont(forms::look::sansFont(13));
    PageControl1->addTab(TabSheet2, QStringLiteral("進階設定"));

    DBLookupComboBox1 = new controls::DBLookupComboBox(TabSheet2);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setGeometry(10, 30, 181, 24);
    DBLookupComboBox1->setFont(forms::look::sansFont(16));
    DBLookupComboBox1->setListSource(DataSource1);
    DBLookupComboBox1->setListField(QStringLiteral("ITEM"));

    ComboBox2 = makeOperatorBox(TabSheet2, "ComboBox2", QRect(190, 30, 71, 24), true);
    Edit2 = new QLineEdit(TabSheet2);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(260, 30, 136, 24);
    Edit2->setFont(forms::look::sansFont(16));

    GroupBox1 = new QGroupBox(QStringLiteral("條件關係"), TabSheet2);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(10, 60, 185, 51);
    GroupBox1->setFont(forms::look::sansFont(16));
    RadioButton1 = new QRadioButton(QStringLiteral("AND"), GroupBox1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setGeometry(16, 22, 70, 22);
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("OR"), GroupBox1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setGeometry(100, 22, 70, 22);

    SpeedButton2 = makeButton(TabSheet2, "SpeedButton2", QStringLiteral("清除(&C)"),
                              QRect(215, 75, 80, 30), 13);
    connect(SpeedButton2, &QToolButton::clicked, this, &TFKXTRM02::SpeedButton2Click);
    SpeedButton3 = makeButton(TabSheet2, "SpeedButton3", QStringLiteral("加入(&A)"),
                              QRect(305, 75, 80, 30), 13);
    connect(SpeedButton3, &QToolButton::clicked, this, &TFKXTRM02::SpeedButton3Click);

    Memo1 = new QPlainTextEdit(TabSheet2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(5, 120, 391, 111);
    Memo1->setFont(forms::look::sansFont(16));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TFKXTRM02::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Size and place are set at the first showing only, so a dialog hidden and shown again stays
    // where the user moved it.
    if (m_placed)
        return;
    m_placed = true;
    forms::look::fitOuterSize(this, QSize(420, 413));
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        // Half of 420 x 413, rounded down. On a free area of 1920 x 1040 at the origin the centre
        // is (959, 519), so the window goes to (749, 313).
        move(area.center() - QPoint(210, 206));
    }
}

void TFKXTRM02::keyPressEvent(QKeyEvent* event)
{
    // Escape that no control used cancels, as in any dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        SpeedButton4Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFKXTRM02::SpeedButton3Click()
{
    forms::runCommand(this, [&] {
        // Each press replaces the former condition instead of extending it.
        m_condition = commands::QueryCondition::fromAdvanced(
            DBLookupComboBox1->currentText(), ComboBox2->currentText(), Edit2->text());
        Memo1->setPlainText(m_condition.conditionText);
    });
}

void TFKXTRM02::SpeedButton2Click()
{
    Memo1->clear();
}

// Hides without deleting, so pointers to the dialog stay valid.
void TFKXTRM02::SpeedButton4Click()
{
    hide();
}

void TFKXTRM02::SpeedButton1Click()
{
    forms::runCommand(this, [&] { applyCondition(); });
}

// The call to the target stays last, because it can close this dialog.
void TFKXTRM02::applyCondition()
{
    // Asked before the boxes are read, so that a refusal comes ahead of any change to m_condition.
    forms::require(m_target->queryRefusal().isEmpty(), m_target->queryRefusal());

    // A general condition wins over one added on the advanced page and overwrites it for later
    // presses of OK too. When there is none, the added one stands.
    if (const auto general =
            commands::QueryCondition::fromGeneral(ComboBox1->currentText(), Edit1->text())) {
        m_condition = *general;
        forms::showMessage(this, m_condition.conditionText);
    }
    // Neither page gave a condition: the dialog stays open and the list is left as it is.
    if (m_condition.isEmpty())
        return;

    // The window closes this dialog once its list shows the rows that meet the condition.
    forms::require(m_target->applyCondition(m_condition));
}
