#include "shell/ConnectionString.h"

#include <QTest>

using db::Provider;

Q_DECLARE_METATYPE(db::ConnectionParams)

namespace {

db::ConnectionParams params(Provider provider, const QString& server, const QString& catalog,
                            const QString& user = QString(), const QString& driver = QString(),
                            bool trust = false)
{
    db::ConnectionParams p;
    p.provider = provider;
    p.server = server;
    p.catalog = catalog;
    p.user = user;
    p.driver = driver;
    p.trustServerCertificate = trust;
    return p;
}

void compareParams(const db::ConnectionParams& actual, const db::ConnectionParams& expected)
{
    QCOMPARE(int(actual.provider), int(expected.provider));
    QCOMPARE(actual.server, expected.server);
    QCOMPARE(actual.catalog, expected.catalog);
    QCOMPARE(actual.user, expected.user);
    QCOMPARE(actual.password, QString());
    QCOMPARE(actual.driver, expected.driver);
    QCOMPARE(actual.trustServerCertificate, expected.trustServerCertificate);
    QCOMPARE(actual.integratedSecurity, expected.integratedSecurity);
    QCOMPARE(int(actual.encryption), int(expected.encryption));
    QCOMPARE(actual.caFile, expected.caFile);
}

db::ConnectionParams encrypted(db::ConnectionParams p, db::Encryption encryption,
                               const QString& caFile = QString())
{
    p.encryption = encryption;
    p.caFile = caFile;
    return p;
}

db::ConnectionParams windowsSignIn(const QString& server, const QString& catalog)
{
    db::ConnectionParams p = params(Provider::SqlServer, server, catalog);
    p.integratedSecurity = true;
    return p;
}

} // namespace

class TestConnectionString : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void roundTrip_data();
    void roundTrip();
    void canonicalText();
};

