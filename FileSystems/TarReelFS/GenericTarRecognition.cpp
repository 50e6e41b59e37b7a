// Recognition of generic TAR tapes: a tape whose block size is a multiple of 512 and whose first block
// is a TAR header that verifies (unless the first file is "VantrelFormat.xml"), or, as a volume of a GNU
// multi-volume set may open, the rest of a long name or link target and then such a header. The volume's
// identity is derived from the signature of the tape's first member (or of its first header, where that
// names the member well enough) and kept stable across readings through the label identifiers that scans
// store in the catalogue header.
#include "FileSystems/TarReelFS/GenericTarRecognition.h"
#include "FileSystems/TapeFS/FileSystemErrors.h"
#include "FileSystems/TapeFS/TapeRecognitionStep.h"
#include "FileSystems/TarFile/CGenericTarFile.h"
#include "FileSystems/TarFile/TarScanStep.h"
#include "FileSystems/TarReelFS/CGenericTarFileSystem.h"
#include "FileSystems/TarReelFS/CGenericTarFileSystemOperation.h"
#include "FileSystems/TarReelFS/GenericTarVolumeStart.h"
#include "vnservice/CBlockBuffer.h"
#include "vnservice/CSystem.h"
#include "vnservice/ErrorGenerators.h"
#include "win/Allocation.h"
#include "win/CodePage.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{
// The kept drive statuses that only mean the tape holds nothing for us.
constexpr std::uint32_t QuietCodes[] = {0, ErrorNoData, ErrorBlank, ErrorArchiveEndNotZero};

// The states, each after the drive operation the one before started: 0 asks for the block size, 1 reads
// the first block, 2 looks at it, 3 knows where the volume's data end and reads on from the first block
// where it is no member's own header: 4 knows where the volume's tape file ends and 5 reads through what
// opens the volume before the first header, 6 that header, 7 and 8 through the first member's extension
// headers; 9 checks, 10 identifies.
enum State : std::uint32_t
{
    FirstBlockRead = 2,
    VolumeEndFound = 3,
    ProbeEndFound = 4,
    ProbeBlockRead = 5,
    EntryHeaderRead = 6,
    MemberMarkRead = 7,
    MemberBlocksRead = 8,
    HeaderCheck = 9,
};

constexpr CTapeRecognitionStep::Layout GenericTarLayout = {
    .CheckState = HeaderCheck,
    .VolumeSetType = 9,
    .BlockSizeUnknown = 0,
    .WholeTarBlocks = true,
    .MarksIdentified = true,
    .QuietCodes = QuietCodes,
};

// Whether the header's name and its own time read, as the signature takes them: a first member whose
// do not leaves the tape known by its first header (its scan fails on that member).
bool NameAndTimeRead(const CGenericTarFile& header)
{
    CFileName name;
    std::int64_t time = 0;
    return header.GetName(CP_UTF7, name).IsSuccess() &&
           (header.UstarBlock().Mtime[0] == 0 ||
            header.GetTapeModificationTime(CVolumeID(), time).IsSuccess());
}

class GenericTarRecognitionStep : public CLayoutRecognitionStep<CGenericTarFileSystemOperation>
{
public:
    using CLayoutRecognitionStep::CLayoutRecognitionStep;

private:
    // The first 512 bytes of the tape's first block land in the header's first block.
    CStatus FirstRead() override
    {
        CStatus status = CreateBlockBuffer();
        if (status.Failed())
            return status;
        LayoutOperation.TarFile.reset(NewNoThrow<CGenericTarFile>());
        if (!LayoutOperation.TarFile)
            return CErrorGenMemory(FileSystem.OpsSource, __LINE__, sizeof(CGenericTarFile));
        status = LayoutOperation.BlockBuffer->Append(&LayoutOperation.TarFile->Header[0], 512, nullptr);
        if (status.IsSuccess())
            ReadBlock(0, FirstBlockRead);
        return status;
    }

    CStatus RunState(std::uint32_t state) override
    {
        switch (state)
        {
        case FirstBlockRead:
            return FirstBlockLooked();
        case VolumeEndFound:
            return ReadOnFromFirstBlock();
        case ProbeEndFound:
            return ProbeEndLooked();
        case ProbeBlockRead:
            if (StepFailure.Failed())
                return ProbeVerdict(LayoutOperation.Probe->BlockUnread());
            return ProbeVerdict(LayoutOperation.Probe->Take(LayoutOperation.ProbeDelivered));
        case EntryHeaderRead:
            if (StepFailure.Failed())
                return FirstMemberUnread();
            return EntryHeaderLooked();
        case MemberMarkRead:
            if (Medium->AtFileMark == 1)
                return FirstMemberUnread();
            return ReadPendingBlocks();
        case MemberBlocksRead:
            if (StepFailure.Failed())
                return FirstMemberUnread();
            return MemberBlocksLooked();
        default:
            return CLayoutRecognitionStep::RunState(state);
        }
    }

