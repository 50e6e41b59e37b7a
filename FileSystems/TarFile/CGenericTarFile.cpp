/*
 * Implements the GNU extensions of generic TAR headers: a long name held in LongName, base-256
 * size and time fields, an empty mtime, and the reads after an 'L', 'K' or 'g' header. ReadBase256
 * either decodes a numeric field or reports that it does not apply, leaving the field to
 * CTarFile's octal reading. GetExtensionLength bounds an extension's size before MakeLongName
 * allocates for it or TargetExtensionRead skips its blocks. MakeLongName drops any held pax data,
 * so the long name takes over the pax capacity fields.
 */
#include "FileSystems/TarFile/CGenericTarFile.h"

#include "FileSystems/TapeFS/FileSystemErrors.h"
#include "vnservice/CBlockBuffer.h"
#include "vnservice/ErrorGenerators.h"
#include "win/CodePage.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* Module = "GenericTarFile";

// A GNU base-256 field: 0x80, then a big-endian number in the other bytes; or, where negative numbers
// are taken, 0xFF and the whole field a negative number in two's complement. GNU numbers are signed 64-bit:
// one that needs more bits is refused (ErrorNumberTooLarge), never cut to its low bytes. False when the field
// is not base-256.
bool ReadBase256(const CVolumeID& volume, const char* field, std::size_t width, bool negativeTaken,
                 const char* what, std::int64_t& value, CStatus& status)
{
    const auto lead = static_cast<unsigned char>(field[0]);
    if (lead != 0x80 && !(negativeTaken && lead == 0xFF))
        return false;
    // For a 0x80 field the lead byte is only a marker; for 0xFF it is part of the negative
    // number's sign fill.
    const unsigned char fill = lead == 0x80 ? 0x00 : 0xFF;
    std::uint64_t bits = 0;
    // Only the last 8 bytes can carry value bits; the field must be at least 8 bytes wide, as the
    // 12-byte size and mtime fields are.
    for (std::size_t i = width - 8; i < width; ++i)
        bits = bits << 8 | static_cast<unsigned char>(field[i]);
    // The number fits a signed 64-bit value when its top bit matches the sign and every byte
    // between the lead and the last 8 is fill. Example: 80 00 00 00 00 00 00 01 00 00 00 00 gives
    // 4294967296; FF then eleven bytes ending FE gives -2; 80 00 00 01 followed by anything fails.
    bool fits = (bits >> 63) == (fill & 1);
    for (std::size_t i = 1; i < width - 8; ++i)
        fits = fits && static_cast<unsigned char>(field[i]) == fill;
    value = fits ? static_cast<std::int64_t>(bits) : 0;
    status = fits ? CStatus::Success()
                  : CErrorGenFileSystem(Module, __LINE__, ErrorNumberTooLarge, volume,
                                        {what, CTarFile::ByteList({field, width})});
    // True even when the number does not fit, so the caller returns the failure instead of reading
    // the field as octal.
    return true;
}
} // namespace

std::string_view CGenericTarFile::LongNameText() const
{
    if (!LongName)
        return {};
    return FieldText(reinterpret_cast<const char*>(LongName.get()), LongNameLength);
}

CStatus CGenericTarFile::GetName(unsigned codePage, CFileName& name) const
{
    // An empty long name names nothing: the member's own header does.
    const std::string_view text = LongNameText();
    if (text.empty())
        return CTarFile::GetName(codePage, name);
    // The long name is decoded in the ANSI code page whatever `codePage` the caller passed.
    if (CStatus status = CheckNameLength("GNU long name", text.size()); status.Failed())
        return status;
    return DecodeName(CP_ACP, text, name);
}

CStatus CGenericTarFile::GetContinuationName(CFileName& name) const
{
    const std::string_view text = LongNameText();
    // The long name is cut to the 100 bytes of a name field and decoded in the OEM code page, as a
    // continuation's own name is.
    if (!text.empty())
        return DecodeName(CP_OEMCP, text.substr(0, sizeof Header[0].Name), name);
    return CTarFile::GetName(CP_OEMCP, name);
}

CStatus CGenericTarFile::GetSize(const CVolumeID& volume, std::uint64_t& size) const
{
    // Base-256 is tried only when no pax "size" record is held; the size takes no negative
    // numbers, so a leading 0xFF is left to CTarFile.
    if (!(HoldsPaxData() && !FindPaxRecord("size").empty()))
    {
        const TarHeaderBlock& block = UstarBlock();
        std::int64_t value = 0;
        CStatus status;
        if (ReadBase256(volume, block.Size, sizeof block.Size, false, "size", value, status))
        {
            // The cast keeps the value, as a fitting positive field has its top bit clear.
            size = static_cast<std::uint64_t>(value);
            return status;
        }
    }
    return CTarFile::GetSize(volume, size);
}

CStatus CGenericTarFile::ReadTimeField(const CVolumeID& volume, const TarHeaderBlock& block,
                                       std::int64_t& time) const
{
    // GNU writers date times before 1970, and after 2242, in base-256.
    CStatus status;
    // Times take negative numbers, so 0xFF fields are read as times before 1970.
    if (ReadBase256(volume, block.Mtime, sizeof block.Mtime, true, "mtime", time, status))
        return status;
    return CTarFile::ReadTimeField(volume, block, time);
}

