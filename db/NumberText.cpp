#include "db/NumberText.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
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

// A decimal number as its sign, its significant digits and the power of ten of the first:
// "-0.0150" and "-1.5e-2" both give "-15e-2"; empty when the exponent is out of reach.
QString normalForm(const QString& number)
{
    qsizetype end = number.indexOf(u'e', 0, Qt::CaseInsensitive);
    qint64 exponent = 0;
    if (end >= 0) {
        bool ok = false;
        exponent = number.mid(end + 1).toLongLong(&ok);
        if (!ok || exponent > 100000 || exponent < -100000)
            return {};
    } else {
        end = number.size();
    }
    QString digits;
    qint64 point = -1; // digits before the decimal point
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = number[i];
        if (c == u'.')
            point = digits.size();
        else if (c >= u'0' && c <= u'9')
            digits += c;
    }
    if (point < 0)
        point = digits.size();
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == u'0')
        ++first;
    qsizetype last = digits.size();
    while (last > first && digits[last - 1] == u'0')
        --last;
    if (first == last)
        return QStringLiteral("0");
    const QString sign = number.startsWith(u'-') ? QStringLiteral("-") : QString();
    return sign + digits.mid(first, last - first) + u'e' +
           QString::number(point - first - 1 + exponent);
}

// Beyond this an exponent belongs to no number a list holds (a double reaches 308 and -324);
// such a text is left as it is rather than written out in thousands of digits.
constexpr std::int64_t mostExponent = 1000;

} // namespace

std::string plainDecimal(std::string_view number)
{
    const std::size_t at = number.find_first_of("eE");
    if (at == std::string_view::npos)
        return std::string(number);
    const auto asItIs = [number] {
        return std::string(number);
    };
    std::size_t i = 0;
    bool negative = false;
    if (i < at && (number[i] == '+' || number[i] == '-'))
        negative = number[i++] == '-';
    std::string digits;
    std::int64_t point = -1; // digits before the decimal point
    for (; i < at; ++i) {
        const char c = number[i];
        if (c == '.' && point < 0)
            point = std::int64_t(digits.size());
        else if (c >= '0' && c <= '9')
            digits += c;
        else
            return asItIs();
    }
    if (digits.empty())
        return asItIs();
    if (point < 0)
        point = std::int64_t(digits.size());
    std::size_t j = at + 1;
    bool negativeExponent = false;
    if (j < number.size() && (number[j] == '+' || number[j] == '-'))
        negativeExponent = number[j++] == '-';
    if (j == number.size())
        return asItIs();
    std::int64_t exponent = 0;
    for (; j < number.size(); ++j) {
        const char c = number[j];
        if (c < '0' || c > '9')
            return asItIs();
        exponent = exponent * 10 + (c - '0');
        if (exponent > mostExponent)
            return asItIs();
    }
    point += negativeExponent ? -exponent : exponent;

    const auto count = std::int64_t(digits.size());
    std::string whole;
    std::string fraction;
    if (point <= 0) {
        fraction = std::string(std::size_t(-point), '0') + digits;
    } else if (point >= count) {
        whole = digits + std::string(std::size_t(point - count), '0');
    } else {
        whole = digits.substr(0, std::size_t(point));
        fraction = digits.substr(std::size_t(point));
    }
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    fraction.erase(std::min(fraction.find_last_not_of('0') + 1, fraction.size()));
    if (whole.empty())
        whole.assign(1, '0');
    std::string out;
    if (negative && (whole != "0" || !fraction.empty()))
        out += '-';
    out += whole;
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    }
    return out;
}

QString plainDecimal(const QString& number)
{
    // Most stored numbers have no exponent: they pass untouched, without a copy.
    if (!number.contains(u'e', Qt::CaseInsensitive))
        return number;
    const bool ascii =
        std::all_of(number.begin(), number.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii)
        return number;
    const QByteArray latin = number.toLatin1();
    return QString::fromStdString(
        plainDecimal(std::string_view(latin.constData(), std::size_t(latin.size()))));
}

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

bool isShortPlainDecimal(std::string_view text)
{
    if (text.empty() || text.size() > 15)
        return false;
    std::size_t pos = text[0] == '+' || text[0] == '-' ? 1 : 0;
    std::size_t digits = 0;
    bool point = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits > 0;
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

bool isShortestDoubleText(const QString& number)
{
    // from_chars reads the same digits in every locale; it takes no plus sign.
    const QByteArray latin = number.toLatin1();
    const char* begin = latin.constData() + (latin.startsWith('+') ? 1 : 0);
    double value = 0;
    if (std::from_chars(begin, latin.constData() + latin.size(), value).ec != std::errc())
        return false;
    char shortest[40];
    const auto [end, error] =
        std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
    if (error != std::errc())
        return false;
    const QString form = normalForm(number);
    return !form.isEmpty() &&
           form == normalForm(QString::fromLatin1(shortest, qsizetype(end - shortest)));
}

} // namespace db