void TestConnectionString::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("defaultCatalog");
    QTest::addColumn<db::ConnectionParams>("expected");
    QTest::addColumn<QString>("error"); // part of the message; empty when the text is good

    const db::ConnectionParams none;
    const QString a01 = QStringLiteral("A01");
    const auto good = [&](const char* name, const QString& text, const db::ConnectionParams& p,
                          const QString& defaultCatalog = QStringLiteral("A01")) {
        QTest::newRow(name) << text << defaultCatalog << p << QString();
    };
    const auto bad = [&](const char* name, const QString& text, const QString& error,
                         const QString& defaultCatalog = QStringLiteral("A01")) {
        QTest::newRow(name) << text << defaultCatalog << none << error;
    };

    good("classic", "Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=A01;User ID=sa",
         params(Provider::SqlServer, "srv", a01, "sa"));
    good("no provider: SQL Server, default catalog", "Data Source=srv;User ID=sa",
         params(Provider::SqlServer, "srv", "REDOZO", "sa"), "REDOZO");
    good("keys in any case, blanks trimmed, trailing ;",
         "  provider = sqloledb ; DATA SOURCE =  srv\\inst ;initial catalog= B02 ;user id=sa ;",
         params(Provider::SqlServer, "srv\\inst", "B02", "sa"));
    good("MSOLEDBSQL", "Provider=MSOLEDBSQL;Data Source=srv,1433;User ID=sa",
         params(Provider::SqlServer, "srv,1433", a01, "sa"));
    good("SQLNCLI11 and ;; at the end", "Provider=SQLNCLI11;Data Source=srv;User ID=sa;;",
         params(Provider::SqlServer, "srv", a01, "sa"));
    good("quoted values hold ; = and doubled quotes",
         R"(Data Source="a;b=c";User ID='o''brien';Initial Catalog = "x""y" )",
         params(Provider::SqlServer, "a;b=c", "x\"y", "o'brien"));
    good("blanks inside quotes are kept", R"(Data Source=" srv ";User ID=sa)",
         params(Provider::SqlServer, " srv ", a01, "sa"));
    good("a quote inside an unquoted value is text", "Data Source=srv;User ID=o'brien",
         params(Provider::SqlServer, "srv", a01, "o'brien"));
    good("PostgreSQL without user", "Provider=PostgreSQL;Data Source=db:5433;Initial Catalog=a01",
         params(Provider::PostgreSql, "db:5433", "a01"));
    good("PostgreSQL IPv6 with port in brackets",
         "Provider=PostgreSQL;Data Source=[::1]:5433;Initial Catalog=a01",
         params(Provider::PostgreSql, "[::1]:5433", "a01"));
    good("SQLite folder, Unicode catalog",
         "Provider=sqlite;Data Source=/var/lib/kxtrm data;Initial Catalog=公司",
         params(Provider::Sqlite, "/var/lib/kxtrm data", "公司"));
    good("driver and trust",
         "Data Source=srv;User ID=sa;Driver={ODBC Driver 18 for SQL Server};"
         "TrustServerCertificate=Yes",
         params(Provider::SqlServer, "srv", a01, "sa", "{ODBC Driver 18 for SQL Server}", true));

    // Encryption: the names of Microsoft's current drivers and their yes/no, any case.
    const db::ConnectionParams sa = params(Provider::SqlServer, "srv", a01, "sa");
    good("Mandatory with a CA file",
         "Data Source=srv;User ID=sa;Encrypt=mandatory;"
         "CAFile=/etc/kxtrm/ca.pem",
         encrypted(sa, db::Encryption::Mandatory, "/etc/kxtrm/ca.pem"));
    good("Encrypt=yes is Mandatory", "Data Source=srv;User ID=sa;Encrypt=Yes",
         encrypted(sa, db::Encryption::Mandatory));
    good("Encrypt=false is Optional", "Data Source=srv;User ID=sa;Encrypt=false",
         encrypted(sa, db::Encryption::Optional));
    good("Strict on SQL Server", "Data Source=srv;User ID=sa;Encrypt=STRICT",
         encrypted(sa, db::Encryption::Strict));
    good("PostgreSQL Mandatory", "Provider=PostgreSQL;Data Source=db;Encrypt=Mandatory",
         encrypted(params(Provider::PostgreSql, "db", a01), db::Encryption::Mandatory));

    good("a word that only ends in password is no key",
         R"(Data Source=srv;User ID=sa;Initial Catalog="OldPassword=archive")",
         params(Provider::SqlServer, "srv", "OldPassword=archive", "sa"));

    // Windows sign-in as ADO strings write it; Persist Security Info is taken and ignored.
    good("ADO's Windows sign-in",
         "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
         "Initial Catalog=A01;Data Source=srv",
         windowsSignIn("srv", a01));
    good("Windows sign-in as true, Persist Security Info any value",
         "Data Source=srv;integrated security=true;persist security info=whatever",
         windowsSignIn("srv", a01));
    good("Integrated Security=no leaves the login",
         "Data Source=srv;Integrated Security=no;"
         "User ID=sa",
         params(Provider::SqlServer, "srv", a01, "sa"));
    good("Persist Security Info on PostgreSQL",
         "Provider=PostgreSQL;Data Source=db;Persist Security Info=True",
         params(Provider::PostgreSql, "db", a01));
    bad("Windows sign-in on PostgreSQL",
        "Provider=PostgreSQL;Data Source=db;Integrated Security=SSPI",
        "Integrated Security 只適用於 SQL Server；PostgreSQL 不寫 User ID "
        "時以作業系統的使用者登入");
    bad("Windows sign-in on SQLite", "Provider=SQLite;Data Source=/d;Integrated Security=SSPI",
        "Integrated Security 只適用於 SQL Server；SQLite 沒有登入");
    bad("Windows sign-in with a User ID", "Data Source=srv;Integrated Security=SSPI;User ID=sa",
        "不可同時設定 User ID");
    bad("Integrated Security neither SSPI nor yes/no",
        "Data Source=srv;Integrated Security=Kerberos", "Integrated Security 必須是 SSPI");

    bad("empty", "  ", "連線設定是空的");
    bad("part without =", "Data Source=srv;User ID=sa;oops", "第 3 段的鍵後面沒有 \"=\"");
    bad("empty part in the middle", "Data Source=srv;;User ID=sa", "第 2 段是空的");
    bad("no key", "=srv;User ID=sa", "第 1 段的 \"=\" 前面沒有鍵");
    bad("unknown key", "Server=srv;User ID=sa", "不明的鍵 \"Server\"");
    bad("duplicate key in another case", "Data Source=a;data  source=b;User ID=sa",
        "鍵 \"Data Source\" 出現了兩次");
    bad("unbalanced quote", R"(Data Source="srv;User ID=sa)",
        "\"Data Source\" 的值開頭的引號沒有結束");
    bad("text after the closing quote", R"(Data Source="srv"x;User ID=sa)",
        "在結束引號之後還有文字");
    bad("unknown provider", "Provider=Oracle;Data Source=srv;User ID=sa",
        "不明的提供者 \"Oracle\"");
    bad("empty provider", "Provider=;Data Source=srv;User ID=sa", "Provider 是空的");
    bad("missing Data Source", "Provider=SQLite;Initial Catalog=A01",
        "缺少 Data Source（伺服器）");
    bad("empty Data Source", R"(Data Source="";User ID=sa)", "Data Source 是空的");
    bad("empty Initial Catalog", "Data Source=srv;Initial Catalog=;User ID=sa",
        "Initial Catalog 是空的");
    bad("missing catalog without a default", "Data Source=srv;User ID=sa",
        "缺少 Initial Catalog（資料庫）", QString());
    bad("SQL Server without user", "Data Source=srv", "缺少 User ID");
    bad("driver for PostgreSQL", "Provider=PostgreSQL;Data Source=db;Driver=x",
        "Driver 只適用於 SQL Server");
    bad("trust neither yes nor no", "Data Source=srv;User ID=sa;TrustServerCertificate=maybe",
        "TrustServerCertificate 必須是 yes 或 no");
    bad("Encrypt of another word", "Data Source=srv;User ID=sa;Encrypt=always",
        "Encrypt 必須是 Mandatory、Optional 或 Strict");
    bad("Strict on PostgreSQL", "Provider=PostgreSQL;Data Source=db;Encrypt=Strict",
        "Encrypt=Strict 只適用於 SQL Server");
    bad("Strict that trusts any certificate",
        "Data Source=srv;User ID=sa;Encrypt=Strict;TrustServerCertificate=yes",
        "不能同時設定 TrustServerCertificate=yes");
    bad("Encrypt on SQLite", "Provider=SQLite;Data Source=/d;Encrypt=Mandatory",
        "Encrypt 只適用於 SQL Server、PostgreSQL");
    bad("CA file on SQLite", "Provider=SQLite;Data Source=/d;CAFile=/ca.pem", "CAFile 只適用於");
    bad("relative CA file", "Data Source=srv;User ID=sa;CAFile=ca.pem", "不是完整路徑");
    bad("empty CA file", "Data Source=srv;User ID=sa;CAFile=", "是空的");
    bad("CA file with a brace", "Data Source=srv;User ID=sa;CAFile=/x}/ca.pem",
        "含有驅動程式無法接受的字元");
    bad("SQLite catalog with a folder", "Provider=SQLite;Data Source=/d;Initial Catalog=../x",
        "SQLite 的 Initial Catalog 必須是不含資料夾的檔名");
    // Servers that would connect elsewhere than they seem to, each with its provider's form.
    const QString pgForm = QStringLiteral("PostgreSQL 的伺服器請寫成 host 或 host:port");
    const QString sqlServerForm = QStringLiteral("SQL Server 的伺服器請寫成 host、host,port 或 "
                                                 "host\\instance");
    bad("PostgreSQL port after a comma (two hosts to libpq)",
        "Provider=PostgreSQL;Data Source=127.0.0.1,38793",
        QStringLiteral("Data Source: 伺服器 \"127.0.0.1,38793\" 含有逗號，libpq 會把它當成兩部"
                       "主機，連到別的伺服器與埠；") +
            pgForm);
    bad("PostgreSQL host with a blank", "Provider=PostgreSQL;Data Source=db host",
        "含有空白，主機名稱不能有空白；" + pgForm);
    bad("PostgreSQL port out of range", "Provider=PostgreSQL;Data Source=db:65536",
        "的埠號不是 1 到 65535 的整數；" + pgForm);
    bad("PostgreSQL IPv6 with port outside brackets", "Provider=PostgreSQL;Data Source=[::1]x",
        "沒有主機名稱；" + pgForm);
    bad("SQL Server port not a number", "Data Source=srv,14x3;User ID=sa",
        "的埠號不是 1 到 65535 的整數；" + sqlServerForm);
    bad("SQL Server instance with a blank", "Data Source=srv\\my inst;User ID=sa",
        "含有空白，主機與執行個體名稱不能有空白；" + sqlServerForm);
    bad("SQLite relative folder", "Provider=SQLite;Data Source=data/kxtrm",
        "不是完整路徑，會隨程式啟動時所在的資料夾而改變；SQLite 的伺服器是資料庫檔案所在資料夾的"
        "完整路徑");
    // Folders relative to a drive's current folder, refused everywhere.
    for (const char* folder : {"C:kx", "C:", "C:..\\kx"})
        bad(qPrintable(QStringLiteral("SQLite folder %1").arg(folder)),
            QStringLiteral("Provider=SQLite;Data Source=") + folder, "不是完整路徑");
    bad("long unknown key is cut in the message",
        QStringLiteral("Data Source=srv;User ID=sa;") + QString(200, u'k') + QStringLiteral("=1"),
        QStringLiteral("不明的鍵 \"") + QString(40, u'k') + QStringLiteral("…\""));
    bad("over the length limit",
        QStringLiteral("Data Source=srv;User ID=sa;Initial Catalog=") + QString(4100, u'x'),
        "設定太長（4143 個字元，最多 4096 個）");

    // A password is refused wherever it hides, and no part of it is shown.
    const QString refused = QStringLiteral("改用「kxtrm-settings password」");
    bad("password key", "Data Source=srv;User ID=sa;Password=Geheim-42", refused);
    bad("PWD key", "Data Source=srv;User ID=sa; pwd = Geheim-42", refused);
    bad("quoted password", R"(PASSWORD="Geheim;42=x";Data Source=srv;User ID=sa)", refused);
    bad("password with an unquoted ;", "Data Source=srv;Password=Gehe;im-42;User ID=sa", refused);
    bad("password with an open quote", R"(Data Source=srv;User ID=sa;Password="Geheim-42)",
        refused);
    bad("password after a broken part", "Data Source=srv;oops;Password=Geheim-42", refused);
    bad("password inside a quoted server", R"(Data Source='srv;Password=Geheim-42';User ID=sa)",
        refused);
    bad("PWD right after the quote", R"(Data Source=srv;User ID="PWD=Geheim-42")", refused);
    bad("password with blanks around = in a catalog",
        R"(Data Source=srv;User ID=sa;Initial Catalog="A01; Password = Geheim-42")", refused);
    bad("password after a Chinese letter", R"(Data Source="伺服器Password=Geheim-42";User ID=sa)",
        refused);
    bad("PWD inside a driver's braces", "Data Source=srv;User ID=sa;Driver={x;PwD=Geheim-42}",
        refused);
    bad("password in a value that is too long",
        QStringLiteral("Data Source=srv;Password=Geheim-42;User ID=") + QString(5000, u'x'),
        "設定太長");
}

