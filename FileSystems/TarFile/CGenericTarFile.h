// CGenericTarFile: the TAR header object of the generic TAR plug-in. Beyond POSIX ustar with pax records
// it reads the GNU extensions: a long name carried by a preceding 'L' entry, base-256 sizes and times
// and an empty mtime field. Names longer than 100 bytes are built with a pax "path" record. Owns its
// long-name buffer; one operation uses an object at a time.
//
// Reading a GNU long name: with the 'L' header in Header[0] (after GetPaxDataLength), AllocateLongName
// sizes LongName for the entry, the caller reads LongNameLength bytes into it and then the member's own
// header into Header[0], and reads on as for any header. TargetExtensionRead readies that read, and the
// one past a long link target or a pax global header, for every reader of generic TAR tapes.
#pragma once

#include "FileSystems/TarFile/CTarFile.h"

class CBlockBuffer;

class CGenericTarFile : public CTarFile
{
public:
    // The long name when one is held (up to its NUL, in the process's ANSI code page), else as CTarFile.
    CStatus GetName(unsigned codePage, CFileName& name) const override;
    // The pax "size" record when held, else the ustar size field, base-256 when its first byte is 0x80.
    CStatus GetSize(const CVolumeID& volume, std::uint64_t& size) const override;
    // The current time when the mtime field is empty (first byte NUL), else as CTarFile.
    CStatus GetModificationTime(const CVolumeID& volume, std::uint64_t& time) const override;
    // The first 100 bytes go into the name field; a longer name needs a "path" record.
    bool StoreName(std::string name) override;

    // Allocates LongName for the 'L' entry whose header is in Header[0]: its size (refused past
    // MaxExtensionBytes, as a corrupt header at `position`) rounded up to whole blocks, recorded in
    // PaxCapacity. Pax records held before are dropped.
    CStatus AllocateLongName(const CVolumeID& volume, std::uint64_t position);
    // The data length of the GNU extension entry ('L' or 'K') whose header is in Header[0]; past
    // MaxExtensionBytes it is refused as a corrupt header at `position`.
    CStatus GetExtensionLength(const CVolumeID& volume, std::uint64_t position, std::uint32_t& length) const;
    // Whether `block` is a header whose data readers read or pass over to the header after them, for the
    // same member: a GNU long name or long link target, or a pax global header.
    static bool LeadsToNextHeader(const TarHeaderBlock& block);
    // Readies `buffer` for the read that follows such a header in Header[0], at `position`: a long
    // name's data, held for the member, and the header after them into Header[0]; past the data (`skip`
    // blocks) of a link target, which this host does not keep, or of a global header's records, which
    // describe no member, that header alone. `bytes` gets the bytes to read.
    CStatus TargetExtensionRead(CBlockBuffer& buffer, const CVolumeID& volume, std::uint64_t position,
                                std::uint64_t& skip, std::uint64_t& bytes);

    // The name a GNU continuation header ('M') gives the member: its long name cut to the 100 bytes of a
    // name field, read as a continuation's name is, else its name as GetName gives it.
    CStatus GetContinuationName(CFileName& name) const;
    // Holds `name` as the long name of the member whose header is read next, as an 'L' entry gives it
    // (with its NUL); refused past MaxNameBytes.
    CStatus HoldLongName(std::string_view name);
    // With the member's headers read back from tape: where its header holds a long name cut, whose whole
    // lay before it, and `path` ("0/" and the name it was catalogued under) holds more of it, holds
    // that name as the long name, so that the continuation name is made of it.
    CStatus HoldCataloguedName(const CFileName& path);

    // The offset in the member's file at which the data of the GNU continuation ('M') entry whose header
    // is `block` begin: its offset field, the 12 bytes at 369 that a POSIX header keeps in its prefix.
    // False when the field holds no number.
    static bool ReadContinuationOffset(const TarHeaderBlock& block, std::uint64_t& offset);

    // Header blocks a GNU writer uses for a name of `nameUnits` UTF-16 units: the member's header, plus
    // for a name past 100 units the 'L' header and the blocks of the name with its NUL.
    static constexpr std::uint64_t CountGnuHeaderBlocks(std::size_t nameUnits)
    {
        return nameUnits <= 100 ? 1 : (std::uint64_t{nameUnits} + 512) / 512 + 2;
    }

    std::unique_ptr<std::uint8_t[]> LongName;
    // The 'L' entry's size, which with GNU writers counts the name's closing NUL.
    std::uint32_t LongNameLength = 0;

protected:
    // The long name held, up to its NUL; empty when none is held.
    std::string_view LongNameText() const;
    // Makes LongName a zeroed buffer for `length` bytes, rounded up to whole blocks (PaxCapacity); pax
    // records held before are dropped.
    CStatus MakeLongName(std::uint32_t length);
    // Base-256 when the field's first byte is 0x80 or 0xFF (a time before 1970), else octal.
    CStatus ReadTimeField(const CVolumeID& volume, const TarHeaderBlock& block,
                          std::int64_t& time) const override;
};
