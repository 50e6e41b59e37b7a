#include "TarTapeFixture.h"

#include "FileSystems/TapeFS/CTapeGetOperationContext.h"
#include "FileSystems/TapeFS/TimeHelpers.h"
#include "frame/CCatExtent.h"
#include "frame/CCatSync.h"
#include "frame/CCatalogueHeader.h"
#include "frame/CFileListPointer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace
{
struct PeerArchive
{
    const char* Archive;
    std::int32_t Standard; // the dialect the scan finds
};

class GenericTarScan : public TarTape
{
protected:
    // Where the scan recorded closing marks (position and bytes), and the blocks of the extents.
    struct MarksAndExtents
    {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> Syncs;
        std::vector<std::uint64_t> ExtentBlocks;
    };
    static MarksAndExtents CataloguedMarksAndExtents(const CVolumePointer& volume)
    {
        MarksAndExtents found;
        CFileListInternal& catalogue = *volume->Catalogue;
        for (auto at = catalogue.begin(), end = catalogue.end(); at != end; ++at)
        {
            CFileListPointer<CCatalogueItem> handle = GetPointer<CCatalogueItem>(at);
            if (handle.Get()->GetObjectType(false) == KindSync)
            {
                const auto& sync = static_cast<const CCatSync&>(*handle.Get());
                found.Syncs.emplace_back(sync.Position, sync.MarkBytes);
            }
            if (handle.Get()->GetObjectType(false) == KindExtent)
                found.ExtentBlocks.push_back(static_cast<const CCatExtent&>(*handle.Get()).BlockCount);
        }
        return found;
    }
};

// Each archive in a system of its own: archives that begin with the same member would be taken for
// copies of one volume.
class GenericTarPeerScan : public TarTape, public ::testing::WithParamInterface<PeerArchive>
{
};

// Every member as the peer's own listing gives it, and its bytes as GNU tar extracts them.
TEST_P(GenericTarPeerScan, catalogue_and_restores_match_what_the_peer_wrote)
{
    const std::string name = GetParam().Archive;
    std::vector<ScanItem> items;
    CVolumePointer volume = Mount({ReadFixture(name + ".tar")});
    ASSERT_TRUE(Recognise(volume).IsSuccess());
    CStatus status = Scan(volume, &items);
    ASSERT_TRUE(status.IsSuccess()) << status.ToString();
    EXPECT_EQ(FileSystemOf(volume).Standard, GetParam().Standard);

    std::vector<tartest::Listed> files;
    std::size_t directories = 0;
    for (const auto& member : ReadListing(name + ".list"))
        (member.Name.ends_with('/') ? ++directories : (files.push_back(member), 0));
    auto records = Files(volume);
    ASSERT_EQ(records.size(), files.size());
    auto extracted = ExtractWithTar({name + ".tar"});
    for (const auto& member : files)
    {
        SCOPED_TRACE(member.Name);
        auto record = std::find_if(records.begin(), records.end(),
                                   [&](const auto& r) { return r.Path == "0/" + member.Name; });
        ASSERT_NE(record, records.end());
        EXPECT_EQ(record->Size, member.Size);
        EXPECT_EQ(record->FileTime, TimeToFileTime(member.Time));
        if (member.Size == 0)
            continue; // nothing on tape to read back
        Bytes restored;
        status = Restore(volume, record->Path, restored);
        ASSERT_TRUE(status.IsSuccess()) << status.ToString();
        EXPECT_EQ(restored, extracted[member.Name]);
    }
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const auto& i) { return i.Opcode == 16; }),
              static_cast<std::ptrdiff_t>(directories));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().Opcode, 20u);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, GenericTarPeerScan,
    ::testing::Values(PeerArchive{"gnutar/ustar", 0}, PeerArchive{"gnutar/gnu", 2},
                      PeerArchive{"gnutar/posix", 1}, PeerArchive{"gnutar/gnu-mtime", 2},
                      PeerArchive{"bsdtar/ustar", 0}, PeerArchive{"bsdtar/gnutar", 2},
                      PeerArchive{"bsdtar/pax", 1}, PeerArchive{"python/ustar", 0},
                      PeerArchive{"python/gnu", 2}, PeerArchive{"python/pax", 1},
                      PeerArchive{"gnutar/gnu-dates", 0}, PeerArchive{"gnutar/long-links", 2},
                      PeerArchive{"bsdtar/pax-dates", 1}, PeerArchive{"gnutar/sparse-gnu", 0},
                      PeerArchive{"gnutar/sparse-pax00", 1}, PeerArchive{"gnutar/sparse-pax01", 1},
                      PeerArchive{"gnutar/sparse-pax10", 1}, PeerArchive{"python/pax-global", 1},
                      PeerArchive{"gnutar/long-first-a", 2}, PeerArchive{"python/pax-long-first-a", 1}),
    [](const auto& info)
    {
        std::string name = info.param.Archive;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

TEST_F(GenericTarScan, several_archives_on_one_tape_keep_each_version_of_a_name_apart)
{
    Bytes second = ReadFixture("python/ustar.tar");
    auto hello = std::search(second.begin(), second.end(), std::begin("hello"), std::end("hello") - 1);
    ASSERT_NE(hello, second.end());
    std::memcpy(&*hello, "HELLO", 5);
    std::vector<ScanItem> items;
    CVolumePointer volume = Mount({ReadFixture("gnutar/ustar.tar"), second});
    ASSERT_TRUE(Recognise(volume).IsSuccess());
    ASSERT_TRUE(Scan(volume, &items).IsSuccess());

    std::vector<ScanItem> ends;
    std::copy_if(items.begin(), items.end(), std::back_inserter(ends),
                 [](const auto& i) { return i.Opcode == 20; });
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_LT(ends[0].Position, ends[1].Position);

    Bytes first, later;
    ASSERT_TRUE(Restore(volume, "0/short.txt", first, 1).IsSuccess());
    ASSERT_TRUE(Restore(volume, "0/short.txt", later, 2).IsSuccess());
    EXPECT_EQ(std::string(first.begin(), first.end()), "hello");
    EXPECT_EQ(std::string(later.begin(), later.end()), "HELLO");
}

// Each scan step tells the host where its item starts; a replica that has lost its medium is refused
// before anything is read.
TEST_F(GenericTarScan, an_item_is_announced_and_a_replica_without_a_medium_is_refused)
{
    CVolumePointer volume = Mount({ReadFixture("gnutar/ustar.tar")});
    ASSERT_TRUE(Recognise(volume).IsSuccess());
    ASSERT_TRUE(volume->OpenCatalogue(true, false).IsSuccess());
    std::unique_ptr<CGetOperationContext> context(
        TapeFileSystemOf(volume).CreateGetOperationContext(volume, volume->GetReplica(0)));
    static_cast<CTapeGetOperationContext&>(*context).ScanPosition = 3;
    volume->SetReplica(0, {});
    System.EventSink.Take();
    CStatus status = RunOperation(volume, 11,
                                  [&](CArchiveFileSystemOperation& operation)
                                  {
                                      operation.SetScanContext(context.get());
                                      operation.SetScanCatalogue(volume->Catalogue);
                                  });
    EXPECT_EQ(status.GetInternalErrorCode(), 0xC0000FA2u) << status.ToString();
    EXPECT_EQ(status.GetRecord()->SourceFile, "GenericTarOps");
    const auto events = System.EventSink.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Code, 0x40080263u);
    EXPECT_EQ(std::get<std::uint64_t>(events[0].Value), 3u);
}

