#include "db/SerialOrder.h"

#include <algorithm>

namespace db {

namespace {

constexpr qsizetype shortestNumber = 4;
constexpr qsizetype lengthDigits = 5;

} // namespace

bool isDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

namespace {

// A serial's form without building it: the digits without leading zeros and the zeros that
// pad them back to four, or the trimmed text that is no number.
struct Form {
    qsizetype zeros = 0; // put in front of `text`
    QStringView text;

    explicit Form(QStringView trimmed)
        : text(trimmed)
    {
        if (!isDigits(text))
            return;
        while (!text.isEmpty() && text.front() == u'0')
            text = text.sliced(1);
        zeros = std::max<qsizetype>(shortestNumber - text.size(), 0);
    }
    qsizetype size() const { return zeros + text.size(); }
    QChar at(qsizetype i) const { return i < zeros ? QChar(u'0') : text[i - zeros]; }
};

int sign(int order)
{
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

QString serialForm(QStringView serial)
{
    const Form form(serial.trimmed());
    return QString(form.zeros, u'0') + form.text.toString();
}

int compareSerials(QStringView a, QStringView b)
{
    const QStringView trimmedA = a.trimmed();
    const QStringView trimmedB = b.trimmed();
    const Form formA(trimmedA);
    const Form formB(trimmedB);
    if (formA.size() != formB.size())
        return formA.size() < formB.size() ? -1 : 1;
    for (qsizetype i = 0; i < formA.size(); ++i) {
        if (formA.at(i) != formB.at(i))
            return formA.at(i) < formB.at(i) ? -1 : 1;
    }
    return sign(trimmedA.compare(trimmedB));
}

std::optional<QString> serialRangeKey(QStringView value)
{
    if (!isDigits(value.trimmed()))
        return std::nullopt;
    const QString form = serialForm(value);
    if (QString::number(form.size()).size() > lengthDigits)
        return std::nullopt;
    return QString::number(form.size()).rightJustified(lengthDigits, u'0') + form;
}

} // namespace db
