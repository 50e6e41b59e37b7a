#include "FileSystems/TarFile/VolumeStartProbe.h"

#include "FileSystems/TarFile/CGenericTarFile.h"
#include "FileSystems/TarFile/SparseMap.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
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

CVolumeStartProbe::Verdict CVolumeStartProbe::SetVolumeEnd(std::uint64_t blocks, std::uint64_t tapeBlock,
                                                           bool shortLastRecord)
{
    VolumeEnd = blocks;
    ShortLastRecord = shortLastRecord;
    TapeBlock = std::max<std::uint64_t>(tapeBlock, 1);
    return ReadAt(Next, Bytes.size(), Now);
}

CVolumeStartProbe::Verdict CVolumeStartProbe::ReadBlockAt(std::uint64_t block, Phase phase)
{
    return ReadAt(block, BlockBytes, phase);
}

CVolumeStartProbe::Verdict CVolumeStartProbe::ReadAt(std::uint64_t block, std::size_t bytes, Phase phase)
{
    Next = block;
    Now = phase;
    if (block >= VolumeEnd || CTarFile::BlocksFor(bytes) > VolumeEnd - block)
        return VolumeEnds();
    Bytes.assign(bytes, 0);
    return Verdict::ReadMore;
}

CVolumeStartProbe::Verdict CVolumeStartProbe::Take(std::size_t delivered)
{
    if (!NumbersRead)
        return Verdict::DataFollow;
    if (delivered < Bytes.size())
    {
        // The volume ends within this read: it is asked again up to that end, or its end is taken. Its
        // last record is short, as long as its writer's data: no padding follows them.
        ShortLastRecord = true;
        VolumeEnd = std::min(VolumeEnd, Next + delivered / BlockBytes);
        return Now == Phase::Zeros ? ReadZeros(Next) : ReadAt(Next, Bytes.size(), Now);
    }
    const auto& block = *reinterpret_cast<const TarHeaderBlock*>(Bytes.data());
    const auto* text = reinterpret_cast<const char*>(Bytes.data());
    bool follows = false;
    CSparseMap part;
    switch (Now)
    {
    case Phase::DataEnd:
        if (AllZero(text, BlockBytes))
            return ReadZeros(Next + 1);
        // GNU tar writes a continuation only where a volume opens.
        Checking->What =
            CTarFile::VerifyHeader(block) == 0 && block.Typeflag != 'M' ? Follows::Entry : Follows::Nonsense;
        return CheckNextReading();
    case Phase::Zeros:
        if (!AllZero(text, Bytes.size()))
        {
            if (!Checking)
                return DataFollows();
            Checking->What = Follows::Nonsense;
            return CheckNextReading();
        }
        return ReadZeros(Next + Bytes.size() / BlockBytes);
    case Phase::LongName:
        LongName.assign(text, std::find(text, text + LongBytes, '\0'));
        if (LongName.empty())
            return DataFollows();
        return ReadBlockAt(Next + CTarFile::BlocksFor(LongBytes), Phase::Entries);
    case Phase::MapRest:
        if (!IsSparseExtension(Bytes.data(), follows, part))
            return DataFollows();
        return MapBlock(part, follows);
    case Phase::Entries:
        if (CTarFile::VerifyHeader(block) == 0)
            return EntryHeader(block);
        // Zeros where an entry's header is due, up to the volume's end, which begin inside its last tape
        // block: the tape's padding after the volume's last entry. Elsewhere they end the archive, which
        // the member the continuation names then never opens. So they do where the last record is short.
        if (Continued && Next + TapeBlock > VolumeEnd && AllZero(text, BlockBytes))
        {
            Checking = nullptr;
            return ReadZeros(Next + 1);
        }
        return DataFollows();
    case Phase::First:
        if (Continued && CTarFile::VerifyHeader(block) == 0)
            return EntryHeader(block);
        if (Continued && IsSparseExtension(Bytes.data(), follows, part))
            return MapBlock(part, follows);
        [[fallthrough]];
    case Phase::NameTail:
    {
        // A name that filled its last block ends with the NUL that opens this one, which opens the
        // volume where the name's other blocks ended the volume before.
        if (AllZero(text, BlockBytes))
        {
            Tail = Next + 1;
            TailPending = true;
            return ReadBlockAt(Next + 1, Phase::Entries);
        }
        std::size_t length = 0;
        bool ends = false;
        if (!IsNameBlock(Bytes.data(), length, ends) || TailText.size() + length > CTarFile::MaxNameBytes)
            return DataFollows();
        TailText.append(text, length);
        Tail = Next + 1;
        TailPending = ends;
        return ReadBlockAt(Next + 1, ends ? Phase::Entries : Phase::NameTail);
    }
    }
    return DataFollows();
}

