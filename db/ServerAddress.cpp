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
    // An IPv6 address with a port is written in brackets: [::1]:5432.
    if (s.startsWith(u'[')) {
        const qsizetype close = s.indexOf(u']');
        if (close > 0) {
            address.host = s.mid(1, close - 1);
            if (s.size() > close + 1 && s[close + 1] == u':') {
                address.port = s.mid(close + 2);
                address.portGiven = true;
            } else if (s.size() > close + 1) {
                address.host.clear(); // something other than a port after the address
            }
            return address;
        }
    }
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