void TestConnectionString::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, defaultCatalog);
    QFETCH(db::ConnectionParams, expected);
    QFETCH(QString, error);

    QString message;
    const std::optional<db::ConnectionParams> parsed =
        shell::parseConnectionString(text, QStringLiteral("Company"), defaultCatalog, &message);
    if (error.isEmpty()) {
        QVERIFY2(parsed, qPrintable(message));
        compareParams(*parsed, expected);
        return;
    }
    QVERIFY(!parsed);
    QVERIFY2(message.startsWith(QStringLiteral("Company: ")), qPrintable(message));
    QVERIFY2(message.contains(error), qPrintable(message));
    // No part of a password is ever echoed.
    for (const char* secret : {"Geheim", "heim", "-42", "im-42"})
        QVERIFY2(!message.contains(QLatin1String(secret)), qPrintable(message));
}

void TestConnectionString::roundTrip_data()
{
    QTest::addColumn<db::ConnectionParams>("params");
    QTest::newRow("plain") << params(Provider::SqlServer, "srv", "A01", "sa");
    QTest::newRow("separators and quotes")
        << params(Provider::SqlServer, "a;b=c", "x\"y'z", "o'brien", "{Driver; 18}", true);
    QTest::newRow("blanks and quote at the start")
        << params(Provider::PostgreSql, " host ", "'quoted'", "\"u\"");
    QTest::newRow("SQLite path with Unicode")
        << params(Provider::Sqlite, "/home/使用者/kxtrm;data", "公司");
    QTest::newRow("Windows sign-in") << windowsSignIn("srv\\inst", "A01");
    QTest::newRow("Mandatory with a CA file in a folder with blanks")
        << encrypted(params(Provider::PostgreSql, "db", "A01"), db::Encryption::Mandatory,
                     "/srv/公司 憑證/ca.pem");
    QTest::newRow("Strict") << encrypted(params(Provider::SqlServer, "srv", "A01", "sa"),
                                         db::Encryption::Strict);
}

void TestConnectionString::roundTrip()
{
    QFETCH(db::ConnectionParams, params);
    params.password = QStringLiteral("never-written");
    const QString text = shell::formatConnectionString(params);
    QVERIFY(!text.contains(QStringLiteral("never-written")));
    QVERIFY(!text.contains(QStringLiteral("Password"), Qt::CaseInsensitive));
    QString error;
    const std::optional<db::ConnectionParams> back =
        shell::parseConnectionString(text, QStringLiteral("System"), QString(), &error);
    QVERIFY2(back, qPrintable(error + QStringLiteral(" in ") + text));
    params.password.clear();
    compareParams(*back, params);
}

void TestConnectionString::canonicalText()
{
    QString error;
    const auto parsed = shell::parseConnectionString(
        QStringLiteral("provider=SQLNCLI11; user id = sa ; data source=srv"),
        QStringLiteral("Company"), QStringLiteral("A01"), &error);
    QVERIFY2(parsed, qPrintable(error));
    QCOMPARE(shell::formatConnectionString(*parsed),
             QStringLiteral("Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=A01;User ID=sa"));
}

QTEST_GUILESS_MAIN(TestConnectionString)
#include "tst_connectionstring.moc"
