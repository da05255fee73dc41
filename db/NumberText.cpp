#include "db/NumberText.h"

#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace db {

NumberText classifyNumber(const QString& text)
{
    QString value = text.trimmed().toLower();
    if (value.startsWith(u'+') || value.startsWith(u'-'))
        value.remove(0, 1);
    if (value == QLatin1String("inf") || value == QLatin1String("infinity") ||
        value == QLatin1String("nan"))
        return NumberText::NonFinite;
    static const QRegularExpression decimal(
        QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!decimal.match(value).hasMatch())
        return NumberText::NotNumber;
    const QByteArray latin = value.toLatin1();
    errno = 0;
    const double parsed = std::strtod(latin.constData(), nullptr);
    // A value that only underflows to zero is still a number the databases keep.
    if (!std::isfinite(parsed) || (errno == ERANGE && parsed != 0.0))
        return NumberText::NonFinite;
    return NumberText::Finite;
}

} // namespace db
