#pragma once

#include "bench/Reference.h"

#include <string>

namespace bench {

/// The reference over ODBC: its own environment and connection through the driver manager,
/// statements executed directly with bound parameters, every row fetched into bound buffers
/// sized from the result's column lengths and copied out as UTF-8.
class OdbcReference : public Reference {
public:
    OdbcReference() = default;
    ~OdbcReference() override;
    OdbcReference(const OdbcReference&) = delete;
    OdbcReference& operator=(const OdbcReference&) = delete;

    /// `connectionString` is a full ODBC connection string (DRIVER=...).
    bool open(const std::string& connectionString);
    /// Logs in with `connectionString` on handles of its own and out again; false with the
    /// driver's reason in `error`.
    static bool login(const std::string& connectionString, std::string& error);

    bool read(const std::string& statement, const TextParameters& parameters,
              CellTable& cells) override;
    bool writeRows(const std::string& statement, const std::vector<TextParameters>& rows) override;
    /// Runs one statement without parameters in autocommit (creating and dropping databases).
    bool runStatement(const std::string& statement);
    std::string lastError() const override { return m_error; }

private:
    bool fail(short handleType, void* handle);

    void* m_environment = nullptr;
    void* m_connection = nullptr;
    std::string m_error;
};

} // namespace bench
