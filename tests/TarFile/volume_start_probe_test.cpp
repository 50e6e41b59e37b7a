// What opens the later volumes of GNU tar's own multi-volume sets, as the probe tells it: a continuation
// before the next member's own header, or before the data of a member begun on the volume before; where
// the blocks may be either, what stands where the member's data end under each reading, and where that
// does not tell, that the volume is not followed.
#include "TarTestSupport.h"

#include "FileSystems/TarFile/CGenericTarFile.h"
#include "FileSystems/TarFile/VolumeStartProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
using Verdict = CVolumeStartProbe::Verdict;
using Problem = CVolumeStartProbe::Problem;

// Hands the probe the blocks it asks for from `blocks` (its block 0 the first after a continuation, or
// the volume's first), whose end is the volume's, on a tape of `tapeBlock` TAR blocks, until it decides;
// ReadMore when it asks past them. A read that takes in the block `unreadable` does not read. The tape
// file's last record is short where `recordEnd` says: reads deliver nothing from that block on; or where
// the drive says so, its end given with the volume's (`shortLastRecord`).
Verdict Feed(CVolumeStartProbe& probe, std::string_view blocks, std::uint64_t unreadable = UINT64_MAX,
             std::uint64_t tapeBlock = 1, std::uint64_t recordEnd = UINT64_MAX, bool shortLastRecord = false)
{
    Verdict verdict = probe.SetVolumeEnd(blocks.size() / 512, tapeBlock, shortLastRecord);
    while (verdict == Verdict::ReadMore && probe.NextBlock() * 512 + probe.NextBytes() <= blocks.size())
    {
        if (unreadable >= probe.NextBlock() && unreadable < probe.NextBlock() + probe.NextBytes() / 512)
        {
            verdict = probe.BlockUnread();
            continue;
        }
        const std::size_t delivered = std::min<std::uint64_t>(
            probe.NextBytes(), (recordEnd - std::min(recordEnd, probe.NextBlock())) * 512);
        std::memcpy(probe.Buffer(), blocks.data() + probe.NextBlock() * 512, delivered);
        verdict = probe.Take(delivered);
    }
    return verdict;
}

struct VolumeStart
{
    const char* Volume;
    Verdict Expected;
    std::uint64_t TailBlocks = 0;
    // The first entry's long name as the blocks give it: the tail holds it whole, or the continuation
    // holds more of it than the entry's header.
    std::string TailName = {};
    std::uint64_t MapBlocks = 0;
    Problem Why = Problem::None;
};

const std::string LongName = std::string(116, 'n') + ".txt";

class VolumeStartProbe : public ::testing::TestWithParam<VolumeStart>
{
};

TEST_P(VolumeStartProbe, tells_what_opens_the_volume)
{
    const VolumeStart& start = GetParam();
    const std::string tape = tartest::ReadFile(tartest::FixturePath(std::string("gnutar/") + start.Volume));
    const auto* first = reinterpret_cast<const TarHeaderBlock*>(tape.data());
    // The probe reads from the block after a continuation header, or from the volume's first block.
    const bool continued = first->Typeflag == 'M';
    CVolumeStartProbe probe = continued ? CVolumeStartProbe(*first) : CVolumeStartProbe();
    const Verdict verdict = Feed(probe, std::string_view(tape).substr(continued ? 512 : 0));
    EXPECT_EQ(verdict, start.Expected);
    if (verdict == Verdict::EntriesFollow)
    {
        EXPECT_EQ(probe.TailBlocks(), start.TailBlocks);
        EXPECT_EQ(probe.TailName(), start.TailName);
    }
    else
        EXPECT_EQ(probe.MapBlocks(), start.MapBlocks);
    EXPECT_EQ(probe.Why(), start.Why);
}

// Zeros where an entry's header is due after a continuation of offset 0, up to the volume's end, are
// the tape's padding after the volume's last entry only where they begin inside its last tape block
// (multi-record-2, 13 KiB, on a tape of 10 KiB blocks): then entries up to the volume's end fit, and so
// do the member's data. Elsewhere they end the archive, which the member the continuation names never
// opens (multi-linktar-0-2, whose entries are in.tar's data), and its data follow.
TEST(VolumeStartProbeEntries, zeros_after_entries_are_padding_only_in_the_volumes_last_tape_block)
{
    for (const auto& [volume, expected] : {std::pair{"multi-record-2.tar", Verdict::Unfollowed},
                                           std::pair{"multi-linktar-0-2.tar", Verdict::DataFollow}})
    {
        SCOPED_TRACE(volume);
        std::string tape = tartest::ReadFile(tartest::FixturePath(std::string("gnutar/") + volume));
        tape.resize((tape.size() + 10239) / 10240 * 10240, '\0');
        CVolumeStartProbe probe(*reinterpret_cast<const TarHeaderBlock*>(tape.data()));
        EXPECT_EQ(Feed(probe, std::string_view(tape).substr(512), UINT64_MAX, 20), expected);
        EXPECT_EQ(probe.Why(), expected == Verdict::Unfollowed ? Problem::EntriesOrData : Problem::None);
    }
}