CStatus CGenericTarFile::GetModificationTime(const CVolumeID& volume, std::uint64_t& time) const
{
    if (Header[0].Mtime[0] == '\0')
    {
        time = CurrentTime();
        return CStatus::Success();
    }
    return CTarFile::GetModificationTime(volume, time);
}

bool CGenericTarFile::StoreName(std::string name)
{
    TarHeaderBlock& block = Header[0];
    // At most 100 bytes are copied; true tells the caller the name was cut.
    std::memcpy(block.Name, name.data(), std::min(name.size(), sizeof block.Name));
    return name.size() > sizeof block.Name;
}

CStatus CGenericTarFile::GetExtensionLength(const CVolumeID& volume, std::uint64_t position,
                                            std::uint32_t& length) const
{
    length = 0;
    std::uint64_t size = 0;
    if (CStatus status = GetSize(volume, size); status.Failed())
        return status;
    // The length decides an allocation or a read: a corrupt one is refused before either.
    if (size > MaxExtensionBytes)
        return CErrorGenFileSystem(Module, __LINE__, ErrorNotHeader, volume,
                                   {FormatParameter("%I64u", position)});
    length = static_cast<std::uint32_t>(size);
    return CStatus::Success();
}

bool CGenericTarFile::LeadsToNextHeader(const TarHeaderBlock& block)
{
    // 'L' is a GNU long name, 'K' a GNU long link target, 'g' a pax global header.
    return block.Typeflag == 'L' || block.Typeflag == 'K' || block.Typeflag == 'g';
}

CStatus CGenericTarFile::TargetExtensionRead(CBlockBuffer& buffer, const CVolumeID& volume,
                                             std::uint64_t position, std::uint64_t& skip,
                                             std::uint64_t& bytes)
{
    skip = bytes = 0;
    buffer.Clear();
    CStatus status;
    if (Header[0].Typeflag == 'L')
    {
        // The long-name storage is appended before Header[0], so the read fills the name first and
        // the member's header after it.
        status = AllocateLongName(volume, position);
        if (status.IsSuccess())
            status = buffer.Append(LongName.get(), LongNameLength, nullptr);
    }
    else
    {
        std::uint32_t length = 0;
        status = GetExtensionLength(volume, position, length);
        // Link targets and global records are not kept: their data blocks are skipped and only the
        // following header is read.
        skip = BlocksFor(length);
    }
    if (status.IsSuccess())
        status = buffer.Append(&Header[0], BlockBytes, nullptr);
    if (status.IsSuccess())
        bytes = buffer.GetByteCount();
    return status;
}

CStatus CGenericTarFile::AllocateLongName(const CVolumeID& volume, std::uint64_t position)
{
    std::uint32_t length = 0;
    if (CStatus status = GetExtensionLength(volume, position, length); status.Failed())
        return status;
    return MakeLongName(length);
}

CStatus CGenericTarFile::MakeLongName(std::uint32_t length)
{
    // Rounded up to whole blocks: a length of 151 gives a capacity of 512.
    std::size_t capacity = RoundToBlocks(length);
    auto buffer = Reallocate(nullptr, 0, capacity);
    if (!buffer)
        return CErrorGenMemory(Module, __LINE__, std::size_t{length} + BlockBytes - 1);
    PaxData.reset();
    PaxLength = 0;
    PaxCapacity = static_cast<std::uint32_t>(capacity);
    LongName = std::move(buffer);
    LongNameLength = length;
    return CStatus::Success();
}

bool CGenericTarFile::ReadContinuationOffset(const TarHeaderBlock& block, std::uint64_t& offset)
{
    // The ustar prefix starts at byte 345, so 24 bytes into it is byte 369.
    return ScanGnuNumber(block.Prefix + 24, 12, offset);
}

CStatus CGenericTarFile::HoldLongName(std::string_view name)
{
    if (CStatus status = CheckNameLength("GNU long name", name.size()); status.Failed())
        return status;
    // One byte more than the name leaves room for the NUL, which the zeroed buffer already holds;
    // a 150-byte name gets length 151.
    if (CStatus status = MakeLongName(static_cast<std::uint32_t>(name.size() + 1)); status.Failed())
        return status;
    std::memcpy(LongName.get(), name.data(), name.size());
    return CStatus::Success();
}

CStatus CGenericTarFile::HoldCataloguedName(const CFileName& path)
{
    const TarHeaderBlock& block = UstarBlock();
    const std::string_view field = FieldText(block.Name, sizeof block.Name);
    // Nothing is done when a long name or pax data is already held, or when the name field holds
    // 98 bytes or fewer, so that the field is too short to have been cut.
    if (!LongNameText().empty() || HoldsPaxData() || field.size() + 1 < sizeof block.Name)
        return CStatus::Success();
    // The name as the catalogue took it from the long name's bytes.
    const WStringView text = path.GetText();
    std::string bytes;
    // The first two units, "0/", are not part of the name.
    WideToMultiByte(CP_ACP, text.substr(std::min<std::size_t>(2, text.size())), bytes);
    // The catalogued name is held only when it is longer than the field and begins with it: a full
    // 100-byte field whose catalogued name runs to 150 bytes with the same start holds those 150
    // bytes.
    if (bytes.size() <= field.size() || !std::string_view(bytes).starts_with(field))
        return CStatus::Success();
    return HoldLongName(bytes);
}
