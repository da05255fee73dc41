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
        return QStringLiteral("ok");
    case Result::Problem:
        return QStringLiteral("problem");
    case Result::NotChecked:
        return QStringLiteral("could not check");
    }
    return {};
}

QString Report::table() const
{
    const QString checkTitle = QStringLiteral("what was checked");
    const QString resultTitle = QStringLiteral("result");
    qsizetype checkWidth = checkTitle.size();
    qsizetype resultWidth = resultTitle.size();
    for (const Finding& f : m_findings) {
        checkWidth = std::max(checkWidth, f.check.size());
        resultWidth = std::max(resultWidth, resultName(f.result).size());
    }
    const QString separator = QStringLiteral(" | ");
    const QString indent(checkWidth + resultWidth + 2 * separator.size(), u' ');
    QString out = checkTitle.leftJustified(checkWidth) + separator +
                  resultTitle.leftJustified(resultWidth) + separator +
                  QStringLiteral("evidence\n");
    out += QString(checkWidth, u'-') + QStringLiteral("-+-") + QString(resultWidth, u'-') +
           QStringLiteral("-+-") + QString(8, u'-') + u'\n';
    for (const Finding& f : m_findings) {
        const QStringList lines = f.evidence.split(u'\n');
        out += f.check.leftJustified(checkWidth) + separator +
               resultName(f.result).leftJustified(resultWidth) + separator + lines.first() + u'\n';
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
    for (const Finding& f : m_findings) {
        findings.append(QJsonObject{{QStringLiteral("check"), f.check},
                                    {QStringLiteral("result"), resultName(f.result)},
                                    {QStringLiteral("evidence"), f.evidence}});
        if (f.result == Result::Problem)
            ++problems;
    }
    object.insert(QStringLiteral("findings"), findings);
    object.insert(QStringLiteral("problems"), problems);
    return object;
}

} // namespace sitecheck
