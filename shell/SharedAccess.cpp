#include "shell/SharedAccess.h"

#include <QHash>

#include <optional>

namespace shell {

namespace {

// Access rights as Windows numbers them (winnt.h): for a file, write and append data; for a
// folder, add a file, add a folder and delete what is inside; then delete, change the access
// list, take ownership, and the generic rights that include them all.
constexpr quint32 addFile = 0x2;
constexpr quint32 addFolder = 0x4;
constexpr quint32 deleteChild = 0x40;
constexpr quint32 replaceSelf = 0x10000 /*DELETE*/ | 0x40000 /*WRITE_DAC*/ |
                                0x80000 /*WRITE_OWNER*/ | 0x2000000 /*MAXIMUM_ALLOWED*/ |
                                0x10000000 /*GENERIC_ALL*/ | 0x40000000 /*GENERIC_WRITE*/;

quint32 forbidden(SharedUse use)
{
    switch (use) {
    case SharedUse::File:
        return replaceSelf | addFile | addFolder;
    case SharedUse::Folder:
        return replaceSelf | deleteChild;
    case SharedUse::FolderToWrite:
        break;
    }
    return replaceSelf | deleteChild | addFile | addFolder;
}

/// The rights of an ACE: a number (0x... or decimal) or two-letter codes; nothing when a code
/// is unknown.
std::optional<quint32> parseRights(const QString& text)
{
    bool ok = false;
    if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        const quint32 value = text.mid(2).toUInt(&ok, 16);
        return ok ? std::optional(value) : std::nullopt;
    }
    if (const quint32 value = text.toUInt(&ok, 10); ok)
        return value;
    static const QHash<QString, quint32> codes{
        {QStringLiteral("GA"), 0x10000000}, {QStringLiteral("GR"), 0x80000000},
        {QStringLiteral("GW"), 0x40000000}, {QStringLiteral("GX"), 0x20000000},
        {QStringLiteral("RC"), 0x20000},    {QStringLiteral("SD"), 0x10000},
        {QStringLiteral("WD"), 0x40000},    {QStringLiteral("WO"), 0x80000},
        {QStringLiteral("CC"), 0x1},        {QStringLiteral("DC"), 0x2},
        {QStringLiteral("LC"), 0x4},        {QStringLiteral("SW"), 0x8},
        {QStringLiteral("RP"), 0x10},       {QStringLiteral("WP"), 0x20},
        {QStringLiteral("DT"), 0x40},       {QStringLiteral("LO"), 0x80},
        {QStringLiteral("CR"), 0x100},      {QStringLiteral("FA"), 0x1F01FF},
        {QStringLiteral("FR"), 0x120089},   {QStringLiteral("FW"), 0x120116},
        {QStringLiteral("FX"), 0x1200A0},   {QStringLiteral("KA"), 0xF003F},
        {QStringLiteral("KR"), 0x20019},    {QStringLiteral("KW"), 0x20006},
        {QStringLiteral("KX"), 0x20019}};
    if (text.isEmpty() || text.size() % 2 != 0)
        return std::nullopt;
    quint32 rights = 0;
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const auto code = codes.constFind(text.mid(i, 2).toUpper());
        if (code == codes.constEnd())
            return std::nullopt;
        rights |= *code;
    }
    return rights;
}

bool isAdministrator(const QString& sid)
{
    static const QStringList administrators{
        QStringLiteral("SY"), QStringLiteral("BA"), QStringLiteral("S-1-5-18"),
        QStringLiteral("S-1-5-32-544"),
        // TrustedInstaller, the owner of the system's own files
        QStringLiteral("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464")};
    return administrators.contains(sid, Qt::CaseInsensitive);
}

