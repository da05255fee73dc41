#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace db {

/// The row store's index of where each row starts: 64-bit entries in chunks of 4,096, each a
/// ring, every chunk full but the last. An entry is found in two steps at any size, as in a
/// deque; inserting or removing one moves at most half a chunk's entries, then passes one
/// entry across each later chunk's boundary, so a row removed from the middle of a million
/// costs a few hundred moves instead of half a million.
class RowIndex {
public:
    qsizetype size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    std::uint64_t operator[](qsizetype i) const
    {
        const Chunk& chunk = m_chunks[std::size_t(i >> chunkBits)];
        return chunk.slots[(chunk.head + std::size_t(i & chunkMask)) & chunk.mask];
    }
    std::uint64_t& operator[](qsizetype i)
    {
        Chunk& chunk = m_chunks[std::size_t(i >> chunkBits)];
        return chunk.slots[(chunk.head + std::size_t(i & chunkMask)) & chunk.mask];
    }
    std::uint64_t back() const { return (*this)[m_size - 1]; }
    std::uint64_t& back() { return (*this)[m_size - 1]; }

    void push_back(std::uint64_t value);
    void pop_back();
    void insert(qsizetype at, std::uint64_t value);
    void erase(qsizetype at);
    /// Forgets every entry and gives the memory back.
    void clear();

    /// Bytes held, spare room included.
    std::size_t bytesHeld() const;

private:
    static constexpr int chunkBits = 12;
    static constexpr qsizetype chunkSize = qsizetype(1) << chunkBits;
    static constexpr qsizetype chunkMask = chunkSize - 1;

    /// Entries in a ring of a power-of-two capacity: full chunks have chunkSize, the last grows
    /// to it, so a short list holds little.
    struct Chunk {
        std::vector<std::uint64_t> slots; // its size is the ring's capacity
        std::size_t mask = 0;
        std::size_t head = 0;
        std::size_t count = 0;

        std::uint64_t& at(std::size_t k) { return slots[(head + k) & mask]; }
        void grow();
        void pushBack(std::uint64_t value) { at(count++) = value; }
        void pushFront(std::uint64_t value);
        std::uint64_t popBack() { return at(--count); }
        std::uint64_t popFront();
        void insertAt(std::size_t k, std::uint64_t value);
        void eraseAt(std::size_t k);
    };

    /// The last chunk, with room for one more entry.
    Chunk& roomAtEnd();

    std::vector<Chunk> m_chunks;
    qsizetype m_size = 0;
};

} // namespace db
