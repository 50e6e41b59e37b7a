/*
 * Builds header metadata for tests as a shared primer followed by sets, each a 16-byte key, a
 * four-byte BER length (0x83 and three bytes) and a 20-byte id item. ChainedSets adds a batch item
 * that holds the id of the set each one owns, or nothing. HeaderPartition wraps any such bytes in
 * partition packs.
 */
#include "SetChains.h"

namespace mxftest
{

namespace
{

const ByteString& Primer()
{
    static const ByteString primer = PrimerPack(
        {{0x3c0a, "060e2b34 01010101 01011502 00000000"}, {0x1901, "060e2b34 01010102 06010104 05010000"}});
    return primer;
}

void AppendId(ByteString& out, std::size_t n)
{
    // Ids differ only in their last four bytes, the big-endian number, so numbers below 2^32 stay
    // distinct; set i is written with number i + 1.
    const ByteString id = Bytes("a0a0a0a0 a0a0a0a0 a0a0a0a0") + BigEndian(n, 4);
    out.insert(out.end(), id.begin(), id.end());
}

void AppendBytes(ByteString& out, const ByteString& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Key, a 4-byte length, and the InstanceUID item; the caller appends the rest of the value.
void AppendSetStart(ByteString& out, const ByteString& key, std::size_t valueSize, std::size_t id)
{
    AppendBytes(out, key);
    AppendBytes(out, ByteString{0x83});
    AppendBytes(out, BigEndian(valueSize, 3));
    AppendBytes(out, Bytes("3c0a 0010"));
    AppendId(out, id);
}

} // namespace

ByteString ChainedSets(std::size_t n, ChainOrder order)
{
    static const ByteString key = Bytes("060e2b34 02530101 0d010101 01011800");
    // An owning set's value is the 20-byte id item, the batch item's tag and length (4), count and
    // element size (8), and one 16-byte id: 48 in all. A set that owns nothing drops the id and is
    // 32.
    constexpr std::size_t Value = 20 + 4 + 8 + 16;
    ByteString out = Primer();
    out.reserve(out.size() + n * (20 + Value));
    for (std::size_t k = 0; k < n; ++k)
    {
        // With n = 3, OwnedFirst writes numbers 1, 2, 3 and OwnerFirst writes 3, 2, 1; set i + 1
        // refers to set i, so set 1 alone has an empty batch.
        const std::size_t i = order == ChainOrder::OwnedFirst ? k : n - 1 - k;
        const bool owns = i > 0;
        AppendSetStart(out, key, owns ? Value : Value - 16, i + 1);
        AppendBytes(out, Bytes("1901"));
        AppendBytes(out, BigEndian(owns ? 24 : 8, 2));
        AppendBytes(out, BigEndian(owns ? 1 : 0, 4));
        AppendBytes(out, BigEndian(16, 4));
        if (owns)
            AppendId(out, i);
    }
    return out;
}

ByteString FlatSets(std::size_t n)
{
    static const ByteString key = Bytes("060e2b34 02530101 0d010101 01013600");
    ByteString out = Primer();
    out.reserve(out.size() + n * 40);
    for (std::size_t i = 0; i < n; ++i)
        AppendSetStart(out, key, 20, i + 1);
    return out;
}

ByteString HeaderPartition(const ByteString& metadata)
{
    ByteString out = PartitionPack("0204", metadata.size());
    AppendBytes(out, metadata);
    AppendBytes(out, PartitionPack("0404", 0));
    return out;
}

} // namespace mxftest
