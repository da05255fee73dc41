/*
 * Does the ring arithmetic within a chunk and the hand-over of entries between chunks that lets a
 * position be split into chunk and slot by shift and mask. Additions go through roomAtEnd() first,
 * because the ring operations check neither for room nor for emptiness. Positions are not checked
 * either: insert() takes 0 to size, erase() anything below size.
 */
#include "db/RowIndex.h"

#include <algorithm>

namespace db {

namespace {

// Must be a power of two, as the mask is capacity minus one; doubling from 16 reaches 4,096
// exactly.
constexpr std::size_t smallestChunk = 16;

} // namespace

void RowIndex::Chunk::grow()
{
    const std::size_t bigger =
        std::min(std::max(slots.size() * 2, smallestChunk), std::size_t(chunkSize));
    std::vector<std::uint64_t> moved(bigger);
    // Unrolls the ring to start at slot 0; at() still needs the old head and mask here.
    for (std::size_t k = 0; k < count; ++k)
        moved[k] = at(k);
    slots = std::move(moved);
    mask = bigger - 1;
    head = 0;
}

void RowIndex::Chunk::pushFront(std::uint64_t value)
{
    // From head 0 the unsigned subtraction wraps, and the mask turns it into the last slot.
    head = (head - 1) & mask;
    slots[head] = value;
    ++count;
}

std::uint64_t RowIndex::Chunk::popFront()
{
    const std::uint64_t value = slots[head];
    head = (head + 1) & mask;
    --count;
    return value;
}

void RowIndex::Chunk::insertAt(std::size_t k, std::uint64_t value)
{
    // The shorter side moves.
    if (k < count / 2) {
        head = (head - 1) & mask;
        for (std::size_t j = 0; j < k; ++j)
            at(j) = at(j + 1);
    } else {
        for (std::size_t j = count; j > k; --j)
            at(j) = at(j - 1);
    }
    at(k) = value;
    ++count;
}

void RowIndex::Chunk::eraseAt(std::size_t k)
{
    if (k < count / 2) {
        for (std::size_t j = k; j > 0; --j)
            at(j) = at(j - 1);
        head = (head + 1) & mask;
    } else {
        for (std::size_t j = k; j + 1 < count; ++j)
            at(j) = at(j + 1);
    }
    --count;
}

RowIndex::Chunk& RowIndex::roomAtEnd()
{
    if (m_chunks.empty() || m_chunks.back().count == std::size_t(chunkSize))
        m_chunks.emplace_back();
    Chunk& last = m_chunks.back();
    if (last.count == last.slots.size())
        last.grow();
    return last;
}

void RowIndex::push_back(std::uint64_t value)
{
    roomAtEnd().pushBack(value);
    ++m_size;
}

void RowIndex::pop_back()
{
    m_chunks.back().popBack();
    // An emptied chunk must go, or the next pop_back() would take from a chunk without entries.
    if (m_chunks.back().count == 0)
        m_chunks.pop_back();
    --m_size;
}

void RowIndex::insert(qsizetype at, std::uint64_t value)
{
    roomAtEnd();
    // Each chunk from the last down to the one that takes the entry receives the last entry
    // of the chunk before it, which leaves that one room in turn.
    const std::size_t target = std::size_t(at >> chunkBits);
    // Inserting at 5000 of 10,000 entries, chunk 1 passes its last entry to chunk 2, then takes
    // the value at slot 904.
    for (std::size_t c = m_chunks.size() - 1; c > target; --c)
        m_chunks[c].pushFront(m_chunks[c - 1].popBack());
    m_chunks[target].insertAt(std::size_t(at & chunkMask), value);
    ++m_size;
}

void RowIndex::erase(qsizetype at)
{
    const std::size_t target = std::size_t(at >> chunkBits);
    m_chunks[target].eraseAt(std::size_t(at & chunkMask));
    // Every later chunk passes its first entry back, so every chunk but the last stays full.
    for (std::size_t c = target + 1; c < m_chunks.size(); ++c)
        m_chunks[c - 1].pushBack(m_chunks[c].popFront());
    if (m_chunks.back().count == 0)
        m_chunks.pop_back();
    --m_size;
}

void RowIndex::clear()
{
    m_chunks = {};
    m_size = 0;
}

std::size_t RowIndex::bytesHeld() const
{
    std::size_t bytes = m_chunks.capacity() * sizeof(Chunk);
    for (const Chunk& chunk : m_chunks)
        bytes += chunk.slots.capacity() * sizeof(std::uint64_t);
    return bytes;
}

} // namespace db
