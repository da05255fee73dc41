#include "controls/DBMemo.h"

#include "controls/FieldLink.h"

#include <QTextDocument>
#include <QTimer>

namespace controls {

namespace {

// The editor's text as typed: toPlainText() would also turn no-break spaces into spaces.
QString typedText(const QTextDocument& document)
{
    QString text = document.toRawText();
    for (QChar& c : text) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xfdd0: // frame start and end marks
        case 0xfdd1:
            c = u'\n';
            break;
        default:
            break;
        }
    }
    return text;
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

void DBMemo::showField()
{
    QString value = m_link->text();
    m_crlf = value.contains(QStringLiteral("\r\n"));
    if (m_crlf)
        value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Setting the same text again would move the cursor while the user types.
    if (typedText(*document()) == value)
        return;
    m_showing = true;
    setPlainText(value);
    m_showing = false;
}

void DBMemo::userEdited()
{
    if (m_showing)
        return;
    QString text = typedText(*document());
    if (m_crlf)
        text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    if (!isReadOnly() && isEnabled() && m_link->write(text))
        return;
    // Not while the document is still reporting the change.
    QTimer::singleShot(0, this, &DBMemo::showField);
}

} // namespace controls