    // Where the drive finds no file mark after the probe's first block, the volume ends at the closing
    // mark. Past a continuation, and among the first member's headers, a block that does not read leaves
    // the tape known by its lead, as the scan takes it.
    bool TakesFailure(std::uint32_t state, const CStatus& failure) const override
    {
        if (state == ProbeEndFound)
            return true;
        return IsUnreadableBlock(failure) &&
               (state == MemberBlocksRead ||
                ((state == ProbeBlockRead || state == EntryHeaderRead) && OpensWithContinuation()));
    }

    // A tape whose first block is the first member's own header is known by it at once. Otherwise (a
    // volume of a GNU set may open with the rest of a long name or link target, or a continuation; a tape
    // may open with extension headers that name no member of their own) the blocks after it are read,
    // up to the volume's closing mark, as the scan reads them.
    CStatus FirstBlockLooked()
    {
        const TarHeaderBlock& first = LayoutOperation.TarFile->Header[0];
        LayoutOperation.Lead = first;
        LayoutOperation.FirstMemberRead = false;
        if (CTarFile::VerifyHeader(first) == 0 && !FirstMemberMayNameTape(first))
        {
            Operation.GotoState(HeaderCheck);
            return CStatus::Success();
        }
        Operation.NextState(Volume.FindLastWrittenBlockOperation(&Operation, Operation.ReplicaIndex, 1),
                            VolumeEndFound);
        return CStatus::Success();
    }

    bool OpensWithContinuation() const
    {
        return LayoutOperation.Lead.Typeflag == 'M' && CTarFile::VerifyHeader(LayoutOperation.Lead) == 0;
    }

    // The block the probe counts from: the one after a continuation, else the first.
    std::uint64_t ProbeBase() const { return OpensWithContinuation() ? 1 : 0; }

    // What opens the volume before its first header is probed, as the scan probes it, up to the file mark
    // that closes the volume's tape file; the first header that opens it is read on from.
    CStatus ReadOnFromFirstBlock()
    {
        if (CTarFile::VerifyHeader(LayoutOperation.Lead) != 0 || OpensWithContinuation())
        {
            SpaceToVolumeEnd(LayoutOperation, Volume, ProbeBase(), ProbeEndFound);
            return CStatus::Success();
        }
        LayoutOperation.ReadBlock = 0;
        return ReadOnToMember();
    }

    CStatus ProbeEndLooked()
    {
        CVolumeStartProbe::Verdict verdict = CVolumeStartProbe::Verdict::DataFollow;
        if (CStatus status = StartProbe(LayoutOperation, FileSystem.OpsSource, *Medium, ProbeBase(),
                                        StepFailure.IsSuccess(), verdict);
            status.Failed())
            return status;
        return ProbeVerdict(verdict);
    }

    CStatus ProbeVerdict(CVolumeStartProbe::Verdict verdict)
    {
        // The probe reads nothing past the mark that closes the volume's tape file.
        if (verdict == CVolumeStartProbe::Verdict::ReadMore)
            return ReadForProbe(LayoutOperation, Volume, ProbeBase(), ProbeBlockRead);
        if (verdict != CVolumeStartProbe::Verdict::EntriesFollow)
        {
            // A first block that is no header is checked, and refused, as it is; a continuation that
            // carries data is the tape's lead.
            LayoutOperation.Probe.reset();
            Operation.GotoState(HeaderCheck);
            return CStatus::Success();
        }
        std::uint64_t first = 0;
        if (CStatus status = EnterEntries(LayoutOperation, FileSystem.OpsSource, first); status.Failed())
            return status;
        LayoutOperation.ReadBlock = ProbeBase() + first;
        return Operation.ReadBlocksInto(Volume, &LayoutOperation.TarFile->Header[0], CTarFile::BlockBytes,
                                        LayoutOperation.ReadBlock, EntryHeaderRead);
    }

