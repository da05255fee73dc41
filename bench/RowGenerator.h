#pragma once

#include <array>
#include <optional>
#include <random>
#include <string>

namespace bench {

/// One row of KXTRA as UTF-8 texts; nothing for NULL.
using TextRow = std::array<std::optional<std::string>, 5>;

/// Makes realistic rows of KXTRA, the same for the same row number: serials as the program
/// numbers them, codes, Traditional Chinese transport names, decimal price differences with
/// two places and remarks of a few dozen characters (some missing).
class RowGenerator {
public:
    explicit RowGenerator(unsigned seed = 20240517)
        : m_random(seed)
    {
    }

    TextRow next();
    /// The serial of row `number` (from 1): at least four digits, zero-padded.
    static std::string serial(long long number);

private:
    std::mt19937 m_random;
    long long m_number = 0;
};

} // namespace bench
