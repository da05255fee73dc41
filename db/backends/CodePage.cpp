#include "db/backends/CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

#ifdef _WIN32
#include <windows.h>
#endif

namespace db {

namespace {

#ifdef _WIN32
// Windows has every code page SQL Server's collations use, and Qt is built there without ICU:
// the system converts, with no best fit, and what comes back must be the text itself.
bool windowsHolds(UINT codePage, QStringView text)
{
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = int(text.size());
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0,
                                         nullptr, &usedDefault);
    if (size <= 0 || usedDefault)
        return false;
    QByteArray bytes(size, Qt::Uninitialized);
    if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, length, bytes.data(), size,
                            nullptr, &usedDefault) != size ||
        usedDefault)
        return false;
    const int backSize =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.constData(), size, nullptr, 0);
    if (backSize <= 0)
        return false;
    QString back(backSize, Qt::Uninitialized);
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.constData(), size,
                        reinterpret_cast<wchar_t*>(back.data()), backSize);
    return back == text;
}
#endif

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
#ifdef _WIN32
    m_known = *m_number > 0 && IsValidCodePage(UINT(*m_number));
#else
    // ICU names Windows code pages "windows-<number>" (Qt converts through ICU by name).
    m_name = "windows-" + QByteArray::number(*m_number);
    m_known = QStringEncoder(m_name.constData()).isValid() &&
              QStringDecoder(m_name.constData()).isValid();
#endif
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
#ifdef _WIN32
        return windowsHolds(UINT(*m_number), piece);
#else
        QStringEncoder encoder(m_name.constData(), QStringConverter::Flag::Stateless);
        QStringDecoder decoder(m_name.constData(), QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder.encode(piece);
        const QString back = decoder.decode(bytes);
        return !encoder.hasError() && !decoder.hasError() && back == piece;
#endif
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