// Only the member the continuation names opens the volume: after it, a header of another name with the
// sizes it gives (a short name, or a long name that does not begin with the continuation's cut one), or
// of its name and another size, is the first of the data of the member it continues; so is a zero block
// before a header whose name and link target are whole, which no long name can have ended. Each archive
// ends where the continued member's data do.
TEST(VolumeStartProbeNames, a_member_of_another_name_or_size_is_data)
{
    auto longName = [](const std::string& name)
    {
        char size[16];
        std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(name.size() + 1));
        return tartest::Entry(tartest::UstarBlock("././@LongLink", size, "00000000000", 'L'),
                              std::string_view(name.c_str(), name.size() + 1));
    };
    const struct
    {
        const char* Case;
        std::string Continued;
        std::string Follows;
    } cases[] = {
        {"short name", "a.txt", tartest::Entry(tartest::UstarBlock("b.txt", "00000000006"), "after\n")},
        {"size", "a.txt", tartest::Entry(tartest::UstarBlock("a.txt", "00000000005"), "after")},
        {"long name", std::string(100, 'o'),
         longName(std::string(120, 'i')) +
             tartest::Entry(tartest::UstarBlock(std::string(100, 'i'), "00000000006"), "after\n")},
        {"zero block", "a.txt",
         std::string(512, '\0') + tartest::Entry(tartest::UstarBlock("a.txt", "00000000006"), "after\n")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Case);
        char size[16];
        std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(c.Follows.size()));
        TarHeaderBlock continuation = tartest::UstarBlock(c.Continued, size, "00000000000", 'M');
        std::memcpy(continuation.Prefix + 24, "00000000000", 12);
        tartest::Seal(continuation);
        CVolumeStartProbe probe(continuation);
        EXPECT_EQ(Feed(probe, c.Follows + tartest::ArchiveEnd()), Verdict::DataFollow);
        EXPECT_EQ(probe.MapBlocks(), 0u);
    }
}

// The rest of a sparse map after a continuation is the member's whole map on this volume: its last block
// ends the map where the member's file ends (the continuation's offset and size together, 245,760 bytes
// for the map of multi-sparse-map), its regions hold no more data than the member has, and those before
// its first (on the volume before) can hold the rest. Otherwise its blocks are the member's data, where
// the volume fits that: where neither reading does, the volume is not followed.
TEST(VolumeStartProbeMaps, a_map_that_does_not_fit_the_continuation_is_no_map)
{
    const std::string tape = tartest::ReadFile(tartest::FixturePath("gnutar/multi-sparse-map-2.tar"));
    const struct
    {
        const char* Case;
        const char* Size;
        const char* Offset;
        Verdict Expected;
        std::uint64_t MapBlocks;
    } cases[] = {
        {"as GNU tar writes it", "00000036000", "00000702000", Verdict::DataFollow, 1},
        {"a file that ends elsewhere", "00000036000", "00000701000", Verdict::Unfollowed, 0},
        {"less data than the map's part", "00000004000", "00000734000", Verdict::Unfollowed, 0},
        {"regions before its first too close for the rest", "00000740000", "00000000000", Verdict::DataFollow,
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Case);
        TarHeaderBlock continuation = *reinterpret_cast<const TarHeaderBlock*>(tape.data());
        tartest::Put(continuation.Size, c.Size);
        std::memcpy(continuation.Prefix + 24, c.Offset, 12);
        tartest::Seal(continuation);
        CVolumeStartProbe probe(continuation);
        EXPECT_EQ(Feed(probe, std::string_view(tape).substr(512)), c.Expected);
        EXPECT_EQ(probe.MapBlocks(), c.MapBlocks);
        EXPECT_EQ(probe.Why(), c.Expected == Verdict::Unfollowed ? Problem::NothingFits : Problem::None);
    }
}