CVolumeStartProbe::Verdict CVolumeStartProbe::VolumeEnds()
{
    switch (Now)
    {
    case Phase::Entries:
    case Phase::LongName:
        return EntriesEnd();
    case Phase::DataEnd:
    case Phase::Zeros:
        return ZerosEnd();
    default:
        return DataFollows();
    }
}

CVolumeStartProbe::Verdict CVolumeStartProbe::BlockUnread()
{
    if (!Continued || !NumbersRead)
        return DataFollows();
    const bool dataEnd = Checking && (Now == Phase::DataEnd || Now == Phase::Zeros);
    // Where the member's data end and they are the only reading in play, a header or the archive's end is
    // due there: the scan meets the block again, and takes it as such.
    if (dataEnd && Checking == &AsData && Map == 0 && !EntriesFit)
    {
        AsData.What = Follows::Entry;
        return CheckNextReading();
    }
    if (!dataEnd && Offset != 0)
        return DataFollows();
    Found = Problem::BlockUnread;
    return Verdict::Unfollowed;
}

CVolumeStartProbe::Verdict CVolumeStartProbe::EntriesEnd()
{
    // Entries without data up to the volume's end (an entry's own long name cut there): the member the
    // continuation names has its header on the next volume. Blocks that end where no entry was read (the
    // rest of a name, it would seem) are taken for the member's data.
    if (Continued && EntrySeen && !DataEntries)
        return EntriesUnlessData();
    return DataFollows();
}

CVolumeStartProbe::Verdict CVolumeStartProbe::EntriesUnlessData()
{
    // Past offset 0 the member began on the volume before: what follows the continuation is its data.
    EntriesFit = Offset == 0;
    return DataFollows();
}

CVolumeStartProbe::Verdict CVolumeStartProbe::ZerosEnd()
{
    // Zeros after the entries up to the end of a short last record are no padding: they end the archive.
    if (!Checking)
        return ShortLastRecord ? DataFollows() : EntriesEnd();
    Checking->What = Follows::Nothing;
    return CheckNextReading();
}

CVolumeStartProbe::Verdict CVolumeStartProbe::MapBlock(const CSparseMap& part, bool follows)
{
    // The map's regions run on in order from the block before, and the regions read so far hold no more
    // data than the continuation's size: none of the member's data lie on the volume before.
    const SparseRegion& last = part.Regions.back();
    if (part.Regions.front().Offset < MapEnd || part.DataBytes > Size - MapData)
        return DataFollows();
    if (MapRead == 0)
        MapStart = part.Regions.front().Offset;
    ++MapRead;
    MapData += part.DataBytes;
    MapEnd = last.Offset + last.Bytes;
    if (follows)
        return ReadBlockAt(Next + 1, Phase::MapRest);
    // GNU tar ends a map where the file ends (with a region of no bytes where a hole ends it); the
    // regions on the volume before, which hold the rest of the data, lie before the first one here.
    if (Offset <= UINT64_MAX - Size && MapEnd == Offset + Size && MapStart >= Size - MapData)
        Map = MapRead;
    return DataFollows();
}

