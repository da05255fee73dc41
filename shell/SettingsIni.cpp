#include "shell/SettingsIni.h"

#include "shell/ConnectionString.h"

#include <QStringDecoder>

namespace shell {

namespace {

const QByteArray byteOrderMark("\xEF\xBB\xBF");

struct Line {
    QByteArray bytes; // without its line end
    QString text;     // decoded, blanks around taken off
    bool validUtf8 = true;
    bool strayCr = false; // a CR that does not end the line
};

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString withoutBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

/// The lines of the file without the byte order mark and without their line ends (LF or
/// CR LF).
QList<Line> splitLines(const QByteArray& bytes)
{
    QByteArrayView rest(bytes);
    if (rest.startsWith(byteOrderMark))
        rest = rest.sliced(byteOrderMark.size());
    QList<Line> lines;
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView piece = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (piece.endsWith('\r'))
            piece.chop(1);
        Line line;
        line.bytes = piece.toByteArray();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        line.text = withoutBlanks(QString(decoder.decode(piece)));
        line.validUtf8 = !decoder.hasError();
        line.strayCr = piece.contains('\r');
        lines.append(line);
    }
    return lines;
}

bool isHeader(const QString& text)
{
    return text.startsWith(u'[');
}

bool isComment(const QString& text)
{
    return text.isEmpty() || text.startsWith(u';') || text.startsWith(u'#');
}

QString codePoint(QChar c)
{
    return QStringLiteral("U+%1").arg(
        QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
}

/// Why a run of two or more backslashes at `at` is not taken, or nothing. A person reads each
/// backslash as one, while other INI readers (earlier versions of this program among them)
/// read two as one and wrote each backslash doubled: such text means two things at once.
/// Only a UNC path's "\\" right after a "=" (a quote between them allowed) is unambiguous.
std::optional<QString> doubledBackslash(QStringView text, qsizetype at, qsizetype count)
{
    qsizetype before = at - 1;
    while (before >= 0 && isBlank(text[before]))
        --before;
    if (before >= 0 && (text[before] == u'"' || text[before] == u'\'')) {
        --before;
        while (before >= 0 && isBlank(text[before]))
            --before;
    }
    if (count == 2 && before >= 0 && text[before] == u'=')
        return std::nullopt;
    return QStringLiteral("有 %1 個連在一起的反斜線；設定檔中的每個反斜線都照字面讀取，只有 UNC "
                          "路徑開頭（緊接在 \"=\" 之後）的 \\\\ 可以連寫。舊版 kxtrm-settings "
                          "把一個反斜線寫成兩個：請改成一個 \\（例如 dbhost\\SQLEXPRESS、"
                          "C:\\kxtrm）")
        .arg(count);
}

} // namespace

std::optional<QString> SettingsIni::valueProblem(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("含有控制字元（%1）；值中不可有定位字元、換行或其他控制字元")
                .arg(codePoint(c));
        if (c == u'\\') {
            qsizetype count = 1;
            while (i + count < text.size() && text[i + count] == u'\\')
                ++count;
            if (count > 1) {
                if (const std::optional<QString> problem = doubledBackslash(text, i, count))
                    return problem;
            }
            i += count - 1;
        }
    }
    return std::nullopt;
}

std::optional<QMap<QString, SettingsIni::Value>>
SettingsIni::read(const QByteArray& bytes, const QString& section, const QStringList& keys,
                  const QString& passwordRefusal, QString* error)
{
    QMap<QString, Value> values;
    int sectionLine = 0; // where our section began; 0 before it
    bool inSection = false;
    bool anySection = false;
    int number = 0;
    for (const Line& line : splitLines(bytes)) {
        ++number;
        const auto refuse = [&](const QString& why) {
            *error = QStringLiteral("第 %1 行：%2").arg(number).arg(why);
            return std::nullopt;
        };
        const QString& text = line.text;
        // The other sections and the comments are not read; a header is, to know where ours is.
        if (isComment(text) || (!isHeader(text) && anySection && !inSection))
            continue;
        if (line.strayCr)
            return refuse(QStringLiteral("含有不在行尾的 CR 字元；每一行請以 CR LF 或 LF 結尾"));
        if (!line.validUtf8)
            return refuse(QStringLiteral("不是有效的 UTF-8 文字；請把檔案存成 UTF-8"));
        if (isHeader(text)) {
            if (!text.endsWith(u']'))
                return refuse(QStringLiteral("區段標題 \"%1\" 必須以 \"]\" 結尾，後面不可再有文字")
                                  .arg(text.left(40)));
            const QString name = withoutBlanks(QStringView(text).mid(1, text.size() - 2));
            anySection = true;
            inSection = name == section;
            if (inSection && sectionLine > 0)
                return refuse(QStringLiteral("又一個 [%1] 區段（第 %2 行已有一個）；請把兩者合成"
                                             "一個")
                                  .arg(section)
                                  .arg(sectionLine));
            if (inSection)
                sectionLine = number;
            else if (name.compare(section, Qt::CaseInsensitive) == 0)
                return refuse(QStringLiteral("區段 [%1] 必須寫成 [%2]").arg(name, section));
            continue;
        }
        if (!anySection)
            return refuse(
                QStringLiteral("這一行在任何區段之前；設定必須寫在 [%1] 區段中").arg(section));
        // A password is refused wherever it hides, before any part of the line is quoted.
        if (containsPasswordKey(text))
            return refuse(passwordRefusal);
        const qsizetype equals = text.indexOf(u'=');
        if (equals < 0)
            return refuse(
                QStringLiteral("沒有 \"=\"；[%1] 區段中的每一行都寫成「鍵=值」").arg(section));
        const QString key = withoutBlanks(QStringView(text).first(equals));
        if (!keys.contains(key)) {
            QStringList known = keys;
            const QString last = known.takeLast();
            return refuse(QStringLiteral("[%1] 區段中有不明的鍵 \"%2\"；可用的鍵是 %3 與 %4")
                              .arg(section, key.left(40), known.join(QStringLiteral("、")), last));
        }
        if (values.contains(key))
            return refuse(QStringLiteral("%1 出現了兩次（第 %2 行已有一個）")
                              .arg(key)
                              .arg(values.value(key).line));
        const QString raw = withoutBlanks(QStringView(text).mid(equals + 1));
        QString value = raw;
        if (raw.startsWith(u'"')) {
            if (raw.size() < 2 || !raw.endsWith(u'"'))
                return refuse(QStringLiteral("%1 的值開頭的雙引號沒有在行尾結束；結束的雙引號"
                                             "之後不可再有文字")
                                  .arg(key));
            value = raw.mid(1, raw.size() - 2);
            if (value.contains(u'"'))
                return refuse(QStringLiteral("%1 的值在雙引號裡還有雙引號，讀法不只一種；值裡面"
                                             "要加引號時請用單引號（'…'）")
                                  .arg(key));
        } else if (raw.endsWith(u'\\')) {
            return refuse(QStringLiteral("%1 的值以反斜線結尾，其他讀取 INI 檔的程式（包括舊版 "
                                         "kxtrm）會把下一行接上來；請把整個值放在雙引號中")
                              .arg(key));
        }
        if (const std::optional<QString> problem = valueProblem(value))
            return refuse(QStringLiteral("%1 的值").arg(key) + *problem);
        values.insert(key, {value, number});
    }
    return values;
}

