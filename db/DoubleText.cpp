#include "db/DoubleText.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <charconv>
#include <cmath>

namespace db {

void appendDoubleText(std::string& out, double value)
{
    // Shortest round-trip digits are unique, so they equal Qt's; only the layout needs care.
    // Plain decimals between 0.1 and the last digit are laid out here; everything else
    // (zero, trailing zeros, tiny, huge, infinite) goes through Qt, which decides the form.
    if (std::isfinite(value) && value != 0.0) {
        char buf[40];
        const auto [end, ec] =
            std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
        if (ec == std::errc()) {
            // "-d.ddde+XX": sign, mantissa digits, exponent.
            const char* p = buf;
            const bool negative = *p == '-';
            if (negative)
                ++p;
            char digits[24];
            int count = 0;
            while (p < end && *p != 'e') {
                if (*p != '.')
                    digits[count++] = *p;
                ++p;
            }
            // to_chars writes no terminating NUL: parse the exponent within [p + 1, end).
            int exponent = 0;
            const char* e = p + 1;
            const bool negativeExponent = e < end && *e == '-';
            if (e < end && (*e == '+' || *e == '-'))
                ++e;
            std::from_chars(e, end, exponent);
            if (negativeExponent)
                exponent = -exponent;
            const int point = exponent + 1; // digits before the decimal point
            if (point >= 0 && point <= count) {
                if (negative)
                    out += '-';
                if (point == 0)
                    out += '0';
                else
                    out.append(digits, point);
                if (point < count) {
                    out += '.';
                    out.append(digits + point, count - point);
                }
                return;
            }
        }
    }
    const QByteArray text = QString::number(value, 'g', QLocale::FloatingPointShortest).toUtf8();
    out.append(text.constData(), static_cast<std::size_t>(text.size()));
}

} // namespace db