TEST_F(GenericTarScan, a_corrupt_header_ends_the_scan_and_keeps_what_came_before)
{
    // The third member's header (after short.txt with one data block and empty.txt) gets a bad checksum.
    Bytes tape = ReadFixture("gnutar/ustar.tar");
    tape[3 * 512 + 148] ^= 1;
    CVolumePointer volume = Mount({tape});
    ASSERT_TRUE(Recognise(volume).IsSuccess());
    CStatus status = Scan(volume);
    EXPECT_EQ(status.GetInternalErrorCode(), 0xC0002712u) << status.ToString();
    auto records = Files(volume);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Path, "0/empty.txt");
    EXPECT_EQ(records[1].Path, "0/short.txt");
}

// Headers no writer makes, between two sound members: the scan ends with the header's error, keeping the
// member before it, and never takes the damage for a file that continues on a next volume.
TEST_F(GenericTarScan, a_damaged_header_ends_the_scan_with_its_error_and_nothing_after_it_is_lost_silently)
{
    using namespace tartest;
    TarHeaderBlock base256Sign = UstarBlock("huge.bin");
    std::memcpy(base256Sign.Size, "\x80\0\0\0\x80\0\0\0\0\0\0\0", 12); // 2^63
    Seal(base256Sign);
    TarHeaderBlock base256Past64 = UstarBlock("huge.bin");
    std::memcpy(base256Past64.Size, "\x80\0\x01\0\0\0\0\0\0\0\0\x10", 12); // 2^80 + 16
    Seal(base256Past64);
    const struct
    {
        const char* Case;
        std::string Entry;
        std::uint32_t Code;
    } cases[] = {
        {"octal size -1", Entry(UstarBlock("huge.bin", "-1")), 0xC000271C},
        {"continuation of size -1", Entry(UstarBlock("huge.bin", "-1", "14036030710", 'M')), 0xC000271C},
        {"pax size 2^63 - 1", PaxEntry(PaxRecord("size", "9223372036854775807"), UstarBlock("huge.bin", "0")),
         0xC000271C},
        {"base-256 size 2^63", Entry(base256Sign), 0xC000271B},
        {"base-256 size 2^80 + 16", Entry(base256Past64, "sixteen bytes..."), 0xC000271B},
        {"pax size 300abc", PaxEntry(PaxRecord("size", "300abc"), UstarBlock("m.txt", "0")), 0xC000271A},
        {"pax path of 70000 bytes",
         PaxEntry(PaxRecord("path", std::string(70000, 'p')), UstarBlock("m.txt", "0")), 0xC000271E},
    };
    unsigned tape = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Case);
        CVolumePointer volume = Mount({BetweenTwoMembers(c.Entry, ++tape)});
        ASSERT_TRUE(Recognise(volume).IsSuccess());
        CStatus status = Scan(volume);
        EXPECT_EQ(status.GetInternalErrorCode(), c.Code) << status.ToString();
        auto records = Files(volume);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Path, "0/first.txt");
    }
}

