/*
 * Test helpers that edit an MXF header held in memory as a byte vector. Each item is a 16-byte
 * key, a BER length and a value. Items are located by searching for the first occurrence of their
 * key, then measured with ValueStart and ItemSize. The public edits work on a copy and return it;
 * Spliced also patches the header partition pack at offset 0, adjusting its HeaderByteCount and
 * footer offset so they still describe the edited bytes. WithItemInSet avoids that patching when a
 * trailing fill can absorb the growth. HostileSets builds batches of Identification sets for
 * WithSets to insert.
 */
#include "HeaderEdits.h"

#include <algorithm>
#include <stdexcept>

namespace tdtest
{
// WithSets inserts new sets directly after the first item with this key.
const Bytes PrimerKey{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                      0x0d, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
// Items with this key are padding: MetadataStart skips one that follows the pack, and
// WithItemInSet shrinks the last one.
const Bytes FillKey{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02,
                    0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};

namespace
{
// Returns file.size() when the key is absent, so callers that pass the result on to ValueStart or
// ItemSize throw std::out_of_range from at().
std::size_t Find(const Bytes& file, const Bytes& key)
{
    return static_cast<std::size_t>(std::search(file.begin(), file.end(), key.begin(), key.end()) -
                                    file.begin());
}

// Where a field of the header partition pack's value begins: 32 bytes into it for the HeaderByteCount,
// 24 for the footer partition's offset.
std::size_t PackField(const Bytes& file, std::size_t offset)
{
    return ValueStart(file, 0) + offset;
}

// Reads eight bytes big-endian, so bytes 00 00 00 00 00 00 01 00 give 256.
std::uint64_t ReadField(const Bytes& file, std::size_t at)
{
    std::uint64_t value = 0;
    for (std::size_t i = at; i < at + 8; ++i)
        value = value << 8 | file.at(i);
    return value;
}

// Walks from at+7 back to at, writing the low byte last in the field: 0x0102 leaves 01 at at+6, 02
// at at+7 and zeros before them.
void SetField(Bytes& file, std::size_t at, std::uint64_t value)
{
    for (std::size_t i = at + 8; i-- > at; value >>= 8)
        file.at(i) = static_cast<std::uint8_t>(value);
}

void SetHeaderByteCount(Bytes& file, std::uint64_t count)
{
    SetField(file, PackField(file, 32), count);
}

// The change is signed, so a negative grown shrinks the count: 1000 with grown -40 becomes 960.
void CountHeaderBytes(Bytes& file, std::int64_t grown)
{
    SetHeaderByteCount(file,
                       static_cast<std::uint64_t>(static_cast<std::int64_t>(HeaderByteCount(file)) + grown));
}

// The item at `at` given a value of `length` bytes, in as many BER length bytes as it has.
void SetLength(Bytes& file, std::size_t at, std::size_t length)
{
    // bytes counts the length bytes after a 0x8n lead byte and is 0 for the short form. The short
    // form takes lengths below 0x80, and 0x83 takes up to 0xFFFFFF. Only the length is rewritten;
    // the caller must make the value bytes match it.
    const std::size_t bytes = ValueStart(file, at) - at - 17;
    if (bytes == 0 ? length >= 0x80 : bytes < 8 && length >> (8 * bytes) != 0)
        throw std::invalid_argument("a length that its BER bytes cannot hold");
    if (bytes == 0)
        file.at(at + 16) = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < bytes; ++i)
        file.at(at + 17 + i) = static_cast<std::uint8_t>(length >> (8 * (bytes - 1 - i)));
}
} // namespace

// Metadata starts right after the pack, or after one fill item that follows it. For example, a
// 120-byte pack followed by a 20-byte fill puts the start at 140.
std::size_t MetadataStart(const Bytes& file)
{
    const std::size_t pack = ItemSize(file, 0);
    return std::equal(FillKey.begin(), FillKey.end(), file.begin() + static_cast<std::ptrdiff_t>(pack))
               ? pack + ItemSize(file, pack)
               : pack;
}

std::uint64_t HeaderByteCount(const Bytes& file)
{
    return ReadField(file, PackField(file, 32));
}

Bytes WithHeaderByteCount(const Bytes& file, std::uint64_t count)
{
    Bytes out = file;
    SetHeaderByteCount(out, count);
    return out;
}

std::vector<std::size_t> MetadataItems(const Bytes& file)
{
    std::vector<std::size_t> items;
    // HeaderByteCount counts from MetadataStart. An item that runs past end is still listed, and a
    // count of 0 yields no items.
    const std::size_t end = MetadataStart(file) + HeaderByteCount(file);
    for (std::size_t at = MetadataStart(file); at < end; at += ItemSize(file, at))
        items.push_back(at);
    return items;
}

Bytes Klv(const Bytes& key, const Bytes& value)
{
    Bytes out = key;
    // The length always takes the four-byte 0x83 form, so the item is 20 bytes plus the value, and
    // the value must be under 2^24 bytes.
    out.push_back(0x83);
    for (int shift : {16, 8, 0})
        out.push_back(static_cast<std::uint8_t>(value.size() >> shift));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

std::size_t FirstItem(const Bytes& file, const Bytes& key)
{
    return Find(file, key);
}

Bytes Spliced(const Bytes& file, std::size_t at, std::size_t remove, const Bytes& insert)
{
    Bytes out = file;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
              out.begin() + static_cast<std::ptrdiff_t>(at + remove));
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), insert.begin(), insert.end());
    // The footer offset is read from the original file and patched only when the edit lies before
    // it. The header count also grows when at equals the end of the metadata: with start 140 and
    // count 1000, inserting 60 bytes at 1140 makes the count 1060. at must lie past the pack,
    // whose fields are written in place.
    const auto moved = static_cast<std::int64_t>(insert.size()) - static_cast<std::int64_t>(remove);
    const std::uint64_t footer = ReadField(file, PackField(file, 24));
    if (footer > at)
        SetField(out, PackField(out, 24),
                 static_cast<std::uint64_t>(static_cast<std::int64_t>(footer) + moved));
    const std::size_t start = MetadataStart(file);
    if (at >= start && at <= start + HeaderByteCount(file))
        CountHeaderBytes(out, moved);
    return out;
}

