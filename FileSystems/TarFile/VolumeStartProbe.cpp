#include "FileSystems/TarFile/VolumeStartProbe.h"

#include "FileSystems/TarFile/CGenericTarFile.h"
#include "FileSystems/TarFile/SparseMap.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{
constexpr std::size_t BlockBytes = CTarFile::BlockBytes;

bool IsFull(const char* field, std::size_t width)
{
    return std::memchr(field, '\0', width) == nullptr;
}

// A name or link target past 100 bytes is cut to its first 100 in a GNU header, to 99 and a NUL in an old
// GNU one.
bool IsCut(const char* field, std::size_t width)
{
    return CTarFile::FieldText(field, width).size() + 1 >= width;
}

bool AllZero(const char* bytes, std::size_t count)
{
    return std::all_of(bytes, bytes + count, [](char byte) { return byte == '\0'; });
}

// A block of a long name or link target: bytes none of which is NUL, then, where the name ends, NULs to
// the end of the block. `length`: the name's bytes in it; `ends`: the name ends in it.
bool IsNameBlock(const std::uint8_t* bytes, std::size_t& length, bool& ends)
{
    const auto* text = reinterpret_cast<const char*>(bytes);
    const auto* nul = static_cast<const char*>(std::memchr(text, '\0', BlockBytes));
    length = nul ? static_cast<std::size_t>(nul - text) : BlockBytes;
    ends = nul != nullptr;
    return length > 0 && AllZero(text + length, BlockBytes - length);
}

// A number of a sparse map entry as GNU tar writes it: 11 octal digits and a NUL, or base-256.
bool IsMapNumber(const char* field)
{
    if (static_cast<unsigned char>(field[0]) == 0x80)
        return true;
    return std::all_of(field, field + 11, [](char c) { return c >= '0' && c <= '7'; }) && field[11] == '\0';
}

// An extension block of an old GNU sparse map as GNU tar writes it: entries of an offset and a size, the
// ones in use first and zeros after them (all 21 in use when another block follows), in order, then the
// flag that another block follows (0 or 1) and zeros. Told this strictly, as it stands where a member's
// data may stand too. `map` gets the block's regions.
bool IsSparseExtension(const std::uint8_t* bytes, bool& follows, CSparseMap& map)
{
    constexpr std::size_t entryBytes = 24;
    constexpr std::size_t entries = 21;
    constexpr std::size_t flag = entries * entryBytes;
    const auto* text = reinterpret_cast<const char*>(bytes);
    if (static_cast<unsigned char>(text[flag]) > 1 || !AllZero(text + flag + 1, BlockBytes - flag - 1))
        return false;
    follows = text[flag] == 1;
    std::size_t used = 0;
    while (used < entries && !AllZero(text + used * entryBytes, entryBytes))
    {
        const char* entry = text + used * entryBytes;
        if (!IsMapNumber(entry) || !IsMapNumber(entry + 12))
            return false;
        ++used;
    }
    if (used == 0 || (follows && used != entries) ||
        !AllZero(text + used * entryBytes, flag - used * entryBytes))
        return false;
    return map.AddGnuEntries(*reinterpret_cast<const TarHeaderBlock*>(bytes), true);
}
} // namespace

CVolumeStartProbe::CVolumeStartProbe(const TarHeaderBlock& continuation)
    : Continued(true), Name(CTarFile::FieldText(continuation.Name, sizeof continuation.Name)),
      NameFull(IsFull(continuation.Name, sizeof continuation.Name))
{
    NumbersRead = CTarFile::ScanGnuNumber(continuation.Size, sizeof continuation.Size, Size) &&
                  CGenericTarFile::ReadContinuationOffset(continuation, Offset);
}

CVolumeStartProbe::CVolumeStartProbe() : NumbersRead(true) {}

CVolumeStartProbe::Verdict CVolumeStartProbe::ReadBlockAt(std::uint64_t block, Phase phase)
{
    Next = block;
    Now = phase;
    Bytes.assign(BlockBytes, 0);
    return Verdict::ReadMore;
}

CVolumeStartProbe::Verdict CVolumeStartProbe::Take()
{
    if (!NumbersRead)
        return Verdict::DataFollow;
    const auto& block = *reinterpret_cast<const TarHeaderBlock*>(Bytes.data());
    bool follows = false;
    CSparseMap part;
    switch (Now)
    {
    case Phase::LongName:
    {
        const auto* text = reinterpret_cast<const char*>(Bytes.data());
        LongName.assign(text, std::find(text, text + LongBytes, '\0'));
        if (LongName.empty())
            return Verdict::DataFollow;
        return ReadBlockAt(Next + CTarFile::BlocksFor(LongBytes), Phase::Entries);
    }
    case Phase::MapRest:
        if (!IsSparseExtension(Bytes.data(), follows, part))
            return Verdict::DataFollow;
        return MapBlock(part, follows);
    case Phase::Entries:
        return CTarFile::VerifyHeader(block) == 0 ? EntryHeader(block) : Verdict::DataFollow;
    case Phase::First:
        if (Continued && CTarFile::VerifyHeader(block) == 0)
            return EntryHeader(block);
        if (Continued && IsSparseExtension(Bytes.data(), follows, part))
            return MapBlock(part, follows);
        [[fallthrough]];
    case Phase::NameTail:
    {
        std::size_t length = 0;
        bool ends = false;
        // A name that filled the block before ends with the NUL that opens this one.
        if (Now == Phase::NameTail && AllZero(reinterpret_cast<const char*>(Bytes.data()), BlockBytes))
        {
            Tail = Next + 1;
            TailPending = true;
            return ReadBlockAt(Next + 1, Phase::Entries);
        }
        if (!IsNameBlock(Bytes.data(), length, ends) || TailText.size() + length > CTarFile::MaxNameBytes)
            return Verdict::DataFollow;
        TailText.append(reinterpret_cast<const char*>(Bytes.data()), length);
        Tail = Next + 1;
        TailPending = ends;
        return ReadBlockAt(Next + 1, ends ? Phase::Entries : Phase::NameTail);
    }
    }
    return Verdict::DataFollow;
}