// A time is not needed to find any data: a pax time is read as GNU tar reads it, and one that holds no
// number leaves the member dated by its header, where a size that is not a number ends the scan.
TEST_F(GenericTarScan, a_pax_time_that_is_no_clean_number_is_read_as_gnu_tar_reads_it)
{
    using namespace tartest;
    const std::string archive =
        Entry(UstarBlock("first.txt", "00000000005", "14036030710"), "first") +
        PaxEntry(PaxRecord("mtime", "1748089464.951928467a"), UstarBlock("trailing.txt", "0")) +
        PaxEntry(PaxRecord("mtime", "soon"), UstarBlock("undated.txt", "0")) +
        Entry(UstarBlock("after.txt"), "after") + ArchiveEnd();
    CVolumePointer volume = Mount({Bytes(archive.begin(), archive.end())});
    ASSERT_TRUE(Recognise(volume).IsSuccess());
    CStatus status = Scan(volume);
    ASSERT_TRUE(status.IsSuccess()) << status.ToString();
    auto records = Files(volume);
    ASSERT_EQ(records.size(), 4u);
    std::map<std::string, std::uint64_t> times;
    for (const auto& record : records)
        times[record.Path] = record.FileTime;
    EXPECT_EQ(times["0/trailing.txt"], TimeToFileTime(1748089464)); // 2025-05-24 12:24:24
    EXPECT_EQ(times["0/undated.txt"], TimeToFileTime(1618489800));  // the pax header's own field
}

