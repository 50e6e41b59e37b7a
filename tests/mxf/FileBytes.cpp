/*
 * Builds MXF test bytes by concatenation: BigEndian writes fixed-width numbers, and Klv wraps a
 * value under a hex key. LocalSet, PrimerPack and PartitionPack each build a value from those two
 * and wrap it with Klv. TempFile and MemoryFile hand finished bytes to a reader as a disk file or
 * an in-memory MXFFile. LongFile serves a large zero-filled file from a short prefix, counting
 * reads and failing those that touch its hole.
 */
#include "FileBytes.h"

#include "mxf/Diagnostics.h"
#include "mxf/Hex.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace mxftest
{

// Takes the left side by value and appends to that copy, so neither operand changes.
ByteString operator+(ByteString a, const ByteString& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ByteString BigEndian(std::uint64_t value, int size)
{
    ByteString bytes(static_cast<std::size_t>(size));
    // Fills from the last byte backwards, shifting eight bits each step; BigEndian(0x0102, 3)
    // gives 00 01 02, bits above size bytes are dropped, and a size of 0 gives no bytes.
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    return bytes;
}

ByteString Klv(const std::string& keyHex, const ByteString& value)
{
    // The length field is always four bytes, so a value of 2^24 bytes or more does not fit its
    // three count bytes.
    return Bytes(keyHex) + ByteString{0x83} + BigEndian(value.size(), 3) + value;
}

ByteString LocalSet(const std::string& keyHex, const std::vector<std::pair<std::uint16_t, ByteString>>& items)
{
    ByteString value;
    for (const auto& [tag, bytes] : items)
        value = value + BigEndian(tag, 2) + BigEndian(bytes.size(), 2) + bytes;
    return Klv(keyHex, value);
}

ByteString PrimerPack(const std::vector<std::pair<std::uint16_t, std::string>>& entries)
{
    // The entry count and 18 come first, then each entry as a 2-byte tag and its label bytes; a
    // 16-byte label makes an entry 2 + 16 = 18 bytes.
    ByteString value = BigEndian(entries.size(), 4) + BigEndian(18, 4);
    for (const auto& [tag, label] : entries)
        value = value + BigEndian(tag, 2) + Bytes(label);
    return Klv("060e2b34 02050101 0d010201 01050100", value);
}

ByteString PartitionPack(const std::string& kind, std::uint64_t headerByteCount, std::uint64_t footer)
{
    const ByteString value = BigEndian(1, 2) + BigEndian(3, 2) + BigEndian(512, 4) + BigEndian(0, 8) +
                             BigEndian(0, 8) + BigEndian(footer, 8) + BigEndian(headerByteCount, 8) +
                             BigEndian(0, 8) + BigEndian(0, 4) + BigEndian(0, 8) + BigEndian(1, 4) +
                             Bytes("060e2b34 04010101 0d010201 01010900") + BigEndian(0, 4) +
                             BigEndian(16, 4);
    // kind supplies two key bytes, so "0204" makes the key end in 01 02 04 00.
    return Klv("060e2b34 02050101 0d010201 01" + kind + "00", value);
}

TempFile::TempFile(const ByteString& bytes)
{
    // The counter is shared by every TempFile in the process and the process id separates test
    // processes, so each object gets its own name.
    static std::atomic<int> counter{0};
    Name = (std::filesystem::temp_directory_path() /
            ("mxf_file_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".mxf"))
               .string();
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // when the constructor returns.
    std::ofstream(Name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempFile::~TempFile()
{
    // A failure to remove is ignored.
    std::remove(Name.c_str());
}

mxf::MXFFilePtr MemoryFile(const ByteString& bytes)
{
    mxf::DataChunkPtr chunk(new mxf::DataChunk(bytes.size()));
    // memcpy is skipped for empty input, where the vector's data pointer may be null.
    if (!bytes.empty())
        std::memcpy(chunk->Data(), bytes.data(), bytes.size());
    mxf::MXFFilePtr file(new mxf::MXFFile);
    file->OpenMemory(chunk, 0);
    return file;
}

LongFile::LongFile(ByteString start, std::uint64_t size, std::uint64_t hole)
    : Start(std::move(start)), Size(size), Hole(hole)
{
}

int LongFile::Seek(std::uint64_t position)
{
    // Any position is accepted, even past Size; TryRead then delivers nothing.
    Position = position;
    return 0;
}

std::int64_t LongFile::TryRead(std::uint8_t* buffer, std::uint64_t size)
{
    // count is the request clipped to the bytes left, and zero at or past the end.
    const std::uint64_t count = Position < Size ? std::min(size, Size - Position) : 0;
    // Fails when the read overlaps the 16 bytes from Hole: Hole 100, Position 90, size 20 gives
    // count 20, and 90 < 116 and 110 > 100, so -1; a failed read moves nothing and counts no read.
    if (count > 0 && Hole != NoHole && Position < Hole + 16 && Position + count > Hole)
        return -1;
    for (std::uint64_t i = 0; i < count; ++i)
        buffer[i] = Position + i < Start.size() ? Start[Position + i] : 0;
    Position += count;
    ++Reads;
    Delivered += count;
    return static_cast<std::int64_t>(count);
}

std::uint64_t LongFile::Read(std::uint8_t* buffer, std::uint64_t size)
{
    const std::int64_t got = TryRead(buffer, size);
    if (got >= 0)
        return static_cast<std::uint64_t>(got);
    // Reports the failed position as damage and returns zero without moving.
    mxf::DiagnosticDamage("Error reading file at 0x%s\n", mxf::HexText64(Position, 8).c_str());
    return 0;
}

} // namespace mxftest
