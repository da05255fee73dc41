#pragma once

#include "bench/Reference.h"

#include <memory>
#include <string>

struct pg_conn;

namespace bench {

/// The reference on PostgreSQL: its own libpq connection.
class PostgresReference : public Reference {
public:
    ~PostgresReference() override;
    /// `conninfo` is a libpq connection string.
    bool open(const std::string& conninfo);
    /// Connects with `conninfo` and disconnects again; false with libpq's reason in `error`.
    static bool login(const std::string& conninfo, std::string& error);
    /// Runs statements without results (set-up); stops at the first failure.
    bool execute(const std::string& sql);
    /// Loads `rows` generated rows into KXTRA with COPY.
    bool load(long long rows);

    bool read(const std::string& statement, const TextParameters& parameters,
              CellTable& cells) override;
    bool writeRows(const std::string& statement, const std::vector<TextParameters>& rows) override;
    std::string lastError() const override { return m_error; }

private:
    struct Closer {
        void operator()(pg_conn* connection) const;
    };

    std::unique_ptr<pg_conn, Closer> m_connection;
    std::string m_error;
};

} // namespace bench