std::optional<QByteArray> SettingsIni::update(const QByteArray& bytes, const QString& section,
                                              const QList<std::pair<QString, QString>>& values,
                                              QString* error)
{
    // Each key's new line, or nothing for a key that goes.
    QList<std::optional<QByteArray>> written;
    for (const auto& [key, text] : values) {
        if (text.isNull()) {
            written.append(std::nullopt);
            continue;
        }
        if (const std::optional<QString> problem = valueProblem(text)) {
            *error = QStringLiteral("%1 的值").arg(key) + *problem;
            return std::nullopt;
        }
        // A number as it stands; a setting in double quotes, as other INI readers need it,
        // unless it holds a double quote itself.
        const bool canQuote = !text.contains(u'"');
        const bool canStand = !text.isEmpty() && text == withoutBlanks(text) &&
                              !text.endsWith(u'\\') && !text.startsWith(u'"');
        if (!canQuote && !canStand) {
            *error = QStringLiteral("%1 的值無法寫成能原樣讀回的文字").arg(key);
            return std::nullopt;
        }
        const bool quoted = canQuote && (!canStand || text.contains(u';') || text.contains(u','));
        written.append((key + u'=' + (quoted ? u'"' + text + u'"' : text)).toUtf8());
    }

    const bool hasMark = bytes.startsWith(byteOrderMark);
#ifdef Q_OS_WIN
    const QByteArray newLineEnd("\r\n");
#else
    const QByteArray newLineEnd("\n");
#endif
    const QByteArray lineEnd = bytes.contains("\r\n") ? QByteArray("\r\n")
                               : bytes.contains('\n') ? QByteArray("\n")
                                                      : newLineEnd;
    QList<QByteArray> out;
    QList<bool> done(values.size(), false);
    qsizetype insertAt = -1; // after the last key line of our section
    bool inSection = false;
    for (const Line& line : splitLines(bytes)) {
        if (isHeader(line.text)) {
            inSection =
                line.text.endsWith(u']') &&
                withoutBlanks(QStringView(line.text).mid(1, line.text.size() - 2)) == section;
            out.append(line.bytes);
            if (inSection && insertAt < 0)
                insertAt = out.size();
            continue;
        }
        if (!inSection || isComment(line.text)) {
            out.append(line.bytes);
            continue;
        }
        const qsizetype equals = line.text.indexOf(u'=');
        const QString key =
            equals < 0 ? QString() : withoutBlanks(QStringView(line.text).first(equals));
        qsizetype which = -1;
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (values[i].first == key)
                which = i;
        }
        if (which < 0) {
            out.append(line.bytes);
        } else if (!done[which]) {
            // Written where it was; a second line of the same key goes.
            done[which] = true;
            if (written[which])
                out.append(*written[which]);
        }
        insertAt = out.size();
    }
    QList<QByteArray> rest;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!done[i] && written[i])
            rest.append(*written[i]);
    }
    if (insertAt < 0 && !rest.isEmpty()) {
        out.append('[' + section.toUtf8() + ']');
        insertAt = out.size();
    }
    for (qsizetype i = 0; i < rest.size(); ++i)
        out.insert(insertAt + i, rest[i]);

    QByteArray result = hasMark ? byteOrderMark : QByteArray();
    for (const QByteArray& line : out)
        result += line + lineEnd;
    return result;
}

} // namespace shell
