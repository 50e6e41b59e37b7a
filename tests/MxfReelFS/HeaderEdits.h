// MXF files as damage or a hostile writer would make them from a sound one: sets put into its header
// metadata or taken out of it, a second Preface of its own, bytes put in or taken out where the partitions
// after them move, files cut at the end of a block, and the sets of the shapes that cost far more memory
// than their bytes (every item or unit of them an object). The header partition pack counts the header
// metadata anew after each edit, and gives the footer partition where it moved to. For files as ffmpeg
// and GStreamer write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tdtest
{
using Bytes = std::vector<std::uint8_t>;

extern const Bytes PrefaceKey;
extern const Bytes IdentificationKey;
extern const Bytes ContentStorageKey;
extern const Bytes TrackKey;
extern const Bytes PrimerKey;
extern const Bytes FillKey;
extern const Bytes IndexKey;
// The complete footer partition pack.
extern const Bytes FooterKey;

// A KLV item of the key and value, its length in 4 bytes of BER.
Bytes Klv(const Bytes& key, const Bytes& value);
// Where the first item of the key begins.
std::size_t FirstItem(const Bytes& file, const Bytes& key);

// Where the value of the KLV item that begins at `at` begins, past its key and BER length.
std::size_t ValueStart(const Bytes& file, std::size_t at);
// Where the value of the local item of the tag begins in the first set of the key.
std::size_t LocalItemValue(const Bytes& file, const Bytes& key, std::uint16_t tag);
// The whole length of the KLV item that begins at `at`: key, BER length and value.
std::size_t ItemSize(const Bytes& file, std::size_t at);
// The file with the item at `at` given a value of `length` bytes, in as many BER length bytes as it has;
// nothing else moves.
Bytes WithLength(const Bytes& file, std::size_t at, std::size_t length);
// The file with the sets put into its header metadata after its primer, and the first set of key `drop`
// taken out.
Bytes WithSets(const Bytes& file, const std::vector<Bytes>& sets, const Bytes& drop = {});
// Where the header metadata begin: after the header partition pack and the fill that follows it.
std::size_t MetadataStart(const Bytes& file);
// The header partition pack's HeaderByteCount, and the file with another one.
std::uint64_t HeaderByteCount(const Bytes& file);
Bytes WithHeaderByteCount(const Bytes& file, std::uint64_t count);
// Where each item of the header metadata that the count gives begins.
std::vector<std::size_t> MetadataItems(const Bytes& file);
// The file with `remove` bytes at `at` replaced by `insert`: the count grows or shrinks with them where
// they lie within it or at its end, and the footer partition's offset moves with them where it lies after
// them.
Bytes Spliced(const Bytes& file, std::size_t at, std::size_t remove, const Bytes& insert);
// The file with the item put at the end of the first set of `key`. The fill that ends the header metadata
// gives up as many bytes where it can, so that nothing after the metadata moves.
Bytes WithItemInSet(const Bytes& file, const Bytes& key, const Bytes& item);
// The file with the bytes put right after the header metadata that the count gives, the count kept.
Bytes WithAfterMetadata(const Bytes& file, const Bytes& bytes);
// The file cut where the first item of `key` begins, with a fill before that item that makes the cut fall
// at the end of a block of `block` bytes.
Bytes CutAtBlockEndBefore(const Bytes& file, const Bytes& key, std::size_t block);
// A second Preface for the file: its own, with an instance UID and references of its own, which lead to
// no set of the file.
Bytes OtherPreface(const Bytes& file);

// A local item of the tag, and `count` Identification sets holding the value.
Bytes LocalItem(std::uint16_t tag, const Bytes& value);
std::vector<Bytes> IdentificationSets(std::size_t count, const Bytes& value);
// Hostile shapes of about `bytes` bytes: batches of one-byte items, UTF-16 strings, sets each with an
// instance UID of its own, and empty sets.
enum class Shape
{
    Batches,
    Strings,
    InstanceUIDs,
    Empty,
};
std::vector<Bytes> HostileSets(Shape shape, std::size_t bytes);
} // namespace tdtest
