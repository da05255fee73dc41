#include "forms/ListStatus.h"

#include "commands/QueryCondition.h"
#include "db/RecordList.h"
#include "db/TableDescription.h"

#include <QDate>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>

namespace forms {

namespace {

/// A label that never widens the window for a long text: it takes the room it is given and
/// ends a text too long for it with "…", the whole text in its tooltip.
class FittedLabel : public QLabel {
public:
    explicit FittedLabel(QWidget* parent)
        : QLabel(parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect room = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

/// Shows `text` whole in the tooltip of a label that may end it with "…".
void showText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setToolTip(text);
}

} // namespace

QString conditionInCaptions(const commands::QueryCondition& condition,
                            const db::TableDescription& description)
{
    if (condition.isEmpty())
        return QStringLiteral("全部");
    const db::ColumnDescription* described = description.find(condition.column);
    const QString column = described ? described->caption : condition.column;
    // A value of blanks only was taken as empty, which the statement compares with.
    const QString value = condition.value.isEmpty() ? QStringLiteral("（空白）") : condition.value;
    return QStringLiteral("%1 %2 %3").arg(column, condition.op, value);
}

ListStatus::ListStatus(QStatusBar* bar, const db::RecordList* list)
    : QObject(bar)
    , m_list(list)
{
    conditionLabel = new FittedLabel(bar);
    conditionLabel->setObjectName(QStringLiteral("ConditionLabel"));
    bar->addWidget(conditionLabel, 2);
    outOfDateLabel = new FittedLabel(bar);
    outOfDateLabel->setObjectName(QStringLiteral("OutOfDateLabel"));
    QPalette warning = outOfDateLabel->palette();
    warning.setColor(QPalette::WindowText, Qt::darkRed);
    outOfDateLabel->setPalette(warning);
    bar->addWidget(outOfDateLabel, 3);
    outOfDateLabel->hide();
    connect(list, &db::RecordList::outOfDateChanged, this, &ListStatus::showOutOfDate);
}

void ListStatus::setCondition(const QString& shown)
{
    showText(conditionLabel, QStringLiteral("條件：") + shown);
}

void ListStatus::showOutOfDate(bool outOfDate)
{
    if (outOfDate) {
        const QDateTime read = m_list->readAt();
        const QString when = read.toString(read.date() == QDate::currentDate()
                                               ? QStringLiteral("HH:mm:ss")
                                               : QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        showText(outOfDateLabel,
                 QStringLiteral("重新整理失敗：顯示的是 %1 讀到的資料，可能不是最新的").arg(when));
    }
    outOfDateLabel->setVisible(outOfDate);
}

} // namespace forms