TEST_F(GenericTarScan, gnu_long_links_and_repeated_pax_headers_describe_the_member_that_follows)
{
    // GNU tar writes a 'K' entry for every symlink target past 100 bytes, before the 'L' of a long name.
    std::vector<ScanItem> items;
    CVolumePointer volume = Mount({ReadFixture("gnutar/long-links.tar")});
    ASSERT_TRUE(Recognise(volume).IsSuccess());
    ASSERT_TRUE(Scan(volume, &items).IsSuccess());
    std::vector<std::string> paths;
    for (const auto& record : Files(volume))
        paths.push_back(record.Path);
    std::vector<std::string> listed;
    for (const auto& member : ReadListing("gnutar/long-links.list"))
        listed.push_back("0/" + member.Name);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(paths, listed);
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const auto& i) { return i.Opcode == 4; }),
              static_cast<std::ptrdiff_t>(listed.size()));

    // Two pax headers in a row: the second's records replace the first's, as GNU tar and bsdtar read them.
    using namespace tartest;
    const std::string second = PaxRecord("path", "second-path.txt");
    char size[16];
    std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(second.size()));
    const std::string archive =
        PaxEntry(PaxRecord("path", "first-path.txt") + PaxRecord("mtime", "1700000000"),
                 UstarBlock("PaxHeader/second", size, "14036030710", 'x'), second) +
        Entry(UstarBlock("member.txt"), "hello") + ArchiveEnd();
    CVolumePointer paxTwice = MountAndScan({Bytes(archive.begin(), archive.end())});
    auto records = Files(paxTwice);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Path, "0/second-path.txt");
    EXPECT_EQ(records[0].FileTime, TimeToFileTime(1618489800));
    Bytes restored;
    ASSERT_TRUE(Restore(paxTwice, records[0].Path, restored).IsSuccess());
    EXPECT_EQ(std::string(restored.begin(), restored.end()), "hello");

    // A pax global header between a pax header and its member describes no member: it is passed over,
    // and the member keeps the pax header's records.
    const std::string global = PaxRecord("comment", "for every member");
    std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(global.size()));
    const std::string globalBetween = PaxEntry(PaxRecord("path", "pax-path.txt"),
                                               UstarBlock("GlobalHead", size, "14036030710", 'g'), global) +
                                      Entry(UstarBlock("member.txt", "00000000005"), "hello") +
                                      Entry(UstarBlock("after.txt", "00000000006"), "after\n") + ArchiveEnd();
    CVolumePointer paxGlobal = MountAndScan({Bytes(globalBetween.begin(), globalBetween.end())});
    records = Files(paxGlobal);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Path, "0/after.txt");
    EXPECT_EQ(records[1].Path, "0/pax-path.txt");
    restored.clear();
    ASSERT_TRUE(Restore(paxGlobal, records[1].Path, restored).IsSuccess());
    EXPECT_EQ(std::string(restored.begin(), restored.end()), "hello");
}

TEST_F(GenericTarScan, a_zero_block_must_be_followed_by_another)
{
    std::vector<ScanItem> items;
    Bytes tape = ReadFixture("gnutar/ustar.tar");
    CVolumePointer plain = Mount({tape});
    ASSERT_TRUE(Recognise(plain).IsSuccess());
    ASSERT_TRUE(Scan(plain, &items).IsSuccess());
    const std::uint64_t end = items.back().Position; // the first zero block
    tape[(end + 1) * 512] = 'x';
    CVolumePointer broken = Mount({tape});
    ASSERT_TRUE(Recognise(broken).IsSuccess());
    CStatus status = Scan(broken);
    EXPECT_EQ(status.GetInternalErrorCode(), 0xC0003778u);
    EXPECT_EQ(status.GetParameters().front(), std::to_string(end + 1));
}

TEST_F(GenericTarScan, a_member_longer_than_the_tape_stops_at_its_closing_mark)
{
    // A 9 GiB member of which the tape holds only the headers: its data run to the volume's end.
    CVolumePointer volume = MountAndScan({ReadFixture("python/big-pax.tar")});
    auto records = Files(volume);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Size, 9ull << 30);

    // One record of 20 blocks and the closing mark: the data stop one physical block before the last
    // written block (40), and the mark is recorded where they stop.
    const MarksAndExtents found = CataloguedMarksAndExtents(volume);
    EXPECT_EQ(found.Syncs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{20, 10240}}));
    // From block 3, after the pax header, its records and the ustar header.
    EXPECT_EQ(found.ExtentBlocks, std::vector<std::uint64_t>{17});
}

