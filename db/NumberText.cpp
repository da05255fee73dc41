#include "db/NumberText.h"

#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace db {

namespace {

// The full-width forms of the characters a number is written with; nothing else is mapped,
// so "½" or "²" are never taken for digits.
QString asciiForms(const QString& text)
{
    QString ascii = text;
    for (QChar& c : ascii) {
        const char16_t unit = c.unicode();
        if (unit >= 0xFF10 && unit <= 0xFF19) // ０ to ９
            c = QChar(u'0' + (unit - 0xFF10));
        else if (unit == 0xFF0B) // ＋
            c = u'+';
        else if (unit == 0xFF0D) // －
            c = u'-';
        else if (unit == 0xFF0E) // ．
            c = u'.';
        else if (unit == 0xFF0C) // ，
            c = u',';
    }
    return ascii;
}

// Whether a decimal number's text lies beyond a double's range: some database would store it
// as infinity, or not at all, and the row could never be found again by its stored text.
bool beyondDouble(const QString& number)
{
    const QByteArray latin = number.toLatin1();
    errno = 0;
    const double parsed = std::strtod(latin.constData(), nullptr);
    return !std::isfinite(parsed) || (errno == ERANGE && parsed != 0.0);
}

} // namespace

TypedNumber readTypedNumber(const QString& typed)
{
    QString text = asciiForms(typed.trimmed());
    if (text.isEmpty())
        return {};
    static const QRegularExpression named(QStringLiteral("^[+-]?(inf|infinity|nan)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (named.match(text).hasMatch())
        return {TypedNumber::Kind::NotFinite, {}};
    static const QRegularExpression grouped(
        QStringLiteral("^([+-]?)([0-9]{1,3}(?:,[0-9]{3})+)(\\.[0-9]*)?$"));
    if (const QRegularExpressionMatch match = grouped.match(text); match.hasMatch())
        text = match.captured(1) + match.captured(2).remove(u',') + match.captured(3);
    // [0-9], not \d, which takes the digits of every script.
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!decimal.match(text).hasMatch())
        return {TypedNumber::Kind::NotANumber, {}};
    if (beyondDouble(text))
        return {TypedNumber::Kind::NotFinite, {}};
    return {TypedNumber::Kind::Number, text};
}

int significantDigits(const QString& number)
{
    qsizetype end = number.indexOf(u'e', 0, Qt::CaseInsensitive);
    if (end < 0)
        end = number.size();
    int counted = 0;     // digits from the first non-zero one on
    int significant = 0; // of those, up to the last non-zero one
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = number[i];
        if (c < u'0' || c > u'9' || (counted == 0 && c == u'0'))
            continue;
        ++counted;
        if (c != u'0')
            significant = counted;
    }
    return significant;
}

} // namespace db
