#pragma once

#include <Qt>

namespace forms {

/// Shows `shape` as the program's cursor, over every window, for as long as it lives.
class OverrideCursor {
public:
    explicit OverrideCursor(Qt::CursorShape shape);
    ~OverrideCursor();
    OverrideCursor(const OverrideCursor&) = delete;
    OverrideCursor& operator=(const OverrideCursor&) = delete;
};

/// Whether a cursor shape is shown over every window now (a command is waiting).
bool hasOverrideCursor();

} // namespace forms
