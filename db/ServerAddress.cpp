#include "db/ServerAddress.h"

namespace db {

ServerAddress splitSqlServerAddress(const QString& server)
{
    ServerAddress address;
    QString rest = server.trimmed();
    if (rest.startsWith(QStringLiteral("tcp:"), Qt::CaseInsensitive))
        rest = rest.mid(4);
    const qsizetype comma = rest.indexOf(u',');
    if (comma >= 0) {
        address.port = rest.mid(comma + 1).trimmed();
        address.portGiven = true;
        rest = rest.left(comma).trimmed();
    }
    const qsizetype slash = rest.indexOf(u'\\');
    if (slash >= 0) {
        address.instance = rest.mid(slash + 1);
        rest = rest.left(slash);
    }
    address.host = rest;
    return address;
}

ServerAddress splitHostPort(const QString& server)
{
    ServerAddress address;
    const QString s = server.trimmed();
    const qsizetype colon = s.lastIndexOf(u':');
    if (colon > 0 && s.count(u':') == 1) {
        address.host = s.left(colon);
        address.port = s.mid(colon + 1);
        address.portGiven = true;
    } else {
        address.host = s;
    }
    return address;
}

} // namespace db
