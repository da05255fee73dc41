#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QStatusBar;

namespace commands {
struct QueryCondition;
}

namespace db {
class RecordList;
class TableDescription;
} // namespace db

namespace forms {

/// `condition` as the clerk reads the list: the column by its caption in `description`, the
/// operator, then the value as typed (序號 >= 9990); 全部 for an empty condition.
QString conditionInCaptions(const commands::QueryCondition& condition,
                            const db::TableDescription& description);

/// What the maintenance window's status bar tells of its list, so the clerk sees it without
/// opening anything: the condition the rows meet, and, while the rows are those of before a
/// reading that failed, when they were read and that they may be out of date.
class ListStatus : public QObject {
    Q_OBJECT

public:
    ListStatus(QStatusBar* bar, const db::RecordList* list);

    /// Shows `shown`, the condition in the captions' words.
    void setCondition(const QString& shown);

    QLabel* conditionLabel = nullptr;
    QLabel* outOfDateLabel = nullptr;

private:
    void showOutOfDate(bool outOfDate);

    const db::RecordList* m_list;
};

} // namespace forms