Bytes WithAfterMetadata(const Bytes& file, const Bytes& bytes)
{
    // Spliced counts bytes inserted at the end of the metadata as metadata, so the old count is
    // written back to leave the new bytes outside it.
    return WithHeaderByteCount(Spliced(file, MetadataStart(file) + HeaderByteCount(file), 0, bytes),
                               HeaderByteCount(file));
}

Bytes CutAtBlockEndBefore(const Bytes& file, const Bytes& key, std::size_t block)
{
    const std::size_t at = Find(file, key);
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
    // The fill's key and length take 20 bytes, so its value pads the cut to the next multiple of
    // block: at 1000 with block 512 gives (512 - 1020 % 512) % 512 = 4, ending at 1024. block must
    // not be 0.
    const Bytes fill = Klv(FillKey, Bytes((block - (at + 20) % block) % block));
    out.insert(out.end(), fill.begin(), fill.end());
    return out;
}

Bytes WithItemInSet(const Bytes& file, const Bytes& key, const Bytes& item)
{
    Bytes out = file;
    // The metadata must hold at least one item, since back() is taken unchecked.
    const std::size_t fill = MetadataItems(out).back();
    // The quick path needs a last item that is a four-byte-length fill large enough to give up
    // item.size() bytes. Shrinking it by as much as the set grows keeps every later offset and the
    // header count valid.
    if (!std::equal(FillKey.begin(), FillKey.end(), out.begin() + static_cast<std::ptrdiff_t>(fill)) ||
        out.at(fill + 16) != 0x83 || ItemSize(out, fill) < 20 + item.size())
    {
        // No trailing fill to give up the bytes: what follows the set moves on.
        const std::size_t set = Find(out, key);
        Bytes grown(out.begin() + static_cast<std::ptrdiff_t>(ValueStart(out, set)),
                    out.begin() + static_cast<std::ptrdiff_t>(set + ItemSize(out, set)));
        grown.insert(grown.end(), item.begin(), item.end());
        // Klv rewrites the set with a four-byte length whatever form it had, and Spliced adjusts
        // the counts for the growth.
        return Spliced(out, set, ItemSize(out, set), Klv(key, grown));
    }
    // The fill gives up its last bytes first, while the set before it has not grown yet.
    const std::size_t fillEnd = fill + ItemSize(out, fill);
    // With a fill of 500 bytes and a 30-byte item, the fill's value becomes 450 and its last 30
    // bytes go.
    SetLength(out, fill, ItemSize(out, fill) - 20 - item.size());
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(fillEnd - item.size()),
              out.begin() + static_cast<std::ptrdiff_t>(fillEnd));
    // The set is found again after the erase, and the existing value length plus the item becomes
    // its new length.
    const std::size_t set = Find(out, key);
    const std::size_t setEnd = set + ItemSize(out, set);
    SetLength(out, set, setEnd - ValueStart(out, set) + item.size());
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(setEnd), item.begin(), item.end());
    return out;
}

