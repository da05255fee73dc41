/*
 * Paints four arrow buttons and turns clicks on them into moves of a data source. A click goes
 * through pressed() to the source, and the source's recordChanged leads back to updateButtons(),
 * the only place where a button gets enabled. The pointer to the source is a plain one, so a
 * handler on the source's destroyed signal has to clear it before it is read again.
 */
#include "controls/DBNavigator.h"

#include "controls/DataSource.h"
#include "db/RecordList.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace controls {

namespace {

using Button = DBNavigator::Button;

// A small black triangle, with a bar for first and last, pointing the way of the move.
QIcon arrowIcon(Button which)
{
    constexpr int size = 16;
    // 32 by 32 device pixels at a ratio of 2: the painter works in coordinates from 0 to 16.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const bool back = which == Button::First || which == Button::Prior;
    const bool bar = which == Button::First || which == Button::Last;
    // Drawn pointing right, mirrored for the backward moves.
    if (back) {
        // Together these map x to 16 - x, so a tip at 10.5 lands at 5.5. Scaling first would put
        // the drawing at negative x, outside the pixmap.
        painter.translate(size, 0);
        painter.scale(-1, 1);
    }
    // With a bar the triangle spans 4 to 10.5 and the bar 11 to 13; without one it spans 5.5 to
    // 12, near the middle.
    const qreal left = bar ? 4 : 5.5;
    QPainterPath triangle;
    triangle.moveTo(left, 3);
    triangle.lineTo(left + 6.5, 8);
    triangle.lineTo(left, 13);
    triangle.closeSubpath();
    painter.drawPath(triangle);
    if (bar)
        painter.drawRect(QRectF(left + 7, 3, 2, 10));
    // Painting has to end before the icon takes its copy of the pixmap.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

DBNavigator::DBNavigator(QWidget* parent)
    : QWidget(parent)
{
    struct Face {
        Button which;
        QString name;
        QString tip;
    };
    const Face faces[] = {
        {Button::First, QStringLiteral("First"), tr("第一筆")},
        {Button::Prior, QStringLiteral("Prior"), tr("上一筆")},
        {Button::Next, QStringLiteral("Next"), tr("下一筆")},
        {Button::Last, QStringLiteral("Last"), tr("最後一筆")},
    };
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const Face& face : faces) {
        auto* button = new QToolButton(this);
        button->setObjectName(face.name);
        button->setToolTip(face.tip);
        button->setAccessibleName(face.tip);
        button->setIcon(arrowIcon(face.which));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setEnabled(false);
        // Mouse only: as Tab stops the four buttons would stand between the toolbar and the
        // editors, and Space on one would try a move.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this,
                [this, which = face.which] { pressed(which); });
        layout->addWidget(button, 1);
        // The enum value is the array index, here and in button(), so the enumerators must stay 0
        // to 3.
        m_buttons[static_cast<std::size_t>(face.which)] = button;
    }
}

void DBNavigator::setDataSource(DataSource* source)
{
    if (m_source == source)
        return;
    // This also drops the destroyed handler; otherwise the death of the old source would clear the
    // pointer to the new one.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &DataSource::recordChanged, this, &DBNavigator::updateButtons);
        connect(source, &QObject::destroyed, this, [this] {
            m_source = nullptr;
            updateButtons();
        });
    }
    updateButtons();
}

DataSource* DBNavigator::dataSource() const
{
    return m_source;
}

QAbstractButton* DBNavigator::button(Button which) const
{
    return m_buttons[static_cast<std::size_t>(which)];
}

// The result of a move is not needed here: the source reports a failure or refusal by its own
// signals.
void DBNavigator::pressed(Button which)
{
    if (!m_source)
        return;
    switch (which) {
    case Button::First:
        m_source->first();
        break;
    case Button::Prior:
        m_source->prior();
        break;
    case Button::Next:
        m_source->next();
        break;
    case Button::Last:
        m_source->last();
        break;
    }
}

// Position is asked only of an open list with rows. Editing is not considered, so a button can
// stay enabled while a row is edited; the source then answers the click with moveRefused.
void DBNavigator::updateButtons()
{
    const db::RecordList* list = m_source ? m_source->recordList() : nullptr;
    const bool rows = list && list->isOpen() && !list->isEmpty();
    const bool back = rows && !list->bof();
    const bool forward = rows && !list->eof();
    button(Button::First)->setEnabled(back);
    button(Button::Prior)->setEnabled(back);
    button(Button::Next)->setEnabled(forward);
    button(Button::Last)->setEnabled(forward);
}

} // namespace controls