    // The first header of the entries after what opens the volume: the lead itself where the volume
    // opens with the rest of a long name; the tape's first member after a continuation.
    CStatus EntryHeaderLooked()
    {
        const TarHeaderBlock& header = LayoutOperation.TarFile->Header[0];
        if (!OpensWithContinuation())
            LayoutOperation.Lead = header;
        if (CTarFile::VerifyHeader(header) == 0 &&
            (header.Typeflag == 'x' || CGenericTarFile::LeadsToNextHeader(header) || OpensWithContinuation()))
            return ReadOnToMember();
        Operation.GotoState(HeaderCheck);
        return CStatus::Success();
    }

    // From the header at ReadBlock, read on through extension headers to the member's own header, as the
    // scan reads them: a pax header's records and the block after them, a long name's data and the
    // header after them, or the header after a long link target's or a pax global header's data.
    CStatus ReadOnToMember()
    {
        CGenericTarFile& tar = *LayoutOperation.TarFile;
        const TarHeaderBlock& header = tar.Header[0];
        const std::uint64_t at = LayoutOperation.ReadBlock;
        if (CTarFile::VerifyHeader(header) != 0)
            return FirstMemberUnread();
        std::uint64_t skip = 0;
        std::uint64_t bytes = 0;
        CStatus status;
        if (header.Typeflag == 'x')
        {
            status = tar.GetPaxDataLength(FileSystem.VolumeID, at);
            // A pax header without records is taken for the member, as the scan takes it.
            if (status.IsSuccess() && tar.PaxLength == 0)
                return FirstMemberFound();
            if (status.IsSuccess())
                status = TargetPaxRecords(*Operation.BlockBuffer, tar, bytes);
        }
        else if (CGenericTarFile::LeadsToNextHeader(header))
            status = tar.TargetExtensionRead(*Operation.BlockBuffer, FileSystem.VolumeID, at, skip, bytes);
        else
            return FirstMemberFound();
        if (status.Failed())
            return FirstMemberUnread();
        return ReadMemberBlocks(at + 1 + skip, bytes);
    }

    // Reads `bytes` of the first member's headers from `from` on, the last of them at ReadBlock after it.
    // Where they would reach the volume's closing mark, the drive looks for it first, as in the scan.
    CStatus ReadMemberBlocks(std::uint64_t from, std::uint64_t bytes)
    {
        LayoutOperation.ReadBlock = from + CTarFile::BlocksFor(bytes) - 1;
        LayoutOperation.PendingHeaderRead = {from, bytes, 0, MemberBlocksRead};
        const std::uint64_t closing = ClosingMarkBlock(*Medium);
        if (from <= closing && from + CTarFile::BlocksFor(bytes) > closing)
        {
            ReadMark(closing, MemberMarkRead);
            return CStatus::Success();
        }
        return ReadPendingBlocks();
    }

    CStatus ReadPendingBlocks()
    {
        const PendingRead& read = LayoutOperation.PendingHeaderRead;
        Operation.ReadBlocks(Volume, read.Bytes, read.Skip, read.Next);
        return CStatus::Success();
    }

    CStatus MemberBlocksLooked()
    {
        CGenericTarFile& tar = *LayoutOperation.TarFile;
        if (!tar.HoldsPaxData())
            return ReadOnToMember();
        // The records of a pax header and the block after them: the member's own header, another pax
        // header of the same member, or a pax global header passed over, as the scan takes them.
        CTarFile::PaxFollower follower = CTarFile::PaxFollower::Member;
        std::uint64_t skip = 0;
        if (tar.GetPaxDataLength(FileSystem.VolumeID, LayoutOperation.ReadBlock).Failed() ||
            tar.TakePaxFollower(FileSystem.VolumeID, LayoutOperation.ReadBlock, follower, skip).Failed())
            return FirstMemberUnread();
        const std::uint64_t next = LayoutOperation.ReadBlock + 1;
        switch (follower)
        {
        case CTarFile::PaxFollower::Member:
            break;
        case CTarFile::PaxFollower::PaxHeader:
            if (tar.PaxLength != 0)
                return ReadOnToMember();
            return ReadBlockInto(tar.Header[0], next);
        case CTarFile::PaxFollower::GlobalHeader:
            return ReadBlockInto(tar.Header[1], next + skip);
        }
        return FirstMemberFound();
    }

