#include "controls/DBMemo.h"

#include "controls/FieldLink.h"

#include <QKeyEvent>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

#include <utility>

namespace controls {

namespace {

// What the document holds where the user typed a line break: paragraph and line separators
// (Return, Shift+Return), and frame marks.
bool isTypedBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case QChar::ParagraphSeparator:
    case QChar::LineSeparator:
    case 0xfdd0:
    case 0xfdd1:
        return true;
    default:
        return false;
    }
}

// The editor's text as typed: toPlainText() would also turn no-break spaces into spaces.
QString typedText(QString raw)
{
    for (QChar& c : raw) {
        if (isTypedBreak(c))
            c = u'\n';
    }
    return raw;
}

// Length of the stored line break at `i`: 2 for CR LF, 1 for a lone CR or LF, 0 for none.
qsizetype breakLength(const QString& stored, qsizetype i)
{
    if (stored[i] == u'\r')
        return i + 1 < stored.size() && stored[i + 1] == u'\n' ? 2 : 1;
    return stored[i] == u'\n' ? 1 : 0;
}

// The stored text as the editor shows it: every line break one LF.
QString editorForm(const QString& stored)
{
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size();) {
        const qsizetype n = breakLength(stored, i);
        out += n ? u'\n' : stored[i];
        i += n ? n : 1;
    }
    return out;
}

// Where the character `shownIndex` of the editor's form starts in the stored text.
qsizetype storedIndex(const QString& stored, qsizetype shownIndex)
{
    qsizetype i = 0;
    for (; shownIndex > 0 && i < stored.size(); --shownIndex)
        i += std::max<qsizetype>(breakLength(stored, i), 1);
    return i;
}

// The form of a line break typed in place of stored[from, to): that of the break ending the
// line, else of the last break before it, else LF.
QString breakFor(const QString& stored, qsizetype from, qsizetype to)
{
    for (qsizetype i = to; i < stored.size(); ++i) {
        if (const qsizetype n = breakLength(stored, i))
            return stored.mid(i, n);
    }
    for (qsizetype i = from - 1; i >= 0; --i) {
        if (stored[i] == u'\n')
            return i > 0 && stored[i - 1] == u'\r' ? QStringLiteral("\r\n") : QStringLiteral("\n");
        if (stored[i] == u'\r')
            return QStringLiteral("\r");
    }
    return QStringLiteral("\n");
}

} // namespace

DBMemo::DBMemo(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_link(new FieldLink(this))
{
    // Tab leaves the memo, as in the other editors, instead of typing a tab into the field.
    setTabChangesFocus(true);
    connect(m_link, &FieldLink::changed, this, &DBMemo::showField);
    connect(this, &QPlainTextEdit::textChanged, this, &DBMemo::userEdited);
}

void DBMemo::setDataSource(DataSource* source)
{
    m_link->setDataSource(source);
}

DataSource* DBMemo::dataSource() const
{
    return m_link->dataSource();
}

void DBMemo::setDataField(const QString& field)
{
    m_link->setField(field);
}

QString DBMemo::dataField() const
{
    return m_link->field();
}

void DBMemo::keyPressEvent(QKeyEvent* event)
{
    if (FieldLink::isAccelerator(*event)) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DBMemo::showField()
{
    const QString value = m_link->text();
    QString shown = document()->toRawText();
    if (value == m_stored && shown == m_shown)
        return;
    const QString form = editorForm(value);
    // Setting the same text again would move the cursor while the user types.
    if (typedText(shown) != form) {
        m_showing = true;
        setPlainText(form);
        m_showing = false;
        shown = document()->toRawText();
    }
    m_stored = value;
    m_shown = shown;
}

QString DBMemo::storedForm(const QString& shown) const
{
    const qsizetype oldSize = m_shown.size();
    const qsizetype newSize = shown.size();
    // The edit ends at the cursor when the text after it is unchanged: that places a break
    // typed next to another one on the line the user typed it in.
    const qsizetype cursor = textCursor().position();
    qsizetype suffix = newSize - cursor;
    if (cursor < 0 || suffix > oldSize ||
        QStringView(shown).sliced(cursor) != QStringView(m_shown).last(suffix))
        suffix = -1;
    qsizetype prefix = 0;
    const qsizetype prefixLimit =
        suffix < 0 ? std::min(oldSize, newSize) : std::min(cursor, oldSize - suffix);
    while (prefix < prefixLimit && m_shown[prefix] == shown[prefix])
        ++prefix;
    if (suffix < 0) {
        suffix = 0;
        while (suffix < oldSize - prefix && suffix < newSize - prefix &&
               m_shown[oldSize - 1 - suffix] == shown[newSize - 1 - suffix])
            ++suffix;
    }
    // Only what changed is converted; the rest is copied from the stored text as it was.
    const qsizetype from = storedIndex(m_stored, prefix);
    const qsizetype to = storedIndex(m_stored, oldSize - suffix);
    const QString lineBreak = breakFor(m_stored, from, to);
    QString typed;
    for (QChar c : QStringView(shown).sliced(prefix, newSize - suffix - prefix)) {
        if (isTypedBreak(c))
            typed += lineBreak;
        else
            typed += c;
    }
    return m_stored.first(from) + typed + m_stored.sliced(to);
}

void DBMemo::userEdited()
{
    if (m_showing)
        return;
    const QString shown = document()->toRawText();
    if (shown == m_shown)
        return;
    if (!isReadOnly() && isEnabled()) {
        const QString text = storedForm(shown);
        // Taken before the write: the list reports the new row back to showField at once.
        QString oldStored = std::exchange(m_stored, text);
        QString oldShown = std::exchange(m_shown, shown);
        if (m_link->write(text))
            return;
        m_stored = std::move(oldStored);
        m_shown = std::move(oldShown);
    }
    // Not while the document is still reporting the change.
    QTimer::singleShot(0, this, &DBMemo::showField);
}

} // namespace controls
