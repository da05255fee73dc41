/*
 * Turns a next step into a sentence for the user, preferring the wording set on the object over
 * the built-in translated texts.
 */
#include "db/NextStep.h"

#include <QCoreApplication>

namespace db {

namespace {

QString tr(const char* text)
{
    // Without a matching translation in context "db", Qt returns the source text itself.
    return QCoreApplication::translate("db", text);
}

} // namespace

QString NextStepWords::operator()(NextStep step) const
{
    // A set wording answers for every step, even when its result is empty.
    if (m_wording)
        return m_wording(step);
    switch (step) {
    case NextStep::SaveAgain:
        return tr("再寫入這筆資料時程式會先查明，不會重複儲存");
    case NextStep::DeleteAgain:
        return tr("再刪除這筆資料時程式會先查明");
    case NextStep::SaveBeforeCancel:
        return tr("請先再寫入一次");
    case NextStep::SaveOrCancel:
        return tr("請先寫入或捨棄這筆資料");
    case NextStep::SaveOrCancelAgain:
        return tr("可以再寫入或捨棄");
    case NextStep::ShortenAndSave:
        return tr("請縮短後再寫入");
    case NextStep::SaveLater:
        return tr("請稍後再寫入");
    case NextStep::RemoveAndSave:
        return tr("請刪除後再寫入");
    }
    // Reached only by a value with no case above, which yields a null string.
    return {};
}

} // namespace db