    // Reads the header block at `block` into `target`, of the first member's headers.
    CStatus ReadBlockInto(TarHeaderBlock& target, std::uint64_t block)
    {
        Operation.BlockBuffer->Clear();
        if (CStatus status = Operation.BlockBuffer->Append(&target, CTarFile::BlockBytes, nullptr);
            status.Failed())
            return status;
        return ReadMemberBlocks(block, CTarFile::BlockBytes);
    }

    CStatus FirstMemberFound()
    {
        if (!NameAndTimeRead(*LayoutOperation.TarFile))
            return FirstMemberUnread();
        LayoutOperation.FirstMemberRead = true;
        Operation.GotoState(HeaderCheck);
        return CStatus::Success();
    }

    // No member's header follows before the volume's end or the archive's: the tape is known by its lead.
    CStatus FirstMemberUnread()
    {
        LayoutOperation.TarFile.reset(NewNoThrow<CGenericTarFile>());
        if (!LayoutOperation.TarFile)
            return CErrorGenMemory(FileSystem.OpsSource, __LINE__, sizeof(CGenericTarFile));
        LayoutOperation.TarFile->Header[0] = LayoutOperation.Lead;
        Operation.GotoState(HeaderCheck);
        return CStatus::Success();
    }

    // A header that verifies, of any first file but "VantrelFormat.xml", and the signature made of it.
    CStatus Check() override
    {
        CGenericTarFile& tar = *LayoutOperation.TarFile;
        CStatus status = tar.GetPaxDataLength(FileSystem.VolumeID, 0);
        CFileName name;
        if (status.IsSuccess())
            status = tar.GetName(CP_OEMCP, name);
        if (status.IsSuccess() && name.Compare(u"VantrelFormat.xml") == 0)
        {
            Result = Outcome::NotThisLayout;
            return status;
        }
        if (status.IsSuccess())
            status = MakeTapeSignature(LayoutOperation, LayoutOperation.Lead,
                                       LayoutOperation.FirstMemberRead ? &tar : nullptr);
        return status;
    }

    Identity TapeIdentity() const override
    {
        return {static_cast<std::uint32_t>(LayoutOperation.SignatureNumber), LayoutOperation.LabelId};
    }
};
} // namespace

WString FormatGmt(std::int64_t seconds)
{
    using namespace std::chrono;
    // Outside the years 1 to 3000 the text is not made, as the UTC conversion refuses such times.
    constexpr std::int64_t startOf1 = -62135596800LL;
    constexpr std::int64_t endOf3000 = 32535215999LL;
    if (seconds < startOf1 || seconds > endOf3000)
        return WString();
    sys_seconds time{std::chrono::seconds(static_cast<std::int64_t>(seconds))};
    auto day = floor<days>(time);
    year_month_day date{day};
    hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                  static_cast<long>(clock.seconds().count()));
    return WidenAscii(text);
}

std::uint64_t HashBytes(std::uint64_t hash, const std::uint8_t* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001B3ULL;
    return hash;
}

std::uint64_t HashName(WStringView name)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (char16_t unit : name)
    {
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(unit & 0xFF),
                                      static_cast<std::uint8_t>(unit >> 8)};
        hash = HashBytes(hash, bytes, sizeof bytes);
    }
    return hash;
}

bool FirstMemberMayNameTape(const TarHeaderBlock& lead)
{
    return CGenericTarFile::LeadsToNextHeader(lead) || lead.Typeflag == 'M' || lead.Typeflag == 'x';
}

