#pragma once

#include "commands/QueryCondition.h"

#include <QWidget>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QueryTarget;

namespace db {
class RecordList;
}

namespace controls {
class DataSource;
class DBLookupComboBox;
} // namespace controls

/// The query dialog: one condition on the serial (general page) or on any field that the
/// field dictionary lists for the table (advanced page), applied to the maintenance window's
/// list.
class TFKXTRM02 : public QWidget {
    Q_OBJECT

public:
    /// Creates the dialog hidden, owned by `owner`, and opens its field list through the
    /// target's system connection.
    TFKXTRM02(QWidget* owner, QueryTarget* target);
    ~TFKXTRM02() override;

    void SpeedButton1Click(); // OK
    void SpeedButton2Click(); // Clear
    void SpeedButton3Click(); // Add condition
    void SpeedButton4Click(); // Cancel

    /// The condition OK applies when the general page gives none.
    const commands::QueryCondition& condition() const { return m_condition; }

    db::RecordList* ADOQuery1 = nullptr;
    controls::DataSource* DataSource1 = nullptr;

    QFrame* Panel1 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QFrame* Panel2 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    controls::DBLookupComboBox* DBLookupComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildGeneralPage();
    void buildAdvancedPage();
    QToolButton* makeButton(QWidget* parent, const char* name, const QString& caption, QRect place,
                            int fontPixels);
    void applyCondition();

    QueryTarget* m_target;
    commands::QueryCondition m_condition;
    bool m_placed = false;
};

/// The query dialog; discarded by an applied query and created again by the next one.
extern TFKXTRM02* FKXTRM02;
