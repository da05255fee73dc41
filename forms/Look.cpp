/*
 * Gives windows and widgets a common look through Qt's fonts, palettes, frames and icons. The font
 * makers ask for fixed family names, so the substitutions decide what appears where a family is
 * missing. Icons are painted on a grid of 16 by 16 units, once for each of two pixel densities, by
 * a single drawing routine that knows nothing of the density.
 */
#include "forms/Look.h"

#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace forms::look {

void installFontSubstitutions()
{
    // Substitutes are tried in the order listed, so the closest match stands first.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    QFont::insertSubstitutions(QStringLiteral("細明體"),
                               {QStringLiteral("MingLiU"), QStringLiteral("PMingLiU"),
                                QStringLiteral("AR PL UMing TW"),
                                QStringLiteral("AR PL UMing TW MBE")});
}

QFont sansFont(int pixels)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // Sized in pixels, not points, so the screen's DPI setting doesn't change the text's height
    // against layouts measured in pixels.
    font.setPixelSize(pixels);
    return font;
}

QFont mingFont(int pixels)
{
    QFont font(QStringLiteral("細明體"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixels);
    return font;
}

QFrame* makePanel(QWidget* parent, const QString& name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    return panel;
}

void setWindowFace(QWidget* window)
{
    window->setFont(sansFont(11));
    QPalette face = window->palette();
    face.setColor(QPalette::Window, btnFace());
    window->setPalette(face);
    // Without this a widget that is a child of another would let its parent's background show
    // through instead of the face colour.
    window->setAutoFillBackground(true);
}

void fitOuterSize(QWidget* window, QSize outer)
{
    // The frame is what the window system adds around the client area; it counts only once the
    // window is shown, before that the difference is zero. With a frame of 16 by 39, an outer size
    // of 800 by 600 gives a client area of 784 by 561.
    const QSize frame = window->frameGeometry().size() - window->size();
    window->resize(outer - frame);
}

void setColours(QWidget* widget, const QColor& text, const QColor& background)
{
    QPalette palette = widget->palette();
    // Each group keeps its own colours, so setting one alone would let the widget change colour
    // when it loses focus or is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::ButtonText, text);
        // The default QColor() is invalid and leaves the background as it was.
        if (background.isValid())
            palette.setColor(group, QPalette::Base, background);
    }
    widget->setPalette(palette);
}

namespace {

constexpr int pictureSize = 16;

QPen pen(const QColor& colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void paint(Picture which, QPainter& p)
{
    const QColor green(0x20, 0x9a, 0x30);
    const QColor red(0xd0, 0x20, 0x20);
    const QColor blue(0x20, 0x50, 0xb0);
    const QColor dark(0x40, 0x40, 0x40);
    // There is no default case: a new picture without a case here would come out as a transparent
    // icon.
    switch (which) {
    case Picture::Add:
        p.setPen(pen(green, 3));
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case Picture::Query:
        p.setPen(pen(blue, 2));
        p.drawEllipse(QPointF(6.5, 6.5), 4, 4);
        p.setPen(pen(dark, 3));
        p.drawLine(QPointF(10, 10), QPointF(14, 14));
        break;
    case Picture::Delete:
    case Picture::Cancel:
        p.setPen(pen(red, 3));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case Picture::Modify: {
        p.setPen(pen(dark, 1));
        p.setBrush(QColor(0xf0, 0xc0, 0x30));
        QPainterPath pencil;
        pencil.moveTo(3, 13);
        pencil.lineTo(4, 10);
        pencil.lineTo(11, 3);
        pencil.lineTo(13, 5);
        pencil.lineTo(6, 12);
        pencil.closeSubpath();
        p.drawPath(pencil);
        break;
    }
    case Picture::Save:
        p.setPen(pen(dark, 1));
        p.setBrush(blue);
        // Edges on half units let a pen one unit wide fill whole pixels at scale 1: the line at
        // 2.5 covers 2 to 3.
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 2.5, 7, 4));
        p.drawRect(QRectF(4.5, 9.5, 7, 4));
        break;
    case Picture::Exit:
        p.setPen(pen(dark, 1));
        p.setBrush(QColor(0xb0, 0x80, 0x50));
        p.drawRect(QRectF(3.5, 2.5, 7, 11));
        p.setPen(pen(red, 2));
        p.drawLine(QPointF(8, 8), QPointF(14, 8));
        p.drawLine(QPointF(12, 6), QPointF(14, 8));
        p.drawLine(QPointF(12, 10), QPointF(14, 8));
        break;
    case Picture::Ok:
        p.setPen(pen(green, 3));
        p.drawLine(QPointF(3, 8), QPointF(7, 12));
        p.drawLine(QPointF(7, 12), QPointF(13, 4));
        break;
    }
}

} // namespace

QIcon picture(Picture which)
{
    QIcon icon;
    for (qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(int(pictureSize * scale), int(pictureSize * scale));
        // Must precede the painter: at scale 2 the pixmap has 32 pixels a side but is still
        // painted in 16 units.
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(which, painter);
        // Painting ends before the icon takes the pixmap, which should not be copied while a
        // painter is active on it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace forms::look