namespace
{
bool IsDated(const TarHeaderBlock& header)
{
    return header.Mtime[0] != '\0' &&
           CTarFile::FieldText(header.Mtime, sizeof header.Mtime).find_first_not_of("0 ") !=
               std::string_view::npos;
}

// A name as a member's: without a leading "./" and trailing '/'.
WStringView MemberPath(WStringView name)
{
    if (name.starts_with(u"./"))
        name.remove_prefix(2);
    while (name.ends_with(u'/'))
        name.remove_suffix(1);
    return name;
}

// A pax header dated as its member (as GNU tar and bsdtar write them) names it well enough, and tapes of
// such archives have always been known by it, where its name holds the member's whole name, a component
// that names the pax header put before its last ("dir/PaxHeaders/name", "PaxHeader/name"): where the
// writer cut the name or left out its folders, tapes whose first members' names begin or end alike would
// share an identity.
bool PaxHeaderNamesMember(const CGenericTarFile& lead, const CGenericTarFile& member)
{
    CFileName leadName;
    CFileName memberName;
    // Both as the pax records hold names, in UTF-8.
    if (lead.GetName(CP_UTF8, leadName).Failed() || member.GetName(CP_UTF8, memberName).Failed())
        return false;
    const WStringView own = MemberPath(leadName.GetText());
    const std::size_t last = own.rfind(u'/');
    if (last == WStringView::npos)
        return false;
    const std::size_t header = own.rfind(u'/', last == 0 ? WStringView::npos : last - 1);
    const std::size_t headerStart = header == WStringView::npos ? 0 : header + 1;
    if (!own.substr(headerStart).starts_with(u"PaxHeader"))
        return false;
    const WString whole = WString(own.substr(0, headerStart)) + WString(own.substr(last + 1));
    return MemberPath(whole) == MemberPath(memberName.GetText());
}

// A GNU header whose name field is full may hold a long name cut, whose whole lies on the volume before
// (the name held may be no more than the continuation's 100 bytes of it).
bool MayHoldNameCut(const CGenericTarFile& header)
{
    const TarHeaderBlock& block = header.UstarBlock();
    return header.LongNameLength <= sizeof block.Name + 1 &&
           !(header.HoldsPaxData() && !header.FindPaxRecord("path").empty()) &&
           std::memcmp(block.Magic, "ustar ", sizeof block.Magic) == 0 &&
           CTarFile::FieldText(block.Name, sizeof block.Name).size() + 1 >= sizeof block.Name;
}
} // namespace

CStatus MakeTapeSignature(CGenericTarFileSystemOperation& operation, const TarHeaderBlock& lead,
                          const CGenericTarFile* member)
{
    CGenericTarFile leadAlone;
    leadAlone.Header[0] = lead;
    const bool byMember =
        member && FirstMemberMayNameTape(lead) && NameAndTimeRead(*member) &&
        !(lead.Typeflag == 'x' && IsDated(lead) && PaxHeaderNamesMember(leadAlone, *member));
    const CGenericTarFile& header = byMember ? *member : leadAlone;
    const TarHeaderBlock& own = header.UstarBlock();
    // The time as written on tape: a header that carries none (GNU and pax extension headers often
    // hold 0) gives 0, so that the signature is the same at every reading.
    std::int64_t time = 0;
    if (own.Mtime[0] != 0)
        if (CStatus status = header.GetTapeModificationTime(CVolumeID(), time); status.Failed())
            return status;
    operation.SignatureNumber = static_cast<std::uint64_t>(time);
    // Times before 1970 are dated as GNU writes them, in base-256 (first byte 0xFF). An octal field with a
    // minus sign dates nothing any writer meant and keeps the text such tapes have always had: none.
    const bool base256 = static_cast<unsigned char>(own.Mtime[0]) == 0xFF;
    std::string text;
    if (time >= 0 || base256)
        WideToMultiByte(CP_UTF8, FormatGmt(time), text);

    CFileName name;
    CStatus status = header.GetName(CP_UTF7, name);
    if (status.Failed())
    {
        std::memcpy(operation.LabelId, text.data(), std::min(text.size(), sizeof operation.LabelId));
        return status;
    }
    std::uint64_t hash = HashName(name.GetText());
    // Without a time the name alone would give every volume that begins with the continuation of one
    // file the same identity, and a name cut to its field the same to every volume whose first member's
    // name begins alike: the whole header block tells them apart, and stays the same at every reading.
    if (time == 0 || MayHoldNameCut(header))
        hash = HashBytes(hash, reinterpret_cast<const std::uint8_t*>(&own), sizeof(TarHeaderBlock));
    // A volume that opens with a continuation before its first member is told from a tape that opens with
    // that member by the continuation, which names the member begun on the volume before.
    if (byMember && lead.Typeflag == 'M')
        hash = HashBytes(hash, reinterpret_cast<const std::uint8_t*>(&lead), sizeof lead);
    char digits[24];
    std::snprintf(digits, sizeof digits, ", %016llX", static_cast<unsigned long long>(hash));
    text += digits;
    if (operation.SignatureNumber == 0)
        operation.SignatureNumber = hash;
    std::memcpy(operation.LabelId, text.data(), std::min(text.size(), sizeof operation.LabelId));
    return CStatus::Success();
}

CStatus CGenericTarFileSystem::RecogniseVolume(CArchiveFileSystemOperation* operation)
{
    auto& own = *static_cast<CGenericTarFileSystemOperation*>(operation);
    return GenericTarRecognitionStep(*this, own, GenericTarLayout).Run();
}
