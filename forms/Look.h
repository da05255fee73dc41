#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QSize>

class QFrame;
class QString;
class QWidget;

/// Colours, fonts and button pictures the two windows share.
namespace forms::look {

inline QColor btnFace()
{
    return QColor(0xF0, 0xF0, 0xF0);
}
inline QColor hotLight()
{
    return QColor(0x00, 0x66, 0xCC);
}
inline QColor skyBlue()
{
    return QColor(0xA6, 0xCA, 0xF0);
}
inline QColor menuHighlight()
{
    return QColor(0x33, 0x99, 0xFF);
}

/// Maps the Windows fonts the windows ask for onto fonts installed here.
void installFontSubstitutions();
/// "MS Sans Serif" at the given pixel height: the windows' base font.
QFont sansFont(int pixels);
/// "細明體", the Ming font of the button captions, at the given pixel height.
QFont mingFont(int pixels);

/// A raised panel, as the windows' toolbars and bodies are.
QFrame* makePanel(QWidget* parent, const QString& name);
/// The face of the program's windows: base font and button-face colour.
void setWindowFace(QWidget* window);
/// Resizes a shown window so that its outer size, frame included, is `outer`.
void fitOuterSize(QWidget* window, QSize outer);

/// Sets a widget's text and background colours for every state, disabled included.
void setColours(QWidget* widget, const QColor& text, const QColor& background = QColor());

enum class Picture { Add, Query, Delete, Modify, Save, Cancel, Exit, Ok };
/// Small pictures drawn in code, so they look the same on every platform.
QIcon picture(Picture which);

} // namespace forms::look