// multi-nested-sparse-2 holds after a continuation an archive's extension block that fits as the rest of
// the member's map; taken for data, the member ends before after.txt's header, taken for the map, before
// after.txt's data. Where the block after after.txt's header were a header too, or zeros up to the
// volume's end, both readings would fit and leave other entries after the member: the volume does not
// tell, and says so.
TEST(VolumeStartProbeMaps, two_readings_that_leave_other_entries_are_not_followed)
{
    const std::string tape = tartest::ReadFile(tartest::FixturePath("gnutar/multi-nested-sparse-2.tar"));
    const std::string header = tape.substr(20 * 512, 512);
    for (const std::string& block21 : {header, std::string(512, '\0')})
    {
        std::string tampered = tape;
        tampered.replace(21 * 512, 512, block21);
        CVolumeStartProbe probe(*reinterpret_cast<const TarHeaderBlock*>(tampered.data()));
        EXPECT_EQ(Feed(probe, std::string_view(tampered).substr(512)), Verdict::Unfollowed);
        EXPECT_EQ(probe.Why(), Problem::MapOrDataDiffer);
    }
}

// A tape file whose last record is short ends with it: where multi-linktar-0-2's entries (in.tar's data
// after a continuation of offset 0) end that record, they run up to the volume's end, and in.tar's data fit
// as well, which the volume does not tell; taken as zeros up to the mark, they would end the archive, and
// the data would be taken.
TEST(VolumeStartProbeEntries, a_short_last_record_ends_the_volume)
{
    const std::string tape = tartest::ReadFile(tartest::FixturePath("gnutar/multi-linktar-0-2.tar"));
    CVolumeStartProbe probe(*reinterpret_cast<const TarHeaderBlock*>(tape.data()));
    EXPECT_EQ(Feed(probe, std::string_view(tape).substr(512), UINT64_MAX, 20, 8), Verdict::Unfollowed);
    EXPECT_EQ(probe.Why(), Problem::EntriesOrData);
}

// Directories up to the volume's end after a continuation, or with the tape's padding after them: of
// offset 0 they may be the entries GNU tar wrote before the member's header, or its data (an archive of
// directories), which the volume does not tell. Past offset 0 the member began on the volume before, and
// they are its data, wherever those end.
TEST(VolumeStartProbeEntries, entries_up_to_the_volumes_end_are_data_past_offset_0)
{
    std::string directories;
    for (int i = 0; i < 8; ++i)
        directories += tartest::Entry(
            tartest::UstarBlock("d" + std::to_string(i) + "/", "00000000000", "14036030710", '5'));
    const struct
    {
        const char* Offset;
        const char* Size;
        Verdict Expected;
    } cases[] = {
        {"00000000000", "00000024000", Verdict::Unfollowed},
        {"00000001000", "00000024000", Verdict::DataFollow},
        {"00000001000", "00000005000", Verdict::DataFollow},
    };
    for (const auto& c : cases)
        for (const bool padded : {false, true})
        {
            SCOPED_TRACE(std::string(c.Offset) + " " + c.Size + (padded ? " padded" : ""));
            TarHeaderBlock continuation = tartest::UstarBlock("in.tar", c.Size, "00000000000", 'M');
            std::memcpy(continuation.Prefix + 24, c.Offset, 12);
            tartest::Seal(continuation);
            CVolumeStartProbe probe(continuation);
            const std::string blocks = directories + std::string(padded ? 4 * 512 : 0, '\0');
            EXPECT_EQ(Feed(probe, blocks, UINT64_MAX, 8), c.Expected);
            EXPECT_EQ(probe.Why(),
                      c.Expected == Verdict::Unfollowed ? Problem::EntriesOrData : Problem::None);
        }
}

