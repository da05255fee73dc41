#include "db/ServerAddress.h"

#include <algorithm>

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

bool hasBlankInside(const QString& name)
{
    const QString trimmed = name.trimmed();
    return std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); });
}

bool isPort(const QString& text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port > 0 && port <= 65535 &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<QString> addressFault(const ServerAddress& address)
{
    if (address.host.isEmpty())
        return QStringLiteral("沒有主機名稱");
    if (address.portGiven && !isPort(address.port))
        return QStringLiteral("的埠號不是 1 到 65535 的整數");
    return std::nullopt;
}

} // namespace db