TEST_F(GenericTarScan, a_member_whose_data_would_end_in_the_closing_marks_block_runs_on_to_the_next_volume)
{
    // Forty blocks in records of the block size, then the closing mark: the member's header at block 0
    // and its data from block 1 up to the mark, as a multi-volume writer leaves a volume whose last
    // member goes on with less than a record, or more, on the next one.
    const std::uint64_t sizes[] = {39 * 512 + 1, 50 * 512, 59 * 512, 59 * 512 + 100, 100 * 512};
    for (const std::uint32_t block : {10240u, 512u})
        for (const std::uint64_t size : sizes)
        {
            SCOPED_TRACE(std::to_string(block) + " " + std::to_string(size));
            char octal[16];
            std::snprintf(octal, sizeof octal, "%011llo", static_cast<unsigned long long>(size));
            // A name of its own, so that the tapes are not taken for copies of one volume.
            const std::string name = "tail-" + std::to_string(block) + "-" + std::to_string(size);
            std::string archive = tartest::Entry(tartest::UstarBlock(name, octal));
            archive.resize(40 * 512, 'd');
            CVolumePointer volume = Mount({Bytes(archive.begin(), archive.end())}, block);
            ASSERT_TRUE(Recognise(volume).IsSuccess());
            CStatus status = Scan(volume);
            ASSERT_TRUE(status.IsSuccess()) << status.ToString();
            const auto records = Files(volume);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].Size, size);
            const MarksAndExtents found = CataloguedMarksAndExtents(volume);
            EXPECT_EQ(found.Syncs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{40, block}}));
            EXPECT_EQ(found.ExtentBlocks, std::vector<std::uint64_t>{39});
        }
}

// A GNU tar set of volumes (two, or as many as the fixtures hold) whose first ends at or near the end of a
// member, on tapes of one record size; each case in a system of its own, as the sets begin alike.
struct VolumeEndSet
{
    const char* Set;
    std::uint32_t Block;
    // The closing marks catalogued on the first volume: one where a member runs on onto the second.
    std::size_t FirstVolumeSyncs;
    // False where the last volume holds zero blocks only, which no restore needs.
    bool LastHoldsData = true;
    // Where the set's long name is listed as the volume that holds the member's header gives it, cut to
    // its first 100 bytes (99 where an old GNU header alone gives it): its 'L' entry ends the volume
    // before. 0: listed whole.
    std::size_t CutTo = 0;
    // Another archive that the last volume's tape holds in a file after it, listed with the set's members.
    const char* AfterLast = nullptr;
};

class GenericTarVolumeEnd : public GenericTarScan, public ::testing::WithParamInterface<VolumeEndSet>
{
protected:
    // The SHA-256 digest of the bytes, in hexadecimal.
    std::string Sha256(const Bytes& bytes)
    {
        const auto file = Base / ("digest" + std::to_string(++Tapes));
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::string digest(64, '\0');
        FILE* pipe = popen(("sha256sum '" + file.string() + "'").c_str(), "r");
        const std::size_t got = pipe ? std::fread(digest.data(), 1, digest.size(), pipe) : 0;
        if (pipe)
            pclose(pipe);
        digest.resize(got);
        return digest;
    }
};

