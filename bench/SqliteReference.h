#pragma once

#include "bench/Reference.h"

#include <memory>
#include <string>

struct sqlite3;

namespace bench {

class RowGenerator;

/// The reference on SQLite: its own connection to the database file.
class SqliteReference : public Reference {
public:
    ~SqliteReference() override;
    bool open(const std::string& path);
    /// Creates KXTRA with `rows` generated rows in a new database file.
    static bool create(const std::string& path, const std::string& schema, long long rows,
                       std::string& error);

    bool read(const std::string& statement, const TextParameters& parameters,
              CellTable& cells) override;
    bool writeRows(const std::string& statement, const std::vector<TextParameters>& rows) override;
    std::string lastError() const override { return m_error; }

private:
    struct Closer {
        void operator()(sqlite3* handle) const;
    };
    bool exec(const char* sql);

    std::unique_ptr<sqlite3, Closer> m_handle;
    std::string m_error;
};

} // namespace bench
