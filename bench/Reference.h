#pragma once

#include "bench/CellTable.h"

#include <optional>
#include <string>
#include <vector>

namespace bench {

using TextParameters = std::vector<std::optional<std::string>>;

/// The yardstick: the program's statements run through the database's own C interface.
class Reference {
public:
    virtual ~Reference() = default;
    /// Runs a query with "?" text parameters and copies every cell into `cells`.
    virtual bool read(const std::string& statement, const TextParameters& parameters,
                      CellTable& cells) = 0;
    /// Runs one write in a transaction of its own, committed only when it changed exactly one
    /// row.
    bool writeOne(const std::string& statement, const TextParameters& parameters)
    {
        return writeRows(statement, {parameters});
    }
    /// Runs one write per row of `rows` in one transaction, committed only when each changed
    /// exactly one row.
    virtual bool writeRows(const std::string& statement,
                           const std::vector<TextParameters>& rows) = 0;
    virtual std::string lastError() const = 0;
};

} // namespace bench
