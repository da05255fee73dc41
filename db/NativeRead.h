#pragma once

namespace db {

/// Outcome of reading a result through a database's own client library.
enum class NativeRead {
    Done,      ///< every row was read
    Failed,    ///< the database refused the statement; the error holds its message
    NotHandled ///< nothing was run, or nothing was read: the caller reads through Qt SQL
};

} // namespace db
