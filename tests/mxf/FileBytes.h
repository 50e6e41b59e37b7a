// Small MXF byte streams for tests: KLV items, local sets, primer packs and partition packs, and helpers
// that write bytes to a temporary file or open them as a memory file.
#pragma once

#include "TestBytes.h"

#include "mxf/MXFFile.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mxftest
{

using ByteString = std::vector<std::uint8_t>;

ByteString operator+(ByteString a, const ByteString& b);
// A 4-byte BER length (0x83 and three bytes).
ByteString Klv(const std::string& keyHex, const ByteString& value);
ByteString BigEndian(std::uint64_t value, int size);
// A local set of 2-byte tags and 2-byte lengths.
ByteString LocalSet(const std::string& keyHex,
                    const std::vector<std::pair<std::uint16_t, ByteString>>& items);
ByteString PrimerPack(const std::vector<std::pair<std::uint16_t, std::string>>& entries);
// A partition pack of the kind ("0204" closed complete header, "0404" complete footer ...).
ByteString PartitionPack(const std::string& kind, std::uint64_t headerByteCount, std::uint64_t footer = 0);

// A file on disk holding the bytes, removed with the object.
class TempFile
{
public:
    explicit TempFile(const ByteString& bytes);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return Name; }

private:
    std::string Name;
};

mxf::MXFFilePtr MemoryFile(const ByteString& bytes);

// A file of `size` bytes, the given start then zeros, that no byte of is held: it counts the reads made of
// it and the bytes they delivered, which is what a reader of it can have stored. Reads that touch the 16
// bytes from `hole` on fail, as where a tape record cannot be read; a reporting read says so, as damage.
class LongFile : public mxf::MXFFile
{
public:
    static constexpr std::uint64_t NoHole = ~std::uint64_t{0};
    LongFile(ByteString start, std::uint64_t size, std::uint64_t hole = NoHole);
    std::uint64_t Tell() override { return Position; }
    int Seek(std::uint64_t position) override;
    std::int64_t FileSize() override { return static_cast<std::int64_t>(Size); }
    std::int64_t TryRead(std::uint8_t* buffer, std::uint64_t size) override;
    std::uint64_t Read(std::uint8_t* buffer, std::uint64_t size) override;
    using MXFFile::Read;

    ByteString Start;
    std::uint64_t Size;
    std::uint64_t Hole;
    std::uint64_t Position = 0;
    std::uint64_t Reads = 0;
    std::uint64_t Delivered = 0;
};

} // namespace mxftest
