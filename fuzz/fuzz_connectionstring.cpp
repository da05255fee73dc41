// Connection settings as an administrator may write them, and as kxtrm-settings writes them
// back: the parser must never crash, never echo a password nor take a text that holds one,
// keep its messages short, and read its own output back to the same setting.
#include "fuzz/FuzzCheck.h"
#include "shell/ConnectionString.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

const QString settingName = QStringLiteral("Company");
const QString marker = QStringLiteral("Pw9marker");

bool same(const db::ConnectionParams& a, const db::ConnectionParams& b)
{
    return shell::sameSetting(a, b) && a.password.isEmpty() && b.password.isEmpty();
}

void checkOne(const QString& text)
{
    QString error;
    const std::optional<db::ConnectionParams> params =
        shell::parseConnectionString(text, settingName, QStringLiteral("A01"), &error);
    if (!params) {
        FUZZ_CHECK(error.startsWith(settingName + QStringLiteral(": ")), error);
        FUZZ_CHECK(!error.contains(marker, Qt::CaseInsensitive), error);
        // A message quotes at most a short piece of the text, so a box can show it.
        FUZZ_CHECK(error.size() < 400, error.left(400));
        return;
    }
    FUZZ_CHECK(!shell::containsPasswordKey(text), text);
    FUZZ_CHECK(!params->server.isEmpty() && !params->catalog.isEmpty(), text);
    FUZZ_CHECK(params->password.isEmpty(), text);

    // What the settings tool writes must read back to the same setting, and the same text.
    const QString written = shell::formatConnectionString(*params);
    QString backError;
    const std::optional<db::ConnectionParams> back =
        shell::parseConnectionString(written, settingName, QString(), &backError);
    FUZZ_CHECK(back.has_value(), written + QStringLiteral(" -> ") + backError);
    FUZZ_CHECK(same(*params, *back), written);
    FUZZ_CHECK(shell::formatConnectionString(*back) == written, written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    checkOne(text);

    // The same text with a password part put in at a place chosen by the first byte: whatever
    // the parser makes of it, the password never shows in a message.
    static const QString passwordParts[] = {QStringLiteral(";Password=%1;"),
                                            QStringLiteral("; pwd = '%1;x' ;"),
                                            QStringLiteral(";PASSWORD=\"%1\";")};
    const qsizetype at = text.isEmpty() ? 0 : data[0] % (text.size() + 1);
    const QString part = passwordParts[data[0] % 3].arg(marker);
    checkOne(text.left(at) + part + text.mid(at));
    return 0;
}
