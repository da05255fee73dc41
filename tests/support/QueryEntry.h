#pragma once

#include "controls/DBLookupComboBox.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Typing.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace testsupport {

/// Opens the query dialog with the toolbar's Query button.
inline void openQuery(const ProgramFixture& p)
{
    ProgramFixture::click(p.w()->SpeedButton3);
    QVERIFY(FKXTRM02);
    QVERIFY(FKXTRM02->isVisible());
}

/// States a condition in the open query dialog as the user does: on the general page (the
/// serial) when `general` is set, else on the advanced page with 加入 (`column` empty chooses
/// no field).
inline void stateCondition(bool general, const QString& column, const QString& op,
                           const QString& value)
{
    const auto chooseOperator = [](QComboBox* box, const QString& text) {
        box->setCurrentIndex(box->findText(text));
    };
    if (general) {
        FKXTRM02->PageControl1->setCurrentWidget(FKXTRM02->TabSheet1);
        chooseOperator(FKXTRM02->ComboBox1, op);
        FKXTRM02->Edit1->clear();
        typeText(FKXTRM02->Edit1, value);
        return;
    }
    FKXTRM02->PageControl1->setCurrentWidget(FKXTRM02->TabSheet2);
    QComboBox* chooser = FKXTRM02->DBLookupComboBox1;
    chooser->setCurrentIndex(-1);
    for (int i = 0; i < chooser->count(); ++i) {
        if (!column.isEmpty() && chooser->itemText(i).startsWith(column))
            chooser->setCurrentIndex(i);
    }
    chooseOperator(FKXTRM02->ComboBox2, op);
    FKXTRM02->Edit2->clear();
    typeText(FKXTRM02->Edit2, value);
    ProgramFixture::click(FKXTRM02->SpeedButton3);
}

/// Opens the query dialog, states the condition and presses OK; the dialog is gone after.
inline void applyQuery(const ProgramFixture& p, bool general, const QString& column,
                       const QString& op, const QString& value)
{
    openQuery(p);
    stateCondition(general, column, op, value);
    MessageBoxCatcher catcher;
    ProgramFixture::click(FKXTRM02->SpeedButton1);
    QTRY_VERIFY2(!FKXTRM02, qPrintable(catcher.boxes.value(0).text));
}

} // namespace testsupport
