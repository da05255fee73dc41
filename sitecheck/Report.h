#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace sitecheck {

/// How one check came out.
enum class Result {
    Ok,
    Problem,    ///< the program will fail or lose data here; the evidence says why
    NotChecked, ///< an earlier failure left nothing to check it on
    Warning     ///< works, but should be put right (the evidence says how); not a problem
};

/// One line of the report: what was checked, how it came out and what showed it (the
/// server's message, counts, a value read back).
struct Finding {
    QString check;
    Result result = Result::Ok;
    QString evidence;
};

/// What the site check found, in the order it checked.
class Report {
public:
    void add(const QString& check, Result result, const QString& evidence);
    void ok(const QString& check, const QString& evidence) { add(check, Result::Ok, evidence); }
    void problem(const QString& check, const QString& evidence)
    {
        add(check, Result::Problem, evidence);
    }
    void notChecked(const QString& check, const QString& why)
    {
        add(check, Result::NotChecked, why);
    }
    void warning(const QString& check, const QString& evidence)
    {
        add(check, Result::Warning, evidence);
    }

    const QList<Finding>& findings() const { return m_findings; }
    bool hasProblem() const;
    /// The findings as a table for a terminal: check | result | evidence, the evidence's own
    /// lines indented under it; columns line up with wide (CJK) characters taking two cells.
    QString table() const;
    /// The same as one JSON object, with `context` (what was checked where) at its head; each
    /// finding's result is a code (resultCode()) with its name beside it.
    QJsonObject json(const QJsonObject& context) const;

    /// The result as the report names it, in Traditional Chinese.
    static QString resultName(Result result);
    /// The result as a fixed code for programs: ok, problem, not-checked or warning.
    static QString resultCode(Result result);

private:
    QList<Finding> m_findings;
};

} // namespace sitecheck