const Bytes PrefaceKey{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                       0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2f, 0x00};
const Bytes IdentificationKey{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                              0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x30, 0x00};
const Bytes ContentStorageKey{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                              0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x18, 0x00};
const Bytes TrackKey{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                     0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x3b, 0x00};
const Bytes IndexKey{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                     0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
const Bytes FooterKey{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                      0x0d, 0x01, 0x02, 0x01, 0x01, 0x04, 0x04, 0x00};

std::size_t ValueStart(const Bytes& file, std::size_t at)
{
    // A lead byte with the high bit set gives the number of length bytes that follow: 0x83 puts
    // the value at at+20, while 0x45 puts it at at+17.
    const std::size_t first = file.at(at + 16);
    return at + 17 + (first & 0x80 ? first & 0x7f : 0);
}

std::size_t LocalItemValue(const Bytes& file, const Bytes& key, std::uint16_t tag)
{
    const std::size_t set = Find(file, key);
    const std::size_t end = set + ItemSize(file, set);
    // Local items are a two-byte tag, a two-byte length and the value. The walk stays within the
    // set and throws when no local item has the tag.
    for (std::size_t at = ValueStart(file, set); at + 4 <= end;
         at += 4 + (std::size_t{file.at(at + 2)} << 8 | file.at(at + 3)))
        if ((file.at(at) << 8 | file.at(at + 1)) == tag)
            return at + 4;
    throw std::invalid_argument("no local item of the tag in the set");
}

std::size_t ItemSize(const Bytes& file, std::size_t at)
{
    // The result covers the key and length bytes too: 0x83 00 01 00 gives 20 + 256 = 276.
    const std::size_t value = ValueStart(file, at);
    std::size_t length = file.at(at + 16);
    if (length & 0x80)
    {
        length = 0;
        for (std::size_t i = at + 17; i < value; ++i)
            length = length << 8 | file.at(i);
    }
    return value - at + length;
}

Bytes WithLength(const Bytes& file, std::size_t at, std::size_t length)
{
    Bytes out = file;
    SetLength(out, at, length);
    return out;
}

Bytes WithSets(const Bytes& file, const std::vector<Bytes>& sets, const Bytes& drop)
{
    Bytes out = file;
    if (!drop.empty())
    {
        // The drop is removed before the primer is searched for, so the insertion point is
        // measured in the file as it then stands. Inserting inside the metadata grows its count.
        const std::size_t at = Find(out, drop);
        out = Spliced(out, at, ItemSize(out, at), {});
    }
    std::size_t added = 0;
    for (const Bytes& set : sets)
        added += set.size();
    Bytes inserted;
    inserted.reserve(added);
    for (const Bytes& set : sets)
        inserted.insert(inserted.end(), set.begin(), set.end());
    const std::size_t primer = Find(out, PrimerKey);
    return Spliced(out, primer + ItemSize(out, primer), 0, inserted);
}

Bytes OtherPreface(const Bytes& file)
{
    const std::size_t at = Find(file, PrefaceKey);
    Bytes preface(file.begin() + static_cast<std::ptrdiff_t>(at),
                  file.begin() + static_cast<std::ptrdiff_t>(at + ItemSize(file, at)));
    // Each flipped byte is XORed with 0xff, so applying this twice restores the original UUIDs.
    // The batch skips its 8-byte header before its 16-byte UUIDs.
    for (std::size_t item = ValueStart(preface, 0); item + 4 <= preface.size();
         item += 4 + (preface[item + 2] << 8 | preface[item + 3]))
    {
        const auto tag = static_cast<std::uint16_t>(preface[item] << 8 | preface[item + 1]);
        const std::size_t length = preface[item + 2] << 8 | preface[item + 3];
        // InstanceUID and ContentStorage: one UUID; Identifications: a batch of them.
        if (tag == 0x3c0a || tag == 0x3b03)
            preface[item + 4 + 15] ^= 0xff;
        else if (tag == 0x3b06)
            for (std::size_t uuid = item + 4 + 8; uuid + 16 <= item + 4 + length; uuid += 16)
                preface[uuid + 15] ^= 0xff;
    }
    return preface;
}

Bytes LocalItem(std::uint16_t tag, const Bytes& value)
{
    // Tag and length are big-endian; the value must be under 65536 bytes. A 16-byte value gives 20
    // bytes.
    Bytes out{static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag),
              static_cast<std::uint8_t>(value.size() >> 8), static_cast<std::uint8_t>(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

std::vector<Bytes> IdentificationSets(std::size_t count, const Bytes& value)
{
    Bytes one = IdentificationKey;
    one.push_back(0x83);
    for (int shift : {16, 8, 0})
        one.push_back(static_cast<std::uint8_t>(value.size() >> shift));
    one.insert(one.end(), value.begin(), value.end());
    // Each set is 20 bytes plus the value, and every copy is identical.
    return std::vector<Bytes>(count, one);
}

std::vector<Bytes> HostileSets(Shape shape, std::size_t bytes)
{
    switch (shape)
    {
    case Shape::Batches:
    {
        // As many one-byte items as a local item holds.
        Bytes batch{0x00, 0x00, 0xff, 0xf7, 0x00, 0x00, 0x00, 0x01};
        // The value reaches 65535 bytes, the most a two-byte length holds. The count divides bytes
        // by the 65539-byte local item, so 1000000 gives 15 sets, and never fewer than 1.
        batch.resize(8 + 0xfff7);
        const Bytes item = LocalItem(0x3b0a, batch); // EssenceContainers
        return IdentificationSets(std::max<std::size_t>(1, bytes / item.size()), item);
    }
    case Shape::Strings:
    {
        Bytes string;
        // 32767 two-byte characters make 65534 bytes, within the two-byte length.
        for (int i = 0; i < 32767; ++i)
            string.insert(string.end(), {0x00, 'A'});
        const Bytes item = LocalItem(0x3c01, string); // CompanyName
        return IdentificationSets(std::max<std::size_t>(1, bytes / item.size()), item);
    }
    case Shape::InstanceUIDs:
    {
        std::vector<Bytes> sets;
        Bytes uid(16, 0xfe);
        // Each set is 20 + 4 + 16 = 40 bytes, so bytes = 100 gives 3 sets, and 0 gives none. The
        // counter fills the UID's last four bytes, so no two UIDs match.
        for (std::uint32_t i = 0; sets.size() * 40 < bytes; ++i)
        {
            for (int b = 0; b < 4; ++b)
                uid[12 + b] = static_cast<std::uint8_t>(i >> (8 * (3 - b)));
            sets.push_back(IdentificationSets(1, LocalItem(0x3c0a, uid))[0]);
        }
        return sets;
    }
    case Shape::Empty:
        // A set with an empty value is 20 bytes long.
        return IdentificationSets(std::max<std::size_t>(1, bytes / 20), {});
    }
    // Reached only for a value outside the enumerators.
    return {};
}
} // namespace tdtest