// The volumes list exactly the set's members, as GNU tar lists them, and every file restores as its
// source, from the volume that holds its header and across the volumes it lies on: whether the first
// volume ends in a member's last data block, in a member's header or its long name, link target or sparse
// map, or inside the end-of-archive blocks; and whatever the second then opens with (a continuation
// before the next member's own header, after directories and links, or before the data of a member begun
// on the first; the rest of a long name or map; zero blocks).
TEST_P(GenericTarVolumeEnd, the_volumes_list_the_sets_members_and_each_restores_as_its_source)
{
    const VolumeEndSet& set = GetParam();
    const std::string name = std::string("gnutar/") + set.Set;
    std::vector<ScanItem> items;
    std::vector<CVolumePointer> volumes;
    CStatus status;
    for (int number = 1;
         std::filesystem::exists(tartest::FixturePath(name + "-" + std::to_string(number) + ".tar"));
         ++number)
    {
        const std::string volumeName = name + "-" + std::to_string(number) + ".tar";
        SCOPED_TRACE(volumeName);
        const bool last =
            !std::filesystem::exists(tartest::FixturePath(name + "-" + std::to_string(number + 1) + ".tar"));
        std::vector<Bytes> files = {ReadFixture(volumeName)};
        if (last && set.AfterLast)
            files.push_back(ReadFixture(set.AfterLast));
        CVolumePointer volume = Mount(files, set.Block);
        CStatus recognised = Recognise(volume);
        const bool holdsData = !last || set.LastHoldsData;
        ASSERT_EQ(TapeFileSystemOf(volume).IsRecognised(0), holdsData) << recognised.ToString();
        if (!holdsData)
            break;
        status = Scan(volume, &items);
        ASSERT_TRUE(status.IsSuccess()) << status.ToString();
        if (!volumes.empty())
            FileSystemOf(volumes.back()).NextVolume = volume->GetID();
        volumes.push_back(volume);
    }
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(CataloguedMarksAndExtents(volumes.front()).Syncs.size(), set.FirstVolumeSyncs);

    std::multiset<std::pair<std::string, std::uint64_t>> files;
    std::multiset<std::string> directories;
    for (const auto& volume : volumes)
        for (const auto& record : Files(volume))
            files.emplace(record.Path, record.Size);
    for (const auto& item : items)
        if (item.Opcode == 16)
            directories.insert(item.Name);
    auto pathOf = [&](const std::string& member)
    { return "0/" + (set.CutTo != 0 ? member.substr(0, set.CutTo) : member); };
    std::multiset<std::pair<std::string, std::uint64_t>> members;
    std::multiset<std::string> memberDirectories;
    for (const auto& member : ReadListing(name + ".list"))
    {
        if (member.Name.ends_with('/'))
            memberDirectories.insert(member.Name);
        else
            members.emplace(pathOf(member.Name), member.Size);
    }
    if (set.AfterLast)
        for (const auto& member :
             ReadListing(std::string(set.AfterLast, std::strlen(set.AfterLast) - 4) + ".list"))
        {
            if (member.Name.ends_with('/'))
                memberDirectories.insert(member.Name);
            else
                members.emplace("0/" + member.Name, member.Size);
        }
    EXPECT_EQ(files, members);
    EXPECT_EQ(directories, memberDirectories);

    // Each file with data (links hold none, which their listing at size 0 shows), from the volume that
    // holds its header: "DIGEST  NAME" lines.
    std::istringstream digests(tartest::ReadFile(tartest::FixturePath(name + ".sha256")));
    for (std::string line; std::getline(digests, line);)
    {
        const std::string source = line.substr(66);
        SCOPED_TRACE(source);
        const std::string path = pathOf(source);
        auto holds = [&](const CVolumePointer& volume)
        {
            const auto records = Files(volume);
            return std::any_of(records.begin(), records.end(),
                               [&](const auto& record) { return record.Path == path; });
        };
        auto volume = std::find_if(volumes.begin(), volumes.end(), holds);
        ASSERT_NE(volume, volumes.end());
        Bytes restored;
        status = Restore(*volume, path, restored);
        ASSERT_TRUE(status.IsSuccess()) << status.ToString();
        EXPECT_EQ(Sha256(restored), line.substr(0, 64));
    }
}

// Each set at records of 10240 and of 512 bytes.
std::vector<VolumeEndSet> VolumeEndSets()
{
    const VolumeEndSet sets[] = {
        {"multi-exact", 0, 0},
        {"multi-exact-long", 0, 0},
        {"multi-header", 0, 1},
        {"multi-lone-zero", 0, 0, false},
        {"multi-zeros-next", 0, 0, false},
        {"multi-nested", 0, 1},
        {"multi-dirs", 0, 0},
        {"multi-long-tail", 0, 0},
        {"multi-long-cut", 0, 0, true, 100},
        {"multi-long-data", 0, 1},
        {"multi-long-link", 0, 0},
        {"multi-long-512", 0, 0},
        {"multi-old-tail", 0, 0},
        {"multi-old-cut", 0, 0, true, 100},
        {"multi-old-data", 0, 1},
        {"multi-sparse-start", 0, 0},
        {"multi-sparse-map", 0, 1},
        {"multi-sparse-data", 0, 1},
        {"multi-long-nul", 0, 0, true, 100},
        {"multi-long-nul-512", 0, 0, true, 100},
        {"multi-link-nul", 0, 0},
        {"multi-link-nul-512", 0, 0},
        {"multi-nested-sparse", 0, 1},
        {"multi-nested-sparse-last", 0, 1},
        {"multi-sparse-runs", 0, 1},
        {"multi-old-runs", 0, 0},
        {"multi-linktar", 0, 1},
        {"multi-linktar-0", 0, 1},
        {"multi-last", 0, 1},
        {"multi-last", 0, 1, true, 0, "gnutar/gnu.tar"},
        {"multi-sparse-lookalike", 0, 1},
    };
    std::vector<VolumeEndSet> both;
    for (VolumeEndSet set : sets)
        for (const std::uint32_t block : {10240u, 512u})
        {
            set.Block = block;
            both.push_back(set);
        }
    return both;
}

