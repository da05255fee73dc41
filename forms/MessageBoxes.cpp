#include "forms/MessageBoxes.h"

#include "forms/ApplicationTitle.h"
#include "forms/OverrideCursor.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextOption>

#include <optional>

namespace forms {

namespace {

/// The most of a text that is ever laid out to be shown in a box: more fits on no screen,
/// and laying out a megabyte of text takes seconds.
constexpr qsizetype maxShownLength = 4000;

/// Height that the box's caption bar, margins, icon, buttons and opened details pane take
/// besides its text, with room to spare.
constexpr int reservedHeight = 320;

/// The start of `text` that fills at most `height` pixels when wrapped at `width` as a box's
/// label wraps it, in whole lines; `whole` tells whether that is all of `text`. A line that
/// could not be broken at a word or character boundary is ended with '\n', since the box
/// would otherwise grow as wide as the screen (and wider) to keep it in one piece.
QString fittingStart(const QString& text, const QFont& font, int width, int height, bool* whole)
{
    // QTextLayout breaks lines at the line separator only; a label breaks them at '\n'.
    QString laidOut = text;
    laidOut.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    QString start;
    qsizetype end = 0;
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        y += line.height();
        if (y > height)
            break;
        if (!start.isEmpty() && !start.endsWith(u'\n')) {
            breaks.setPosition(end);
            if (!breaks.isAtBoundary())
                start += u'\n';
        }
        end = line.textStart() + line.textLength();
        start += QStringView(text).mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    *whole = end == text.size();
    return start;
}

/// The text with a line end after every `longestRun` characters of a run that has no place
/// to break a line (a long word, a hex dump). Qt takes time that grows with the square of such
/// a run to lay it out: a megabyte of it in the details pane would take minutes to open.
QString withBreaksInLongRuns(const QString& text)
{
    constexpr qsizetype longestRun = 1000;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    QString result;
    qsizetype copied = 0;
    qsizetype runStart = 0;
    for (qsizetype next = breaks.toNextBoundary(); next >= 0; next = breaks.toNextBoundary()) {
        for (qsizetype cut = runStart + longestRun; cut < next; cut += longestRun) {
            const qsizetype at = text[cut].isLowSurrogate() ? cut - 1 : cut;
            result += QStringView(text).mid(copied, at - copied);
            result += u'\n';
            copied = at;
        }
        runStart = next;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

/// Sets the box's text; a text too long for the screen is cut to its start, with a mark, and
/// goes whole under the box's details.
void setFittingText(QMessageBox& box, const QString& text)
{
    const QRect available = box.screen()->availableGeometry();
    // QMessageBox makes itself no narrower than this (its own rule); its icon and margins take
    // the rest. The text is at most as high as when wrapped here.
    const int wrapWidth = qMin(available.width() / 2, 500) - 100;
    const int lineHeight = box.fontMetrics().lineSpacing();
    const int textHeight = qMax(available.height() - reservedHeight, 4 * lineHeight);
    const QString head = text.left(maxShownLength);
    bool whole = false;
    if (text.size() <= maxShownLength) {
        fittingStart(head, box.font(), wrapWidth, textHeight, &whole);
        if (whole) {
            box.setText(text);
            return;
        }
    }
    QString shown = fittingStart(head, box.font(), wrapWidth, textHeight - 3 * lineHeight, &whole);
    while (!shown.isEmpty() && shown.back().isSpace())
        shown.chop(1);
    box.setText(shown +
                QStringLiteral("\n\n……（訊息太長，以上只是開頭；全文請按「顯示詳細資料」）"));
    box.setDetailedText(withBreaksInLongRuns(text));

    // Qt labels the details button in English and turns "Show" into "Hide" on each click; it
    // is the box's only button besides OK.
    QAbstractButton* details = nullptr;
    for (QAbstractButton* button : box.findChildren<QAbstractButton*>()) {
        if (box.buttonRole(button) == QMessageBox::ActionRole)
            details = button;
    }
    if (!details)
        return;
    const auto relabel = [&box, details] {
        const auto* pane = box.findChild<QTextEdit*>();
        const bool open = pane && pane->isVisibleTo(&box);
        details->setText(open ? QStringLiteral("隱藏詳細資料…") : QStringLiteral("顯示詳細資料…"));
    };
    relabel();
    // Queued, so it comes after the box's own handling of the click.
    QObject::connect(details, &QAbstractButton::clicked, &box, relabel, Qt::QueuedConnection);
}

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, QString(), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setTextFormat(Qt::PlainText);
    setFittingText(box, text);
    // A box that a waiting command shows is answered with the ordinary pointer.
    std::optional<OverrideCursor> pointer;
    if (hasOverrideCursor())
        pointer.emplace(Qt::ArrowCursor);
    box.exec();
}

// The window property that holds the running command's caption.
constexpr char captionProperty[] = "kxtrmCommandCaption";

} // namespace

CommandCaption::CommandCaption(QWidget* window, const QString& caption)
    : m_window(window)
{
    if (!m_window)
        return;
    m_previous = m_window->property(captionProperty);
    m_window->setProperty(captionProperty, caption);
}

CommandCaption::~CommandCaption()
{
    if (m_window)
        m_window->setProperty(captionProperty, m_previous);
}

QString commandCaption(const QWidget* parent)
{
    // A dialog the command opens over the window shows its boxes over itself.
    for (const QWidget* widget = parent; widget; widget = widget->parentWidget()) {
        const QVariant caption = widget->property(captionProperty);
        if (caption.isValid())
            return caption.toString();
    }
    return applicationTitle();
}

QString withFullStop(const QString& message)
{
    if (message.isEmpty() || message.back() <= QChar(u'.'))
        return message;
    return message + u'.';
}

void showErrorBox(QWidget* parent, const QString& message)
{
    showBox(parent, QMessageBox::Critical, commandCaption(parent), withFullStop(message));
}

void showApplicationError(const QString& message)
{
    showBox(nullptr, QMessageBox::Critical, QStringLiteral("Application Error"), message);
}

void showMessage(QWidget* parent, const QString& text)
{
    showBox(parent, QMessageBox::NoIcon, commandCaption(parent), text);
}

void showCaptionedError(QWidget* parent, const QString& caption, const QString& text)
{
    showBox(parent, QMessageBox::Critical, caption, text);
}

} // namespace forms
