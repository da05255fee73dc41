#include "sitecheck/Report.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace sitecheck {

void Report::add(const QString& check, Result result, const QString& evidence)
{
    m_findings.append({check, result, evidence});
}

bool Report::hasProblem() const
{
    return std::any_of(m_findings.begin(), m_findings.end(),
                       [](const Finding& f) { return f.result == Result::Problem; });
}

QString Report::resultName(Result result)
{
    switch (result) {
    case Result::Ok:
        return QStringLiteral("正常");
    case Result::Problem:
        return QStringLiteral("有問題");
    case Result::NotChecked:
        return QStringLiteral("無法檢查");
    case Result::Warning:
        return QStringLiteral("警告");
    }
    return {};
}

QString Report::resultCode(Result result)
{
    switch (result) {
    case Result::Ok:
        return QStringLiteral("ok");
    case Result::Problem:
        return QStringLiteral("problem");
    case Result::NotChecked:
        return QStringLiteral("not-checked");
    case Result::Warning:
        return QStringLiteral("warning");
    }
    return {};
}

namespace {

/// The cells a text takes on a terminal: East Asian wide and full-width characters take two.
qsizetype cells(const QString& text)
{
    qsizetype width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

QString padded(const QString& text, qsizetype width)
{
    return text + QString(std::max<qsizetype>(0, width - cells(text)), u' ');
}

} // namespace

QString Report::table() const
{
    const QString checkTitle = QStringLiteral("檢查項目");
    const QString resultTitle = QStringLiteral("結果");
    qsizetype checkWidth = cells(checkTitle);
    qsizetype resultWidth = cells(resultTitle);
    for (const Finding& f : m_findings) {
        checkWidth = std::max(checkWidth, cells(f.check));
        resultWidth = std::max(resultWidth, cells(resultName(f.result)));
    }
    const QString separator = QStringLiteral(" | ");
    const QString indent(checkWidth + resultWidth + 2 * separator.size(), u' ');
    QString out = padded(checkTitle, checkWidth) + separator + padded(resultTitle, resultWidth) +
                  separator + QStringLiteral("依據\n");
    out += QString(checkWidth, u'-') + QStringLiteral("-+-") + QString(resultWidth, u'-') +
           QStringLiteral("-+-") + QString(8, u'-') + u'\n';
    for (const Finding& f : m_findings) {
        const QStringList lines = f.evidence.split(u'\n');
        out += padded(f.check, checkWidth) + separator +
               padded(resultName(f.result), resultWidth) + separator + lines.first() + u'\n';
        for (qsizetype i = 1; i < lines.size(); ++i)
            out += indent + lines[i] + u'\n';
    }
    return out;
}

QJsonObject Report::json(const QJsonObject& context) const
{
    QJsonObject object = context;
    QJsonArray findings;
    int problems = 0;
    int warnings = 0;
    for (const Finding& f : m_findings) {
        findings.append(QJsonObject{{QStringLiteral("check"), f.check},
                                    {QStringLiteral("result"), resultCode(f.result)},
                                    {QStringLiteral("resultName"), resultName(f.result)},
                                    {QStringLiteral("evidence"), f.evidence}});
        if (f.result == Result::Problem)
            ++problems;
        if (f.result == Result::Warning)
            ++warnings;
    }
    object.insert(QStringLiteral("findings"), findings);
    object.insert(QStringLiteral("problems"), problems);
    object.insert(QStringLiteral("warnings"), warnings);
    return object;
}

} // namespace sitecheck