CVolumeStartProbe::Verdict CVolumeStartProbe::EntryHeader(const TarHeaderBlock& block)
{
    std::uint64_t size = 0;
    EntrySeen = true;
    switch (block.Typeflag)
    {
    case 'L':
        // The long name of the entry whose header follows; its size counts the NUL that GNU writers end
        // the name with.
        if (!LongName.empty() || !CTarFile::ScanGnuNumber(block.Size, sizeof block.Size, size) || size == 0 ||
            size > CTarFile::MaxNameBytes + 1)
            return DataFollows();
        LongBytes = size;
        return ReadAt(Next + 1, CTarFile::BlocksFor(size) * BlockBytes, Phase::LongName);
    case 'K':
        // The link target of the entry whose header follows, which tells nothing here.
        if (!CTarFile::ScanGnuNumber(block.Size, sizeof block.Size, size) ||
            size > CTarFile::MaxExtensionBytes)
            return DataFollows();
        LinkAfterTail = TailPending;
        return ReadBlockAt(Next + 1 + CTarFile::BlocksFor(size), Phase::Entries);
    case 'M':
    case 'x':
    case 'g':
        return DataFollows();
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
            return DataFollows();
        if (LongName.empty() && nameCut && !TailText.empty() && std::string_view(TailText).starts_with(field))
            name = WholeTailName = TailText;
        TailPending = false;
        if (!Continued)
            return Verdict::EntriesFollow;
    }
    std::uint64_t dataBytes = 0;
    if (!CTarFile::ScanGnuNumber(block.Size, sizeof block.Size, dataBytes))
        return DataFollows();
    std::uint64_t fileBytes = dataBytes;
    const bool sparse = block.Typeflag == 'S';
    if (sparse && !CSparseMap::ReadGnuRealSize(block, fileBytes))
        return DataFollows();
    if (NameMatches(name) && dataBytes == Size && Offset <= UINT64_MAX - Size && fileBytes == Offset + Size)
    {
        // An old GNU header holds 99 bytes of a long name that lay on the volume before, the continuation
        // 100: the member, the first entry here, is known by the longer.
        if (!EntriesPassed && LongName.empty() && WholeTailName.empty() && Name.size() > name.size())
            WholeTailName = Name;
        return DataEntries ? EntriesUnlessData() : Verdict::EntriesFollow;
    }
    // An entry without data, which GNU tar may have written between the volume's start and the member;
    // or one with data, where GNU tar named a later member in the continuation: they are entries only
    // where that member's own header follows them on this volume.
    if (sparse && CSparseMap::GnuExtensionFollows(block, false))
        return DataFollows();
    EntriesPassed = true;
    DataEntries = DataEntries || dataBytes != 0;
    LongName.clear();
    LinkAfterTail = false;
    return ReadBlockAt(Next + 1 + CTarFile::BlocksFor(dataBytes), Phase::Entries);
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

CVolumeStartProbe::Verdict CVolumeStartProbe::DataFollows()
{
    if (!Continued || !NumbersRead)
        return Verdict::DataFollow;
    AsData = {CTarFile::BlocksFor(Size)};
    AsMap = {Map + CTarFile::BlocksFor(Size)};
    return CheckNextReading();
}

CVolumeStartProbe::Verdict CVolumeStartProbe::CheckNextReading()
{
    for (Reading* reading : {&AsData, &AsMap})
    {
        if (reading->What != Follows::Unread || (reading == &AsMap && Map == 0))
            continue;
        if (reading->End >= VolumeEnd)
        {
            reading->What = Follows::Nothing;
            continue;
        }
        Checking = reading;
        return ReadBlockAt(reading->End, Phase::DataEnd);
    }
    return Decide();
}

CVolumeStartProbe::Verdict CVolumeStartProbe::ReadZeros(std::uint64_t from)
{
    // The archive's end: zero blocks up to the volume's end, read a few dozen at a time.
    constexpr std::uint64_t blocksAtOnce = 64;
    if (from >= VolumeEnd)
        return ZerosEnd();
    return ReadAt(from, std::min(blocksAtOnce, VolumeEnd - from) * BlockBytes, Phase::Zeros);
}

CVolumeStartProbe::Verdict CVolumeStartProbe::Decide()
{
    const bool dataFits = AsData.What != Follows::Nonsense;
    if (EntriesFit)
    {
        if (!dataFits)
            return Verdict::EntriesFollow;
        Found = Problem::EntriesOrData;
        return Verdict::Unfollowed;
    }
    const bool mapFits = Map > 0 && AsMap.What != Follows::Nonsense;
    if (dataFits && mapFits)
    {
        if (AsData.What == Follows::Nothing && AsMap.What == Follows::Nothing)
            return Verdict::MapOrData;
        Found = Problem::MapOrDataDiffer;
        return Verdict::Unfollowed;
    }
    if (!dataFits && !mapFits)
    {
        Found = Problem::NothingFits;
        return Verdict::Unfollowed;
    }
    if (dataFits)
        Map = 0;
    return Verdict::DataFollow;
}