CVolumeStartProbe::Verdict CVolumeStartProbe::MapBlock(const CSparseMap& part, bool follows)
{
    // The map's regions run on in order from the block before, and the regions read so far hold no more
    // data than the continuation's size: none of the member's data lie on the volume before.
    const SparseRegion& last = part.Regions.back();
    if (part.Regions.front().Offset < MapEnd || part.DataBytes > Size - MapData)
        return Verdict::DataFollow;
    ++MapRead;
    MapData += part.DataBytes;
    MapEnd = last.Offset + last.Bytes;
    if (follows)
        return ReadBlockAt(Next + 1, Phase::MapRest);
    // GNU tar ends a map where the file ends (with a region of no bytes where a hole ends it).
    if (Offset <= UINT64_MAX - Size && MapEnd == Offset + Size)
        Map = MapRead;
    return Verdict::DataFollow;
}

CVolumeStartProbe::Verdict CVolumeStartProbe::EntryHeader(const TarHeaderBlock& block)
{
    std::uint64_t size = 0;
    switch (block.Typeflag)
    {
    case 'L':
        // The long name of the entry whose header follows; its size counts the NUL that GNU writers end
        // the name with.
        if (!LongName.empty() || !CTarFile::ScanGnuNumber(block.Size, sizeof block.Size, size) || size == 0 ||
            size > CTarFile::MaxNameBytes + 1)
            return Verdict::DataFollow;
        LongBytes = size;
        Next += 1;
        Now = Phase::LongName;
        Bytes.assign(CTarFile::BlocksFor(size) * BlockBytes, 0);
        return Verdict::ReadMore;
    case 'K':
        // The link target of the entry whose header follows, which tells nothing here.
        if (!CTarFile::ScanGnuNumber(block.Size, sizeof block.Size, size) ||
            size > CTarFile::MaxExtensionBytes)
            return Verdict::DataFollow;
        LinkAfterTail = TailPending;
        return ReadBlockAt(Next + 1 + CTarFile::BlocksFor(size), Phase::Entries);
    case 'M':
    case 'x':
    case 'g':
        return Verdict::DataFollow;
    default:
        return OwnHeader(block);
    }
}

CVolumeStartProbe::Verdict CVolumeStartProbe::OwnHeader(const TarHeaderBlock& block)
{
    const std::string_view field = CTarFile::FieldText(block.Name, sizeof block.Name);
    const bool nameCut = IsCut(block.Name, sizeof block.Name);
    std::string name = LongName.empty() ? std::string(field) : LongName;
    if (TailPending)
    {
        // The blocks before are the rest of this entry's long name, which its name field holds cut, or of
        // its link target, which its linkname field holds cut: a link target when its long name came
        // after them (GNU tar writes the link target first), a long name when a link target did.
        const bool linkCut = IsCut(block.Linkname, sizeof block.Linkname);
        const bool fits = !LongName.empty() ? linkCut : LinkAfterTail ? nameCut : nameCut || linkCut;
        if (!fits)
            return Verdict::DataFollow;
        if (LongName.empty() && nameCut && std::string_view(TailText).starts_with(field))
            name = WholeTailName = TailText;
        TailPending = false;
        if (!Continued)
            return Verdict::EntriesFollow;
    }
    std::uint64_t dataBytes = 0;
    if (!CTarFile::ScanGnuNumber(block.Size, sizeof block.Size, dataBytes))
        return Verdict::DataFollow;
    std::uint64_t fileBytes = dataBytes;
    const bool sparse = block.Typeflag == 'S';
    if (sparse && !CSparseMap::ReadGnuRealSize(block, fileBytes))
        return Verdict::DataFollow;
    if (NameMatches(name) && dataBytes == Size && Offset <= UINT64_MAX - Size && fileBytes == Offset + Size)
        return Verdict::EntriesFollow;
    // An entry without data, which GNU tar may have written between the volume's start and the member.
    if (dataBytes != 0 || (sparse && CSparseMap::GnuExtensionFollows(block, false)))
        return Verdict::DataFollow;
    LongName.clear();
    LinkAfterTail = false;
    return ReadBlockAt(Next + 1, Phase::Entries);
}

bool CVolumeStartProbe::NameMatches(const std::string& name) const
{
    // GNU tar cuts a name past 100 bytes to its first 100 in the continuation header, and to its first 99
    // in an old GNU member header, where the long name is not at hand.
    if (!NameFull || name == Name)
        return name == Name;
    return std::string_view(name).starts_with(Name) ||
           (name.size() == Name.size() - 1 && std::string_view(Name).starts_with(name));
}