INSTANTIATE_TEST_SUITE_P(GnuTarSets, GenericTarVolumeEnd, ::testing::ValuesIn(VolumeEndSets()),
                         [](const auto& info)
                         {
                             std::string name = std::string(info.param.Set) +
                                                (info.param.AfterLast ? "_then_archive_" : "_") +
                                                std::to_string(info.param.Block);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A set's last volume whose tape file ends in a short last record, the archive's two end blocks and what
// GNU tar padded after them left out (multi-last-2 cut to 24 blocks, in records of 20): the continuation's
// data are followed up to that record's end, and big.bin restores whole.
TEST_F(GenericTarScan, a_last_volume_that_ends_in_a_short_record_is_followed_to_its_end)
{
    const Bytes first = ReadFixture("gnutar/multi-last-1.tar");
    Bytes second = ReadFixture("gnutar/multi-last-2.tar");
    const Bytes whole(first.begin() + 512, first.begin() + 512 + 19968);
    Bytes big = whole;
    big.insert(big.end(), second.begin() + 512, second.begin() + 512 + 10032);
    second.resize(24 * 512);
    CVolumePointer one = MountAndScan({first});
    CVolumePointer two = Mount({second}, 10240, true, false);
    ASSERT_TRUE(Recognise(two).IsSuccess());
    CStatus status = Scan(two);
    ASSERT_TRUE(status.IsSuccess()) << status.ToString();
    FileSystemOf(one).NextVolume = two->GetID();
    Bytes restored;
    status = Restore(one, "0/big.bin", restored);
    ASSERT_TRUE(status.IsSuccess()) << status.ToString();
    EXPECT_TRUE(restored == big);
}

// A volume that opens with a continuation of offset 0 and then entries that do not show the member's own
// header after entries without data, where the member's data fit as well (links up to the volume's end,
// whose 13 KiB the tape may pad; an archive's member with data, then a member of the continuation's name
// and size), does not tell which it holds: its scan fails and says so. Recognition knows it by the
// continuation.
TEST_F(GenericTarScan, a_volume_that_does_not_tell_entries_from_the_members_data_fails_its_scan)
{
    for (const auto& [tape, block] :
         {std::pair{"gnutar/multi-record-2.tar", 13312u}, std::pair{"gnutar/multi-record-2.tar", 10240u},
          std::pair{"gnutar/multi-same-name-2.tar", 10240u}, std::pair{"gnutar/multi-same-name-2.tar", 512u}})
    {
        SCOPED_TRACE(std::string(tape) + " " + std::to_string(block));
        CVolumePointer volume = Mount({ReadFixture(tape)}, block);
        ASSERT_TRUE(Recognise(volume).IsSuccess());
        CStatus status = Scan(volume);
        EXPECT_EQ(status.GetInternalErrorCode(), 0xC0003785u) << status.ToString();
        EXPECT_NE(status.ToString().find("the volume alone does not tell"), std::string::npos);
        ASSERT_TRUE(volume->CloseCatalogue().IsSuccess());
        System.Volumes.Remove(volume->GetID());
    }
}

// Also of tapes known by their first member: volumes of GNU sets that open with the rest of a long name
// (or its NUL alone) or with a continuation (before entries, or before data that may be the rest of a
// map), tapes that open with a GNU long name, a pax global header or an undated pax header.
TEST_F(GenericTarScan, the_first_item_stores_the_tape_signature_so_a_second_reading_keeps_the_number)
{
    for (const char* tape :
         {"gnutar/posix.tar", "gnutar/multi-long-512-2.tar", "gnutar/multi-long-nul-512-2.tar",
          "gnutar/multi-record-3.tar", "gnutar/multi-old-cut-2.tar", "gnutar/multi-nested-sparse-2.tar",
          "gnutar/multi-sparse-runs-2.tar", "gnutar/long-first-a.tar", "python/pax-global.tar",
          "python/pax-long-first-a.tar"})
    {
        SCOPED_TRACE(tape);
        CVolumePointer volume = MountAndScan({ReadFixture(tape)});
        const CVolumeID identity = volume->GetID();
        CCatalogueHeader header;
        ASSERT_EQ(volume->Catalogue->GetUserHeader(&header, sizeof header), 0u);
        const std::string label(reinterpret_cast<const char*>(header.ReplicaSlot[0].LabelId), 21);
        EXPECT_EQ(label.substr(19), ", ");
        ASSERT_TRUE(volume->CloseCatalogue().IsSuccess());

        // The same tape again, in a new volume of a system that does not know it yet.
        System.Volumes.Remove(identity);
        CVolumePointer again = Mount({ReadFixture(tape)});
        ASSERT_TRUE(Recognise(again).IsSuccess());
        EXPECT_EQ(again->GetID(), identity);
    }
}

// Tapes whose first members have long names of one length at one time, whose first headers are alike
// but for their checksum-free data (GNU 'L' entries, undated pax headers) or hold the names cut alike, or
// their last parts alone (pax headers dated as their member, by GNU tar and bsdtar), are volumes of their
// own: neither scan replaces the other's catalogue. So are a volume that opens with a continuation before
// directories and a tape that opens with the same directories.
TEST_F(GenericTarScan, tapes_whose_first_members_begin_alike_keep_catalogues_of_their_own)
{
    for (const auto& [one, other] :
         {std::pair{"gnutar/long-first-a.tar", "gnutar/long-first-b.tar"},
          std::pair{"python/pax-long-first-a.tar", "python/pax-long-first-b.tar"},
          std::pair{"gnutar/posix-long-first-a.tar", "gnutar/posix-long-first-b.tar"},
          std::pair{"bsdtar/pax-long-first-a.tar", "bsdtar/pax-long-first-b.tar"},
          std::pair{"bsdtar/pax-deep-first-a.tar", "bsdtar/pax-deep-first-b.tar"},
          std::pair{"gnutar/multi-dirs-2.tar", "gnutar/dirs-first.tar"}})
    {
        SCOPED_TRACE(one);
        CVolumePointer first = MountAndScan({ReadFixture(one)});
        const auto listed = Files(first);
        CVolumePointer second = MountAndScan({ReadFixture(other)});
        EXPECT_NE(first->GetID(), second->GetID());
        const auto records = Files(first);
        ASSERT_EQ(records.size(), listed.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i].Path, listed[i].Path);
        EXPECT_NE(Files(second).front().Path, listed.front().Path);
        for (const CVolumePointer& volume : {first, second})
        {
            ASSERT_TRUE(volume->CloseCatalogue().IsSuccess());
            System.Volumes.Remove(volume->GetID());
        }
    }
}

TEST_F(GenericTarScan, names_that_differ_only_in_case_are_different_files)
{
    Bytes archive;
    auto add = [&](const char* name, const std::string& data)
    {
        char size[16];
        std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(data.size()));
        TarHeaderBlock header = tartest::UstarBlock(name, size);
        archive.insert(archive.end(), reinterpret_cast<std::uint8_t*>(&header),
                       reinterpret_cast<std::uint8_t*>(&header) + 512);
        archive.insert(archive.end(), data.begin(), data.end());
        archive.resize((archive.size() + 511) / 512 * 512, 0);
    };
    add("FAQ.html", "short");
    add("faq.html", "a longer text");
    archive.resize(archive.size() + 1024, 0);
    CVolumePointer volume = MountAndScan({archive});
    Bytes upper, lower;
    ASSERT_TRUE(Restore(volume, "0/FAQ.html", upper).IsSuccess());
    ASSERT_TRUE(Restore(volume, "0/faq.html", lower).IsSuccess());
    EXPECT_EQ(std::string(upper.begin(), upper.end()), "short");
    EXPECT_EQ(std::string(lower.begin(), lower.end()), "a longer text");
}

} // namespace
