// What opens the second volume of GNU tar's own multi-volume sets, as the probe tells it: a continuation
// before the next member's own header, or before the data of a member begun on the first volume.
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

// Hands the probe the blocks it asks for from `blocks` (its block 0 the first after a continuation, or
// the volume's first) until it decides; ReadMore when it asks past them.
Verdict Feed(CVolumeStartProbe& probe, std::string_view blocks)
{
    Verdict verdict = Verdict::ReadMore;
    while (verdict == Verdict::ReadMore && probe.NextBlock() * 512 + probe.NextBytes() <= blocks.size())
    {
        std::memcpy(probe.Buffer(), blocks.data() + probe.NextBlock() * 512, probe.NextBytes());
        verdict = probe.Take();
    }
    return verdict;
}

struct VolumeStart
{
    const char* Volume;
    Verdict Expected;
    std::uint64_t TailBlocks = 0;
    bool TailNamed = false; // the tail holds the first entry's long name whole
    std::uint64_t MapBlocks = 0;
};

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
        EXPECT_EQ(probe.TailName(), start.TailNamed ? std::string(116, 'n') + ".txt" : "");
    }
    else
        EXPECT_EQ(probe.MapBlocks(), start.MapBlocks);
}

// Only the member the continuation names opens the volume: after it, a header of another name with the
// sizes it gives (a short name, or a long name that does not begin with the continuation's cut one), or
// of its name and another size, is the first of the data of the member it continues.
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
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Case);
        TarHeaderBlock continuation = tartest::UstarBlock(c.Continued, "00000000006", "00000000000", 'M');
        std::memcpy(continuation.Prefix + 24, "00000000000", 12);
        tartest::Seal(continuation);
        CVolumeStartProbe probe(continuation);
        EXPECT_EQ(Feed(probe, c.Follows), Verdict::DataFollow);
    }
}

// The rest of a sparse map after a continuation is the member's whole map on this volume: its last block
// ends the map where the member's file ends (the continuation's offset and size together, 245,760 bytes
// for the map of multi-sparse-map), and its regions hold no more data than the member has. Otherwise its
// blocks are the member's data, taken as they stand.
TEST(VolumeStartProbeMaps, a_map_that_does_not_fit_the_continuation_is_data)
{
    const std::string tape = tartest::ReadFile(tartest::FixturePath("gnutar/multi-sparse-map-2.tar"));
    const struct
    {
        const char* Case;
        const char* Size;
        const char* Offset;
        std::uint64_t MapBlocks;
    } cases[] = {
        {"as GNU tar writes it", "00000036000", "00000702000", 1},
        {"a file that ends elsewhere", "00000036000", "00000701000", 0},
        {"less data than the map's part", "00000004000", "00000734000", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Case);
        TarHeaderBlock continuation = *reinterpret_cast<const TarHeaderBlock*>(tape.data());
        tartest::Put(continuation.Size, c.Size);
        std::memcpy(continuation.Prefix + 24, c.Offset, 12);
        tartest::Seal(continuation);
        CVolumeStartProbe probe(continuation);
        EXPECT_EQ(Feed(probe, std::string_view(tape).substr(512)), Verdict::DataFollow);
        EXPECT_EQ(probe.MapBlocks(), c.MapBlocks);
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
        VolumeStart{"multi-long-tail-2.tar", Verdict::EntriesFollow, 1, true},
        VolumeStart{"multi-long-link-2.tar", Verdict::EntriesFollow, 1},
        VolumeStart{"multi-long-cut-2.tar", Verdict::EntriesFollow},
        VolumeStart{"multi-old-tail-2.tar", Verdict::EntriesFollow, 1, true},
        VolumeStart{"multi-old-cut-2.tar", Verdict::EntriesFollow},
        VolumeStart{"multi-sparse-start-2.tar", Verdict::EntriesFollow},
        // No continuation: the rest of a long name, then its entry.
        VolumeStart{"multi-long-512-2.tar", Verdict::EntriesFollow, 1, true},
        // Data of the member begun on the volume before: a TAR archive (its first header of another
        // name, its 'L' entry for a name that is no member of the set, or the extension blocks of its
        // sparse member's map, which end where no file of the continuation's size does), text, the
        // middle of a file, or the data after the rest of a sparse map.
        VolumeStart{"multi-header-2.tar", Verdict::DataFollow},
        VolumeStart{"multi-sparse-data-2.tar", Verdict::DataFollow},
        VolumeStart{"multi-nested-2.tar", Verdict::DataFollow},
        VolumeStart{"multi-long-data-2.tar", Verdict::DataFollow},
        VolumeStart{"multi-2.tar", Verdict::DataFollow},
        VolumeStart{"multi-sparse-map-2.tar", Verdict::DataFollow, 0, false, 1}),
    [](const auto& info)
    {
        std::string name = info.param.Volume;
        name = name.substr(0, name.find('.'));
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });
} // namespace
