#include "db/backends/CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace db {

namespace {

bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

} // namespace

CodePage::CodePage(std::optional<int> number)
    : m_number(number)
{
    if (!m_number || holdsEverything())
        return;
    // ICU names Windows code pages "windows-<number>" (Qt converts through ICU by name).
    m_name = "windows-" + QByteArray::number(*m_number);
    m_known = QStringEncoder(m_name.constData()).isValid() &&
              QStringDecoder(m_name.constData()).isValid();
}

bool CodePage::holdsEverything() const
{
    return m_number && (*m_number == 0 || *m_number == 65001);
}

bool CodePage::isKnown() const
{
    return holdsEverything() || m_known;
}

QStringList CodePage::charactersOutside(const QString& text) const
{
    if (holdsEverything() || isAscii(text))
        return {};
    // A character the code page lacks is an error, or a best fit that reads back as another.
    const auto holds = [this](QStringView piece) {
        if (!m_known)
            return isAscii(piece);
        QStringEncoder encoder(m_name.constData(), QStringConverter::Flag::Stateless);
        QStringDecoder decoder(m_name.constData(), QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder.encode(piece);
        const QString back = decoder.decode(bytes);
        return !encoder.hasError() && !decoder.hasError() && back == piece;
    };
    if (holds(text))
        return {};
    QStringList outside;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const QString character = text.mid(i, length);
        i += length;
        if (!outside.contains(character) && !holds(character))
            outside << character;
    }
    return outside;
}

QString CodePage::listed(const QStringList& characters, qsizetype shown)
{
    QStringList parts;
    for (const QString& character : characters.mid(0, shown)) {
        const char32_t point = character.size() == 2
                                   ? QChar::surrogateToUcs4(character[0], character[1])
                                   : char32_t(character[0].unicode());
        parts << QStringLiteral("%1（U+%2）")
                     .arg(character, QString::number(uint(point), 16)
                                         .rightJustified(4, QLatin1Char('0'))
                                         .toUpper());
    }
    QString text = parts.join(QStringLiteral("、"));
    if (characters.size() > shown)
        text += QStringLiteral(" 等 %1 個字").arg(characters.size());
    return text;
}

} // namespace db