// Zeros after entries up to the volume's end that begin inside its last tape block may be its padding only
// where that record is as long as the ones before it: eight directories after a continuation of offset 0
// and the archive's end, in records of 8 blocks whose last is short (as a read finds it, or as the drive
// says with the volume's end), end the archive, and the directories are the member's data (an archive of
// them); where the last record is whole, or the only one, they may be the entries before the member's
// header as well, which the volume does not tell.
TEST(VolumeStartProbeEntries, zeros_up_to_the_end_of_a_short_last_record_are_no_padding)
{
    std::string blocks;
    for (int i = 0; i < 8; ++i)
        blocks += tartest::Entry(
            tartest::UstarBlock("d" + std::to_string(i) + "/", "00000000000", "14036030710", '5'));
    blocks += std::string(3 * 512, '\0');
    const struct
    {
        const char* Case;
        std::uint64_t TapeBlock;
        std::uint64_t RecordEnd; // in the probe's blocks, short of the record's whole blocks
        Verdict Expected;
        bool Told = false; // the volume's end is the short record's, and said to be
    } cases[] = {
        {"records of 8 blocks, the last whole", 8, UINT64_MAX, Verdict::Unfollowed},
        {"records of 8 blocks, the last short", 8, 11, Verdict::DataFollow},
        {"records of 8 blocks, the last short, told", 8, UINT64_MAX, Verdict::DataFollow, true},
        {"one record", 12, UINT64_MAX, Verdict::Unfollowed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Case);
        TarHeaderBlock continuation = tartest::UstarBlock("in.tar", "00000010000", "00000000000", 'M');
        std::memcpy(continuation.Prefix + 24, "00000000000", 12);
        tartest::Seal(continuation);
        CVolumeStartProbe probe(continuation);
        // The continuation and the probe's blocks, up to the end of the tape file's last tape block.
        std::string tape = blocks;
        if (!c.Told)
            tape.resize(((1 + tape.size() / 512 + c.TapeBlock - 1) / c.TapeBlock * c.TapeBlock - 1) * 512,
                        '\0');
        EXPECT_EQ(Feed(probe, tape, UINT64_MAX, c.TapeBlock, c.RecordEnd, c.Told), c.Expected);
        EXPECT_EQ(probe.Why(), c.Expected == Verdict::Unfollowed ? Problem::EntriesOrData : Problem::None);
    }
}

// A block right after a continuation whose member began on the volume before (offset past 0) that does
// not read is the member's data: where they end as that reading places them, an entry's header or the
// archive's end must stand (they run past multi-2's second volume). Where the member's data end, a block
// that does not read is where the next header is due when they are the only reading (multi-tail-2,
// after.txt's header): the scan meets it there again. After a continuation of offset 0 the block may as
// well be the member's own header (multi-exact-2, where it is after.txt's), and where two readings are in
// play it would tell them apart (multi-nested-sparse-last-2, where in.tar's data would end): the volume
// is not followed, for the block.
TEST(VolumeStartProbeNames, a_block_that_does_not_read_is_data_only_of_a_member_begun_before)
{
    const struct
    {
        const char* Volume;
        std::uint64_t Unreadable;
        Verdict Expected;
    } cases[] = {
        {"multi-2.tar", 0, Verdict::DataFollow},
        {"multi-exact-2.tar", 0, Verdict::Unfollowed},
        {"multi-tail-2.tar", 4, Verdict::DataFollow},
        {"multi-nested-sparse-last-2.tar", 19, Verdict::Unfollowed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Volume);
        const std::string tape = tartest::ReadFile(tartest::FixturePath(std::string("gnutar/") + c.Volume));
        CVolumeStartProbe probe(*reinterpret_cast<const TarHeaderBlock*>(tape.data()));
        EXPECT_EQ(Feed(probe, std::string_view(tape).substr(512), c.Unreadable), c.Expected);
        EXPECT_EQ(probe.Why(), c.Expected == Verdict::Unfollowed ? Problem::BlockUnread : Problem::None);
    }
}

// A volume that opens with the rest of a long name whose 'L' header ended the volume before: the name is
// taken whole up to the longest a member's name may be, which the header object then holds; one byte
// more and the blocks are no name.
TEST(VolumeStartProbeNames, a_long_name_that_opens_the_volume_is_taken_up_to_the_longest_name)
{
    for (const std::size_t length : {CTarFile::MaxNameBytes, CTarFile::MaxNameBytes + 1})
    {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        std::string blocks = name + '\0';
        blocks.resize(CTarFile::BlocksFor(blocks.size()) * 512, '\0');
        const std::uint64_t tailBlocks = blocks.size() / 512;
        blocks += tartest::Entry(tartest::UstarBlock(name.substr(0, 100), "00000000006"), "after\n");
        CVolumeStartProbe probe;
        const Verdict verdict = Feed(probe, blocks);
        if (length > CTarFile::MaxNameBytes)
        {
            EXPECT_EQ(verdict, Verdict::DataFollow);
            continue;
        }
        ASSERT_EQ(verdict, Verdict::EntriesFollow);
        EXPECT_EQ(probe.TailBlocks(), tailBlocks);
        EXPECT_EQ(probe.TailName(), name);
        CGenericTarFile header;
        EXPECT_TRUE(header.HoldLongName(probe.TailName()).IsSuccess());
    }
}