QString trusteeName(const QString& sid)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("BU"), QStringLiteral("Users")},
        {QStringLiteral("WD"), QStringLiteral("Everyone")},
        {QStringLiteral("AU"), QStringLiteral("Authenticated Users")},
        {QStringLiteral("IU"), QStringLiteral("INTERACTIVE")},
        {QStringLiteral("BG"), QStringLiteral("Guests")},
        {QStringLiteral("PU"), QStringLiteral("Power Users")},
        {QStringLiteral("AN"), QStringLiteral("ANONYMOUS LOGON")},
        {QStringLiteral("NU"), QStringLiteral("NETWORK")},
        {QStringLiteral("OW"), QStringLiteral("OWNER RIGHTS")}};
    const auto name = names.constFind(sid.toUpper());
    return name == names.constEnd() ? sid : QStringLiteral("%1（%2）").arg(*name, sid);
}

/// The descriptor's parts (O:, G:, D:, S:) by their letter; an ACE's parentheses may nest.
QHash<QChar, QString> sections(const QString& sddl)
{
    QHash<QChar, QString> parts;
    int depth = 0;
    QChar current;
    qsizetype start = 0;
    for (qsizetype i = 0; i < sddl.size(); ++i) {
        const QChar c = sddl[i];
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (depth == 0 && i + 1 < sddl.size() && sddl[i + 1] == u':' &&
                   QStringLiteral("OGDS").contains(c.toUpper())) {
            if (!current.isNull())
                parts.insert(current, sddl.mid(start, i - start));
            current = c.toUpper();
            start = i + 2;
            ++i;
        }
    }
    if (!current.isNull())
        parts.insert(current, sddl.mid(start));
    return parts;
}

/// The ACEs of an access list's text, each without its parentheses.
QStringList aces(const QString& list)
{
    QStringList found;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i] == u'(' && depth++ == 0)
            start = i + 1;
        else if (list[i] == u')' && --depth == 0)
            found << list.mid(start, i - start);
    }
    return found;
}

} // namespace

QStringList windowsAccessProblems(const QString& sddl, SharedUse use)
{
    QStringList problems;
    const auto add = [&](const QString& problem) {
        if (!problems.contains(problem))
            problems << problem;
    };
    const QHash<QChar, QString> parts = sections(sddl.trimmed());
    const QString owner = parts.value(u'O').trimmed();
    // The owner may always change the access list.
    if (!isAdministrator(owner))
        add(QStringLiteral("擁有者是 %1，不是 SYSTEM、Administrators 或 TrustedInstaller")
                .arg(owner.isEmpty() ? QStringLiteral("（不明）") : trusteeName(owner)));
    const auto dacl = parts.constFind(u'D');
    if (dacl == parts.constEnd() ||
        dacl->trimmed().startsWith(QStringLiteral("NO_ACCESS_CONTROL"), Qt::CaseInsensitive)) {
        add(QStringLiteral("沒有存取控制清單，每個人都能變更"));
        return problems;
    }
    for (const QString& ace : aces(*dacl)) {
        const QStringList fields = ace.split(u';');
        if (fields.size() < 6)
            continue;
        const QString type = fields[0].trimmed().toUpper();
        // Allowed access, plain or with an object type or condition; denials only take away.
        if (type != u"A" && type != u"OA" && type != u"XA" && type != u"ZA")
            continue;
        // An ACE only for what is made inside applies to nothing here.
        const QString flags = fields[1].toUpper();
        bool inheritOnly = false;
        for (qsizetype i = 0; i + 1 < flags.size(); i += 2)
            inheritOnly = inheritOnly || flags.mid(i, 2) == u"IO";
        if (inheritOnly)
            continue;
        const QString trustee = fields[5].trimmed();
        // Creator Owner and Creator Group stand in for others only in what is made inside;
        // Owner Rights are the owner's, judged above.
        const QString upper = trustee.toUpper();
        if (isAdministrator(trustee) || upper == u"CO" || upper == u"CG" ||
            (upper == u"OW" && isAdministrator(owner)))
            continue;
        const std::optional<quint32> rights = parseRights(fields[2].trimmed());
        if (!rights || (*rights & forbidden(use)) != 0)
            add(QStringLiteral("%1 有變更的權限（%2）").arg(trusteeName(trustee), fields[2]));
    }
    return problems;
}

} // namespace shell