INSTANTIATE_TEST_SUITE_P(
    GnuTarSets, VolumeStartProbe,
    ::testing::Values(
        // The member the continuation names follows: right after it, after its long name, after
        // directories and a link, after the rest of a long name or link target begun on the volume before,
        // or cut where its long name lies on the volume before; a sparse member, whose continuation's
        // offset is its expanded size less its data.
        VolumeStart{"multi-exact-2.tar", Verdict::EntriesFollow},
        VolumeStart{"multi-exact-long-2.tar", Verdict::EntriesFollow},
        VolumeStart{"multi-dirs-2.tar", Verdict::EntriesFollow},
        VolumeStart{"multi-long-tail-2.tar", Verdict::EntriesFollow, 1, LongName},
        VolumeStart{"multi-long-link-2.tar", Verdict::EntriesFollow, 1},
        VolumeStart{"multi-long-cut-2.tar", Verdict::EntriesFollow},
        VolumeStart{"multi-old-tail-2.tar", Verdict::EntriesFollow, 1, LongName},
        VolumeStart{"multi-old-runs-2.tar", Verdict::EntriesFollow, 1, LongName},
        // Old GNU: the header holds 99 bytes of the name, the continuation 100.
        VolumeStart{"multi-old-cut-2.tar", Verdict::EntriesFollow, 0, std::string(100, 'n')},
        VolumeStart{"multi-sparse-start-2.tar", Verdict::EntriesFollow},
        // The NUL that ends a name or link target of 512 bytes, alone in its block.
        VolumeStart{"multi-long-nul-2.tar", Verdict::EntriesFollow, 1},
        VolumeStart{"multi-link-nul-2.tar", Verdict::EntriesFollow, 1},
        // A volume of one record: entries with data before the later member the continuation (of offset
        // 0) names, where that member's data, read from right after it, do not fit.
        VolumeStart{"multi-record-3.tar", Verdict::EntriesFollow},
        // No continuation: the rest of a long name, or only its NUL, or a link target's, then its entry.
        VolumeStart{"multi-long-512-2.tar", Verdict::EntriesFollow, 1, LongName},
        VolumeStart{"multi-long-nul-512-2.tar", Verdict::EntriesFollow, 1},
        VolumeStart{"multi-link-nul-512-2.tar", Verdict::EntriesFollow, 1},
        // Data of the member begun on the volume before: a TAR archive (its first header of another
        // name, its 'L' entry for a name that is no member of the set, or the extension blocks of its
        // sparse member's map, which end where no file of the continuation's size does, or do and are
        // followed where the data end by after.txt's header, and by its data where the map would end),
        // text, the middle of a file, or the data after the rest of a sparse map.
        VolumeStart{"multi-header-2.tar", Verdict::DataFollow},
        VolumeStart{"multi-sparse-data-2.tar", Verdict::DataFollow},
        VolumeStart{"multi-nested-sparse-2.tar", Verdict::DataFollow},
        VolumeStart{"multi-nested-2.tar", Verdict::DataFollow},
        VolumeStart{"multi-long-data-2.tar", Verdict::DataFollow},
        VolumeStart{"multi-2.tar", Verdict::DataFollow},
        VolumeStart{"multi-sparse-map-2.tar", Verdict::DataFollow, 0, {}, 1},
        // Past offset 0 the member began on the volume before: the entries without data and zeros that
        // follow are its data, an archive's (multi-linktar-2); so are they where the zeros, at offset 0,
        // are no padding of the volume's last tape block (multi-linktar-0-2). Data that end where the
        // set does (multi-last-2).
        VolumeStart{"multi-linktar-2.tar", Verdict::DataFollow},
        VolumeStart{"multi-linktar-0-2.tar", Verdict::DataFollow},
        VolumeStart{"multi-last-2.tar", Verdict::DataFollow},
        // Blocks that may be the rest of a map or data, either way followed by the archive's end or
        // running past the volume: the member's header on the volume before tells.
        VolumeStart{"multi-nested-sparse-last-2.tar", Verdict::MapOrData, 0, {}, 1},
        VolumeStart{"multi-sparse-runs-2.tar", Verdict::MapOrData, 0, {}, 3},
        VolumeStart{"multi-sparse-lookalike-2.tar", Verdict::MapOrData, 0, {}, 1},
        // After a continuation of offset 0, entries that do not show the member's own header after
        // entries without data, where its data fit too: links up to the volume's end, its header on the
        // next volume (multi-record-2, a volume of one record); an archive's member with data, then a
        // header of the member's name and size (multi-same-name-2). The volume alone does not tell.
        VolumeStart{"multi-record-2.tar", Verdict::Unfollowed, 0, {}, 0, Problem::EntriesOrData},
        VolumeStart{"multi-same-name-2.tar", Verdict::Unfollowed, 0, {}, 0, Problem::EntriesOrData}),
    [](const auto& info)
    {
        std::string name = info.param.Volume;
        name = name.substr(0, name.find('.'));
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });
} // namespace
