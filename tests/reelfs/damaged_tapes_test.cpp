// Damaged and hostile tape images through the reelfs command line: images cut short keep what lies
// before the cut and say where it ends, records marked bad cost only what they hold (where a header is due,
// the rest of that archive), erase gaps cost nothing, two marks end a tape's data, a restore to standard
// output writes nothing of a file it cannot read whole, and images made to cost memory end with a clear
// exit under a memory limit.
#include "HostTestSupport.h"
#include "TapeRecords.h"

#include "../TarFile/TarTestSupport.h"
#include "../tape/ChildProcess.h"
#include "../tape/ShrinkingImage.h"
#include "vnservice/CTapeImage.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// A file of the archive and the block after its data, counted from the archive's first block.
struct ArchivedFile
{
    std::string Path; // as catalogued
    std::uint64_t DataEnd;
};

// The plain files of a GNU or ustar archive, by walking its headers.
std::vector<ArchivedFile> FilesOf(const std::string& archive)
{
    std::vector<ArchivedFile> files;
    std::string longName;
    for (std::uint64_t block = 0; (block + 1) * 512 <= archive.size();)
    {
        const char* header = archive.data() + block * 512;
        if (header[0] == '\0')
            break;
        const std::uint64_t size = std::stoull(std::string(header + 124, 12), nullptr, 8);
        const std::uint64_t end = block + 1 + (size + 511) / 512;
        const char type = header[156];
        if (type == 'L')
            longName = std::string(archive.data() + (block + 1) * 512, size).c_str();
        else
        {
            const std::string name = longName.empty() ? std::string(header, 100).c_str() : longName;
            if (type == '0' || type == '\0')
                files.push_back({"0/" + name, end});
            longName.clear();
        }
        block = end;
    }
    return files;
}

// A member of an archive as a reader walks it, in 512-byte blocks from the archive's start: from its
// first extension header (pax 'x', GNU 'L' or 'K') on; its data after its own header.
struct ArchiveItem
{
    std::uint64_t Start;
    std::uint64_t DataStart;
    std::uint64_t DataEnd;
};

// The members of an archive, and `end`, where its end is due (its first zero block).
std::vector<ArchiveItem> ItemsOf(const std::string& archive, std::uint64_t& end)
{
    std::vector<ArchiveItem> items;
    std::uint64_t start = 0, block = 0;
    for (; (block + 1) * 512 <= archive.size();)
    {
        const char* header = archive.data() + block * 512;
        if (std::all_of(header, header + 512, [](char byte) { return byte == '\0'; }))
            break;
        const std::uint64_t size = std::stoull(std::string(header + 124, 12), nullptr, 8);
        const std::uint64_t next = block + 1 + (size + 511) / 512;
        if (std::string_view("xLK").find(header[156]) == std::string_view::npos)
        {
            items.push_back({start, block + 1, next});
            start = next;
        }
        block = next;
    }
    end = block;
    return items;
}

// The tab-separated fields of a line of `reelfs ls -l`: size, time, position, the three keys, path.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

// The versions a listing of `reelfs ls -l` holds, by size, time, position and path: the keys number the
// versions of a path, which count one fewer where one is not catalogued.
std::vector<std::string> Versions(const std::vector<std::string>& lines)
{
    std::vector<std::string> versions;
    for (const std::string& line : lines)
    {
        const std::vector<std::string> fields = Fields(line);
        versions.push_back(fields[0] + '\t' + fields[1] + '\t' + fields[2] + '\t' + fields.back());
    }
    return versions;
}

bool Overlap(std::uint64_t start, std::uint64_t end, std::uint64_t otherStart, std::uint64_t otherEnd)
{
    return start < otherEnd && otherStart < end;
}

// What the scan says of an archive it could not walk to its end, and the line that ends such a scan.
// The scan's lines for one archive it could not walk on from `from`, `where` saying why.
std::string UnwalkedLines(std::uint64_t from, const std::string& where)
{
    return "reelfs: the archive cannot be walked on from " + std::to_string(from) + ", " + where +
           ": nothing of it from there on is catalogued, and the scan goes on at the next file mark"
           "\nreelfs: 0xC0000D14: 1 of the tape's files or archives could not be read whole, for the reasons "
           "above; the scan went on past each, as said there\n";
}

std::string HeaderDue(const std::string& readError)
{
    return "where a header or its end was due (" + readError + ")";
}

struct Layout
{
    const char* Name;
    bool Labelled; // an Active Circle label record and its mark before the archive
    const char* Archive;
    const char* Archives[3]; // of three writers
};

class DamagedTapes : public HostTest, public ::testing::WithParamInterface<Layout>
{
protected:
    // A tape of 512-byte records holding the fixture archive, after the label in the labelled layout.
    std::string MakeLayoutTape(const std::string& name)
    {
        return MakeArchivesTape(name, "512", {tartest::FixturePath(GetParam().Archive)});
    }

    // A tape of `block`-byte records holding each archive file in a tape file of its own, after the label
    // in the labelled layout.
    std::string MakeArchivesTape(const std::string& name, const std::string& block,
                                 const std::vector<std::string>& archives)
    {
        const std::string label = (Folder / "label").string();
        std::ofstream(label, std::ios::binary)
            << "ActiveCircle 3.2 Apr 15, 2021 01 : 00 : 00 pm\r\npool-7\r\nVOL001";
        const std::string tape = (Folder / (name + ".tap")).string();
        std::vector<std::string> args = {"mktape", "-b", block, "-o", tape};
        if (GetParam().Labelled)
            args.push_back(label);
        args.insert(args.end(), archives.begin(), archives.end());
        CRunResult made = Reelfs(args);
        EXPECT_EQ(made.Exit, 0) << made.Err;
        return tape;
    }

    // The bytes `reelfs restore` gives for the path, with its exit status; "" when nothing is written.
    std::pair<int, std::string> Restore(const std::string& tape, const std::string& path,
                                        const std::string& at = "")
    {
        const fs::path out = Folder / "restored";
        fs::remove(out);
        std::vector<std::string> args = {"restore", tape, path, "-o", out.string()};
        if (!at.empty())
            args.insert(args.end(), {"--at", at});
        CRunResult restored = Reelfs(args);
        return {restored.Exit, fs::exists(out) ? ReadFile(out) : ""};
    }

    // A tape of `record`-byte records, after the label in the labelled layout (a record of its own), each
    // archive a tape file whose last record is as long as what is left of it; the position (in 512-byte
    // units) where each archive starts, and the one after the last mark.
    struct ArchivesTape
    {
        std::string Path;
        std::vector<std::uint64_t> Starts;
        std::vector<std::size_t> FirstEntries;
        std::uint64_t End = 0;
    };
    ArchivesTape WriteArchivesTape(const std::string& name, std::uint32_t record,
                                   const std::vector<std::string>& archives)
    {
        ArchivesTape tape;
        tape.Path = (Folder / (name + ".tap")).string();
        std::vector<std::string> files;
        if (GetParam().Labelled)
        {
            std::string label = "ActiveCircle 3.2 Apr 15, 2021 01 : 00 : 00 pm\r\npool-7\r\nVOL001";
            files.push_back(label + std::string(record - label.size(), '\0'));
        }
        files.insert(files.end(), archives.begin(), archives.end());
        std::size_t entry = 0;
        for (const std::string& file : files)
        {
            tape.FirstEntries.push_back(entry);
            tape.Starts.push_back(entry * (record / 512));
            entry += (file.size() + record - 1) / record + 1;
        }
        if (GetParam().Labelled)
        {
            tape.FirstEntries.erase(tape.FirstEntries.begin());
            tape.Starts.erase(tape.Starts.begin());
        }
        tape.End = entry * (record / 512);
        WriteTapeFiles(tape.Path, record, files, false);
        return tape;
    }

    // Scans the tape in a home of its own; the listing, each path's restored bytes.
    std::map<std::string, std::string> ScanAndRestoreAll(const std::string& tape)
    {
        Home = (Folder / "home-whole").string();
        CRunResult scanned = Reelfs({"scan", tape});
        EXPECT_EQ(scanned.Exit, 0) << scanned.Err;
        CRunResult listed = Reelfs({"ls", tape});
        EXPECT_EQ(listed.Exit, 0) << listed.Err;
        std::map<std::string, std::string> files;
        for (const std::string& line : Lines(listed.Out))
        {
            const std::string path = line.substr(line.rfind('\t') + 1);
            auto [exit, bytes] = Restore(tape, path);
            EXPECT_EQ(exit, 0) << path;
            files[path] = bytes;
        }
        return files;
    }
};

TEST_P(DamagedTapes, a_tape_cut_short_keeps_the_files_before_the_cut_and_its_scan_fails)
{
    const std::string whole = MakeLayoutTape("whole");
    const std::map<std::string, std::string> expected = ScanAndRestoreAll(whole);
    const std::vector<ArchivedFile> files =
        FilesOf(tartest::ReadFile(tartest::FixturePath(GetParam().Archive)));
    ASSERT_EQ(files.size(), expected.size());
    CTapeImage image;
    ASSERT_TRUE(image.Open(whole).IsSuccess());
    const std::uint64_t archiveStart = GetParam().Labelled ? 2 : 0;
    const std::string bytes = ReadFile(whole);

    // Cut inside a record's leading length, at its start, inside its data, and inside its trailing length.
    for (std::uint64_t block : {3, 9, 13})
        for (std::uint64_t into : {2, 0, 104, 518})
        {
            const std::uint64_t cut = image.GetEntryOffset(archiveStart + block) - 4 + into;
            SCOPED_TRACE("cut at byte " + std::to_string(cut));
            const std::string tape = (Folder / ("cut-" + std::to_string(cut) + ".tap")).string();
            std::ofstream(tape, std::ios::binary) << bytes.substr(0, cut);
            Home = (Folder / ("home-" + std::to_string(cut))).string();

            CRunResult scanned = Reelfs({"scan", tape});
            EXPECT_EQ(scanned.Exit, 1);
            const std::string ends = "0xC0000D10: the tape in " + tape + " ends early: its " +
                                     std::to_string(archiveStart + block) +
                                     " whole blocks and marks end at byte " +
                                     std::to_string(image.GetEntryOffset(archiveStart + block) - 4);
            EXPECT_NE(scanned.Err.find("reelfs: warning: " + ends), std::string::npos) << scanned.Err;
            // The scan ends with the drive's word that the tape ends early, or, where the Active Circle
            // scan meets the cut inside a file's data, with its own word that the file runs past it.
            const bool endsEarly = scanned.Err.find("\nreelfs: " + ends) != std::string::npos;
            const bool fileCut =
                scanned.Err.find("\nreelfs: 0xC00036B3: the data of ") != std::string::npos &&
                scanned.Err.ends_with("the tape is cut short\n");
            EXPECT_TRUE(endsEarly || (GetParam().Labelled && fileCut)) << scanned.Err;

            CRunResult listed = Reelfs({"ls", tape});
            EXPECT_EQ(listed.Exit, 0) << listed.Err;
            EXPECT_NE(listed.Err.find("reelfs: warning: " + ends), std::string::npos) << listed.Err;
            const std::vector<std::string> lines = Lines(listed.Out);
            for (const ArchivedFile& file : files)
            {
                const bool before = file.DataEnd <= block;
                const bool catalogued =
                    std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.ends_with("\t" + file.Path); });
                auto [exit, restored] = Restore(tape, file.Path);
                if (before)
                {
                    EXPECT_TRUE(catalogued) << file.Path;
                    EXPECT_EQ(exit, 0) << file.Path;
                    EXPECT_EQ(restored, expected.at(file.Path)) << file.Path;
                }
                else
                {
                    EXPECT_EQ(exit, 1) << file.Path;
                    EXPECT_EQ(restored, "") << file.Path;
                }
            }
        }
}

TEST_P(DamagedTapes, a_record_marked_bad_costs_only_the_files_it_holds_and_erase_gaps_cost_nothing)
{
    // Three archives, one tape file each, on records of 10240 bytes as tar writes them: in each, a small
    // member and one whose data fill the archive's second record.
    std::map<std::string, std::string> contents;
    std::vector<std::string> archives;
    for (int k = 1; k <= 3; ++k)
    {
        std::string archive;
        for (const auto& [name, size] :
             {std::pair<std::string, std::size_t>{"small.txt", 5}, {"big.bin", 25000}})
        {
            std::string data(size, '\0');
            for (std::size_t i = 0; i < size; ++i)
                data[i] = static_cast<char>(k * 37 + i * 11 + i / 509);
            char octal[12];
            std::snprintf(octal, sizeof octal, "%011o", static_cast<unsigned>(size));
            const std::string path = "a" + std::to_string(k) + "/" + name;
            archive += tartest::Entry(tartest::UstarBlock(path, octal), data);
            contents["0/" + path] = data;
        }
        archives.push_back((Folder / ("a" + std::to_string(k) + ".tar")).string());
        std::ofstream(archives.back(), std::ios::binary) << archive + tartest::ArchiveEnd();
    }
    const std::string whole = MakeArchivesTape("three", "10240", archives);
    // Entries: the label and its mark, then three records and a mark for each archive.
    const std::size_t first = GetParam().Labelled ? 2 : 0;
    const std::size_t secondBig = first + 4 + 1, thirdArchive = first + 8;
    CTapeImage image;
    ASSERT_TRUE(image.Open(whole).IsSuccess());
    ASSERT_EQ(image.GetEntryCount(), first + 12);

    const struct
    {
        const char* Name;
        std::size_t Marked;
        std::size_t GapsAfter;
        int ScanExit;
        int Archives;       // the archives whose files are catalogued
        const char* Unread; // the file whose restore fails
    } cases[] = {
        {"third_archive_first_record", thirdArchive, NoEntry, 1, 2, ""},
        {"inside_a_member_s_data", secondBig, NoEntry, 0, 3, "0/a2/big.bin"},
        {"erase_gaps_after_the_third_record", NoEntry, GetParam().Labelled ? first + 1 : first + 2, 0, 3, ""},
        {"first_record", 0, NoEntry, 1, 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const std::string tape = (Folder / (std::string(c.Name) + ".tap")).string();
        WriteDamagedImage(whole, tape, c.Marked, c.GapsAfter);
        Home = (Folder / ("home-" + std::string(c.Name))).string();
        const auto [warning, readError, unrecognised] = MarkedBadTexts(tape, c.Marked);

        CRunResult scanned = Reelfs({"scan", tape});
        EXPECT_EQ(scanned.Exit, c.ScanExit) << scanned.Err;
        if (c.Archives == 0)
        {
            // The record that tells the layout does not read: no file system recognises the tape, and the
            // host says why.
            EXPECT_EQ(scanned.Err, unrecognised);
            continue;
        }
        // The third archive is lost from its first header to the mark after it, where the data end.
        EXPECT_EQ(scanned.Err,
                  warning + (c.ScanExit ? UnwalkedLines(thirdArchive * 20, HeaderDue(readError)) : ""));
        CRunResult listed = Reelfs({"ls", tape});
        EXPECT_EQ(listed.Exit, 0) << listed.Err;
        EXPECT_EQ(listed.Err, warning);
        EXPECT_EQ(Lines(listed.Out).size(), 2u * c.Archives) << listed.Out;
        for (const auto& [path, data] : contents)
        {
            SCOPED_TRACE(path);
            if (path == c.Unread)
            {
                // The drive's error names the block, and nothing is written, not even under a temporary
                // name.
                CRunResult failed = Reelfs({"restore", tape, path, "-o", (Folder / "unread").string()});
                EXPECT_EQ(failed.Exit, 1);
                EXPECT_EQ(failed.Err, warning + "reelfs: " + readError + "\n");
                for (const auto& entry : fs::directory_iterator(Folder))
                    EXPECT_FALSE(entry.path().filename().string().starts_with("unread")) << entry.path();
                continue;
            }
            auto [exit, restored] = Restore(tape, path);
            if (path[3] - '0' <= c.Archives)
            {
                EXPECT_EQ(exit, 0);
                EXPECT_TRUE(restored == data);
            }
            else
                EXPECT_EQ(exit, 1);
        }
        if (*c.Unread == '\0')
            continue;
        // Of the member's bytes, those before the bad record restore; a range that touches it fails.
        const std::string out = (Folder / "range").string();
        const std::string& data = contents.at(c.Unread);
        CRunResult before =
            Reelfs({"restore", tape, c.Unread, "--offset", "0", "--length", "8704", "-o", out});
        EXPECT_EQ(before.Exit, 0) << before.Err;
        EXPECT_TRUE(ReadFile(out) == data.substr(0, 8704));
        fs::remove(out);
        CRunResult touching =
            Reelfs({"restore", tape, c.Unread, "--offset", "8703", "--length", "2", "-o", out});
        EXPECT_EQ(touching.Exit, 1);
        EXPECT_EQ(touching.Err, warning + "reelfs: " + readError + "\n");
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_P(DamagedTapes, a_tape_whose_data_end_in_two_marks_scans_whole)
{
    const std::string plain = MakeLayoutTape("plain");
    const std::string bytes = ReadFile(plain);
    Home = (Folder / "home-plain").string();
    ASSERT_EQ(Reelfs({"scan", plain}).Exit, 0);
    const std::string listing = Reelfs({"ls", plain}).Out;
    const std::string mark(4, '\0'), endOfMedium(4, '\xFF');
    const struct
    {
        const char* Name;
        std::string Tail;
    } cases[] = {
        {"second_mark", mark},
        {"second_mark_and_end_of_medium", mark + endOfMedium},
        {"a_run_of_marks", std::string(1 << 20, '\0')},
        {"second_mark_and_what_no_tool_reads", mark + "\x05\0\0\0abcde\0\x05\0\0\0" + std::string(3, 'x')},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const std::string tape = (Folder / (std::string(c.Name) + ".tap")).string();
        std::ofstream(tape, std::ios::binary) << bytes << c.Tail;
        Home = (Folder / ("home-" + std::string(c.Name))).string();
        CRunResult scanned = Reelfs({"scan", tape});
        EXPECT_EQ(scanned.Exit, 0) << scanned.Err;
        EXPECT_EQ(scanned.Err, "");
        CRunResult listed = Reelfs({"ls", tape});
        EXPECT_EQ(listed.Exit, 0) << listed.Err;
        EXPECT_EQ(listed.Out, listing);
    }
}

TEST_P(DamagedTapes, a_record_marked_bad_where_a_header_is_due_costs_the_rest_of_its_archive_alone)
{
    // Three archives, one tape file each, of GNU tar (long names in 'L' entries on the generic layout),
    // Python's tarfile and bsdtar (pax headers): on records of 20 blocks as the writers left them (the
    // last of bsdtar's is short, 2048 bytes), or of one block as tar -b 1 writes them, up to their end.
    const struct
    {
        const char* Name;
        std::uint32_t Record;
        std::size_t Archive;
        std::uint64_t Block; // the marked record's first block in the archive
        const char* OnlyLayout;
    } cases[] = {
        {"the_last_record_of_an_archive_before_its_mark", 10240, 1, 20, nullptr},
        {"a_short_last_record_before_the_tape_s_last_mark", 10240, 2, 40, nullptr},
        {"the_whole_first_record_of_the_first_archive", 10240, 0, 0, "ActiveCircle"},
        {"the_second_zero_block_alone", 512, 0, ~std::uint64_t{0}, nullptr},
        {"the_first_header_of_an_archive_right_after_a_mark", 512, 1, 0, nullptr},
        {"a_member_s_header_in_the_second_of_three_archives", 512, 1, 5, nullptr},
        {"a_pax_header_s_records", 512, 1, 8, nullptr},
        {"the_member_s_header_after_its_pax_records", 512, 1, 9, nullptr},
        {"a_long_name_s_block", 512, 0, 13, "GenericTar"},
        {"the_first_header_of_the_last_archive", 512, 2, 0, nullptr},
        {"the_first_archive_s_first_header_after_the_label", 512, 0, 0, "ActiveCircle"},
        {"a_member_s_data_alone", 512, 0, 9, nullptr},
    };
    std::map<std::uint32_t, ArchivesTape> wholeTapes;
    std::map<std::uint32_t, std::map<std::string, std::string>> wholeBytes; // by position
    std::map<std::uint32_t, std::vector<std::string>> wholeListings;
    std::map<std::uint32_t, std::vector<std::string>> archivesOf;
    for (std::uint32_t record : {10240u, 512u})
    {
        for (const char* fixture : GetParam().Archives)
        {
            std::string archive = tartest::ReadFile(tartest::FixturePath(fixture));
            std::uint64_t end = 0;
            ItemsOf(archive, end);
            if (record == 512)
                archive.resize((end + 2) * 512);
            archivesOf[record].push_back(archive);
        }
        const ArchivesTape whole =
            WriteArchivesTape("whole-" + std::to_string(record), record, archivesOf[record]);
        Home = (Folder / ("home-whole-" + std::to_string(record))).string();
        ASSERT_EQ(Reelfs({"scan", whole.Path}).Exit, 0);
        wholeListings[record] = Lines(Reelfs({"ls", "-l", whole.Path}).Out);
        for (const std::string& line : wholeListings[record])
        {
            const std::vector<std::string> fields = Fields(line);
            auto [exit, bytes] = Restore(whole.Path, fields.back(), fields[2]);
            ASSERT_EQ(exit, 0) << line;
            wholeBytes[record][fields[2]] = bytes;
        }
        wholeTapes[record] = whole;
    }

    for (const auto& c : cases)
    {
        if (c.OnlyLayout && std::string(c.OnlyLayout) != GetParam().Name)
            continue;
        SCOPED_TRACE(c.Name);
        const ArchivesTape& whole = wholeTapes[c.Record];
        const std::string& archive = archivesOf[c.Record][c.Archive];
        const std::uint64_t perRecord = c.Record / 512;
        const std::uint64_t records = (archive.size() + c.Record - 1) / c.Record;
        const std::uint64_t first = c.Block == ~std::uint64_t{0} ? records - 1 : c.Block / perRecord;
        const std::uint64_t badStart = first * perRecord, badEnd = badStart + perRecord;
        const std::string tape = (Folder / (std::string(c.Name) + ".tap")).string();
        WriteDamagedImage(whole.Path, tape, whole.FirstEntries[c.Archive] + first, NoEntry);
        const auto [warning, readError, unrecognised] =
            MarkedBadTexts(tape, whole.FirstEntries[c.Archive] + first);

        // Where the scan is due to stop walking the archive: the first member whose headers lie on the
        // record, else its end when the zero blocks do; none when the record holds data alone.
        std::uint64_t end = 0;
        const std::vector<ArchiveItem> items = ItemsOf(archive, end);
        std::optional<std::uint64_t> from;
        for (const ArchiveItem& item : items)
            if (!from && Overlap(item.Start, item.DataStart, badStart, badEnd))
                from = item.Start;
        if (!from && Overlap(end, end + 2, badStart, badEnd))
            from = end;
        // The archive's positions on tape, to the one after its mark.
        const std::uint64_t archiveStart = whole.Starts[c.Archive];
        const std::uint64_t next =
            c.Archive + 1 < whole.Starts.size() ? whole.Starts[c.Archive + 1] : whole.End;

        Home = (Folder / ("home-" + std::string(c.Name))).string();
        CRunResult scanned = Reelfs({"scan", tape});
        EXPECT_EQ(scanned.Exit, from ? 1 : 0) << scanned.Err;
        EXPECT_EQ(scanned.Err,
                  warning + (from ? UnwalkedLines(archiveStart + *from, HeaderDue(readError)) : ""));

        // Every member is listed as on the whole tape but those of the archive from there on, and restores
        // as from the whole tape unless its data lie on the record.
        std::vector<std::string> expected;
        for (const std::string& line : wholeListings[c.Record])
        {
            const std::vector<std::string> fields = Fields(line);
            const std::string& position = fields[2];
            const std::string& path = fields.back();
            const std::uint64_t start = std::stoull(position);
            const bool inArchive = start >= archiveStart && start < next;
            const auto item = std::find_if(items.begin(), items.end(),
                                           [&](const ArchiveItem& member)
                                           { return inArchive && archiveStart + member.Start == start; });
            const bool lost = inArchive && from && start - archiveStart >= *from;
            const bool onRecord =
                item != items.end() && Overlap(item->DataStart, item->DataEnd, badStart, badEnd);
            SCOPED_TRACE(line);
            auto [exit, restored] = Restore(tape, path, position);
            if (!lost)
                expected.push_back(line);
            if (lost || onRecord)
            {
                EXPECT_EQ(exit, 1);
                EXPECT_EQ(restored, "");
            }
            else
            {
                EXPECT_EQ(exit, 0);
                EXPECT_TRUE(restored == wholeBytes[c.Record][position]);
            }
        }
        EXPECT_EQ(Versions(Lines(Reelfs({"ls", "-l", tape}).Out)), Versions(expected));
    }
}

TEST_P(DamagedTapes, a_marked_record_in_headers_that_run_past_their_tape_file_costs_that_archive_alone)
{
    // The first archive is cut after a pax header that promises four blocks of records: its tape file holds
    // one of them, marked bad, before its mark. The records run past the mark, whatever that one holds: the
    // archive is cut there, and the scan goes on at that mark, not after the blocks the header promised,
    // which lie in the next archive.
    const std::string cut = tartest::Entry(
        tartest::UstarBlock("PaxHeader/member", "00000004000", "14036030710", 'x'), std::string(512, 'p'));
    const std::string next = tartest::ReadFile(tartest::FixturePath("gnutar/ustar.tar"));
    const ArchivesTape whole = WriteArchivesTape("cut", 512, {cut, next});
    const std::string tape = (Folder / "cut-marked.tap").string();
    WriteDamagedImage(whole.Path, tape, whole.FirstEntries[0] + 1, NoEntry);
    const auto [warning, readError, unrecognised] = MarkedBadTexts(tape, whole.FirstEntries[0] + 1);
    CRunResult scanned = Reelfs({"scan", tape});
    EXPECT_EQ(scanned.Exit, 1);
    EXPECT_EQ(scanned.Err,
              warning + UnwalkedLines(whole.Starts[0],
                                      "where its headers run past the file mark that ends its tape "
                                      "file at " +
                                          std::to_string(whole.Starts[0] + 2) +
                                          ", data following it (the archive is cut there)"));
    const std::vector<tartest::Listed> listed =
        tartest::ReadListing(tartest::FixturePath("gnutar/ustar.list"));
    EXPECT_EQ(Lines(Reelfs({"ls", tape}).Out).size(),
              std::count_if(listed.begin(), listed.end(),
                            [](const auto& member) { return !member.Name.ends_with('/'); }));
}

TEST_P(DamagedTapes, an_archive_cut_in_a_member_or_without_its_zero_blocks_at_its_mark_costs_itself_alone)
{
    // The second of three archives, one tape file each, ends early at its mark: inside a member's data (a
    // writer that stopped there), or right after its last member's data, without the zero blocks that end
    // it (as some writers leave an archive), or even without the padding of the data's last block. On
    // records of one block, or of 20 whose last one is short. GNU tar and bsdtar call the first archive
    // truncated and read its members before the cut whole; the second they read whole. The scan must not
    // take data that run past the mark for a member that goes on on a next volume, nor lose the archives
    // after it. Data that end inside a block were cut, as no writer ends an archive there, wherever the
    // archive stands: the tape's last too, where a member cut short of its last block's end would
    // otherwise pass for one running on onto a next volume.
    constexpr std::size_t Last = ~std::size_t{0};
    constexpr std::uint64_t Whole = ~std::uint64_t{0}, Padding = Whole - 1;
    const struct
    {
        const char* Name;
        std::uint32_t Record;
        std::size_t Member; // of the second archive, or its last
        std::uint64_t Into; // bytes of its data before the mark; its whole data, or without their padding
        bool LastOnTape = false;       // the third archive left out
        std::uint64_t IntoHeaders = 0; // or bytes of its headers before the mark, Into aside
    } cases[] = {
        {"cut_before_the_first_member_s_data", 512, 0, 0},
        {"cut_before_a_later_member_s_data_in_a_short_last_record", 10240, 2, 0},
        {"cut_inside_a_member_s_last_block", 10240, 0, 3},
        {"without_its_zero_blocks", 512, Last, Whole},
        {"without_its_zero_blocks_in_a_short_last_record", 10240, Last, Whole},
        {"without_its_zero_blocks_or_the_padding_of_its_last_block", 10240, Last, Padding},
        {"cut_inside_a_member_s_last_block_at_the_tape_s_end", 10240, 0, 3, true},
        {"without_the_padding_of_its_last_block_at_the_tape_s_end", 512, Last, Padding, true},
        // The fifth member's pax records, after its pax header.
        {"cut_inside_a_member_s_pax_records", 512, 4, 0, false, 612},
        {"cut_inside_the_header_after_a_member_s_pax_records", 512, 4, 0, false, 1324},
        {"cut_inside_a_member_s_pax_records_at_the_tape_s_end", 10240, 4, 0, true, 612},
    };
    std::vector<std::string> archives;
    for (const char* fixture : GetParam().Archives)
        archives.push_back(tartest::ReadFile(tartest::FixturePath(fixture)));
    std::map<std::string, std::string> wholeBytes; // by position
    const ArchivesTape whole = WriteArchivesTape("whole", 512, archives);
    Home = (Folder / "home-whole").string();
    ASSERT_EQ(Reelfs({"scan", whole.Path}).Exit, 0);
    const std::vector<std::string> wholeListing = Lines(Reelfs({"ls", "-l", whole.Path}).Out);
    for (const std::string& line : wholeListing)
    {
        const std::vector<std::string> fields = Fields(line);
        auto [exit, bytes] = Restore(whole.Path, fields.back(), fields[2]);
        ASSERT_EQ(exit, 0) << line;
        wholeBytes[fields[2]] = bytes;
    }
    std::uint64_t end = 0;
    const std::vector<ArchiveItem> items = ItemsOf(archives[1], end);
    ASSERT_GE(items.size(), 2u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const ArchiveItem& item = c.Member == Last ? items.back() : items[c.Member];
        const std::uint64_t size =
            std::stoull(archives[1].substr((item.DataStart - 1) * 512 + 124, 12), nullptr, 8);
        const std::uint64_t into = c.Into == Whole     ? (item.DataEnd - item.DataStart) * 512
                                   : c.Into == Padding ? size
                                                       : c.Into;
        const bool cut = c.IntoHeaders != 0 || into < size;
        const std::uint64_t bytes =
            c.IntoHeaders != 0 ? item.Start * 512 + c.IntoHeaders : item.DataStart * 512 + into;
        const std::uint64_t blocks = (bytes + 511) / 512;
        std::vector<std::string> written = {archives[0], archives[1].substr(0, bytes), archives[2]};
        if (c.LastOnTape)
            written.pop_back();
        const ArchivesTape tape = WriteArchivesTape(c.Name, c.Record, written);
        // Positions on these records: each archive's moves with where it starts.
        const auto onTape = [&](std::uint64_t start)
        {
            const std::size_t k = start >= whole.Starts[2] ? 2 : start >= whole.Starts[1] ? 1 : 0;
            return start - whole.Starts[k] + tape.Starts[k];
        };
        const std::uint64_t lostFrom = cut ? whole.Starts[1] + item.Start : whole.End;

        Home = (Folder / ("home-" + std::string(c.Name))).string();
        CRunResult scanned = Reelfs({"scan", tape.Path});
        std::vector<std::string> expected;
        std::string cutPath;
        for (const std::string& line : wholeListing)
        {
            std::vector<std::string> fields = Fields(line);
            const std::uint64_t start = std::stoull(fields[2]);
            if (c.LastOnTape && start >= whole.Starts[2])
                continue;
            const bool lost = start >= lostFrom && start < whole.Starts[2];
            if (start == lostFrom)
                cutPath = fields.back();
            fields[2] = std::to_string(onTape(start));
            SCOPED_TRACE(line);
            auto [exit, restored] = Restore(tape.Path, fields.back(), fields[2]);
            if (lost)
            {
                EXPECT_EQ(exit, 1);
                EXPECT_EQ(restored, "");
                continue;
            }
            EXPECT_EQ(exit, 0);
            EXPECT_TRUE(restored == wholeBytes[std::to_string(start)]);
            expected.push_back(fields[0] + '\t' + fields[1] + '\t' + fields[2] + '\t' + fields.back());
        }
        const bool insideBlock = bytes % 512 != 0;
        EXPECT_EQ(scanned.Exit, cut || insideBlock ? 1 : 0) << scanned.Err;
        const std::string markEnd = std::to_string(tape.Starts[1] + blocks);
        const std::string lastBlock = std::to_string(tape.Starts[1] + blocks - 1);
        std::string lines;
        if (cut)
            lines = UnwalkedLines(
                onTape(lostFrom),
                "where " +
                    (c.IntoHeaders != 0 ? "its headers" : "the data of \"" + cutPath.substr(2) + "\"") +
                    " run past " +
                    (c.LastOnTape
                         ? "the end of the tape's data, inside block " + lastBlock
                         : "the file mark that ends its tape file at " + markEnd + ", data following it") +
                    " (the archive is cut there)");
        else if (insideBlock)
            lines = UnwalkedLines(tape.Starts[1] + blocks, "where its tape file's data end inside block " +
                                                               lastBlock + " (the archive is cut there)");
        EXPECT_EQ(scanned.Err, lines);
        EXPECT_EQ(Versions(Lines(Reelfs({"ls", "-l", tape.Path}).Out)), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DamagedTapes,
                         ::testing::Values(Layout{"GenericTar",
                                                  false,
                                                  "gnutar/gnu.tar",
                                                  {"gnutar/gnu.tar", "python/pax.tar", "bsdtar/pax.tar"}},
                                           Layout{"ActiveCircle",
                                                  true,
                                                  "gnutar/ustar.tar",
                                                  {"gnutar/ustar.tar", "python/pax.tar", "bsdtar/pax.tar"}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The volumes of a GNU tar multi-volume set on tapes of 512-byte records, as tar -b 1 writes them, each
// scanned and naming the next; the record `marked` of the second marked bad.
class DamagedVolumes : public HostTest
{
protected:
    std::vector<std::string> MakeSet(const std::string& set, int volumes, std::size_t marked)
    {
        std::vector<std::string> tapes;
        for (int i = 1; i <= volumes; ++i)
        {
            const std::string tar = tartest::FixturePath("gnutar/" + set + "-" + std::to_string(i) + ".tar");
            const std::string whole = (Folder / (set + std::to_string(i) + "-whole.tap")).string();
            tapes.push_back((Folder / (set + std::to_string(i) + ".tap")).string());
            WriteTapeFiles(whole, 512, {tartest::ReadFile(tar)}, false);
            WriteDamagedImage(whole, tapes.back(), i == 2 ? marked : NoEntry, NoEntry);
            Reelfs({"scan", tapes.back()});
        }
        NameNextVolumes(tapes);
        return tapes;
    }

    // The bytes of a member's data on a volume of 512-byte blocks: `count` of them from block `block`.
    static std::string DataOf(const std::string& set, int volume, std::uint64_t block, std::size_t count)
    {
        return tartest::ReadFile(
                   tartest::FixturePath("gnutar/" + set + "-" + std::to_string(volume) + ".tar"))
            .substr(block * 512, count);
    }
};

TEST_F(DamagedVolumes, a_marked_header_on_a_continuation_volume_costs_the_rest_of_its_archive_there_alone)
{
    // The second volume: the continuation of tail.bin (its 'M' entry, 4 blocks of data), after.txt at 5,
    // the zero blocks; the header of after.txt does not read.
    const std::vector<std::string> tapes = MakeSet("multi-tail", 2, 5);
    const auto [warning, readError, unrecognised] = MarkedBadTexts(tapes[1], 5);
    Home = (Folder / "home-rescan").string();
    CRunResult scanned = Reelfs({"scan", tapes[1]});
    EXPECT_EQ(scanned.Exit, 1);
    // The scan goes on at the volume's closing mark, where its data end.
    EXPECT_EQ(scanned.Err, warning + UnwalkedLines(5, HeaderDue(readError)));
    EXPECT_EQ(Reelfs({"ls", tapes[1]}).Out, "");
    Home = (Folder / "home").string();
    const std::string tail = DataOf("multi-tail", 1, 1, 59 * 512) + DataOf("multi-tail", 2, 1, 4 * 512);
    CRunResult restored = Program({"restore", tapes[0], "0/tail.bin", "--with", tapes[1]});
    EXPECT_EQ(restored.Exit, 0) << restored.Err;
    EXPECT_TRUE(restored.Out == tail);
    EXPECT_EQ(Reelfs({"restore", tapes[1], "0/after.txt"}).Exit, 1);
}

TEST_F(DamagedVolumes,
       a_restore_to_standard_output_writes_nothing_of_a_file_a_marked_record_cuts_on_any_volume)
{
    // big.bin runs from block 3 of the first volume through the second (after its 'M' entry) onto the
    // third; the second's block 20 is marked, bytes 28672 to 29183 of the file.
    const std::vector<std::string> tapes = MakeSet("multi", 3, 20);
    const auto [warning, readError, unrecognised] = MarkedBadTexts(tapes[1], 20);
    const std::string big =
        DataOf("multi", 1, 3, 37 * 512) + DataOf("multi", 2, 1, 39 * 512) + DataOf("multi", 3, 1, 11088);
    ASSERT_EQ(big.size(), 50000u);
    const struct
    {
        const char* Name;
        std::vector<std::string> Range;
        bool Whole; // restored whole, else nothing written
    } cases[] = {
        {"the_whole_file", {}, false},
        {"a_range_from_the_first_volume_over_the_record", {"--offset", "9000", "--length", "20000"}, false},
        {"the_record_s_last_byte", {"--offset", "29183", "--length", "1"}, false},
        {"a_range_on_the_first_volume", {"--offset", "0", "--length", "2000"}, true},
        {"a_range_from_the_byte_after_the_record_onto_the_third",
         {"--offset", "29184", "--length", "20816"},
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = {"restore", tapes[0], "0/big.bin", "--with",
                                         tapes[1],  "--with", tapes[2]};
        args.insert(args.end(), c.Range.begin(), c.Range.end());
        CRunResult toOutput = Program(args);
        const std::size_t offset = c.Range.empty() ? 0 : std::stoull(c.Range[1]);
        const std::size_t length = c.Range.empty() ? big.size() : std::stoull(c.Range[3]);
        EXPECT_EQ(toOutput.Exit, c.Whole ? 0 : 1) << toOutput.Err;
        EXPECT_TRUE(toOutput.Out == (c.Whole ? big.substr(offset, length) : "")) << toOutput.Out.size();
        if (!c.Whole)
        {
            EXPECT_EQ(toOutput.Err, warning + "reelfs: " + readError + "\n");
        }
        // Into a file: the same bytes, or no file. With -v both tell the file system's events once, before
        // the failure.
        std::vector<std::string> verbose = args;
        verbose.insert(verbose.begin(), "-v");
        const CRunResult toOutputVerbose = Program(verbose);
        const std::string out = (Folder / "out").string();
        for (std::vector<std::string>* run : {&args, &verbose})
            run->insert(run->end(), {"-o", out});
        CRunResult toFile = Reelfs(args);
        EXPECT_EQ(toFile.Exit, toOutput.Exit);
        EXPECT_EQ(fs::exists(out), c.Whole);
        fs::remove(out);
        const CRunResult toFileVerbose = Reelfs(verbose);
        const std::vector<std::string> said = Lines(toFileVerbose.Err);
        EXPECT_EQ(std::count_if(said.begin(), said.end(),
                                [](const std::string& line)
                                { return line.starts_with("event 0x8026") && line.ends_with(": big.bin"); }),
                  1)
            << toFileVerbose.Err;
        EXPECT_EQ(toOutputVerbose.Err, toFileVerbose.Err);
        fs::remove(out);
    }
}

// Runs the reelfs program in a child process, its address space limited to `addressLimit` bytes unless
// that is 0; its wait status, its standard error.
std::pair<int, std::string> RunProgram(const std::string& home, const std::vector<std::string>& args,
                                       const fs::path& errPath, std::uint64_t addressLimit)
{
    const CExecWords argv(ProgramWords(home, args));
    const int status = RunInChild(
        [&]
        {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = ::open("/dev/null", O_WRONLY);
            if (err < 0 || null < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 1) < 0)
                return 127;
            ::execv(argv.Get()[0], argv.Get());
            return 127;
        },
        addressLimit);
    return {status, ReadFile(errPath)};
}

TEST_F(HostTest, an_image_that_shrinks_while_it_is_mounted_ends_reelfs_with_a_clear_exit)
{
    const std::string image = (Folder / "shrinking.tap").string();
    CShrinkingImage shrinking(image);
    for (int run = 0; run < 20; ++run)
    {
        auto [status, err] = RunProgram(Home, {"scan", image}, Folder / "err", 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1)
            << "run " << run << " ended " << (WIFEXITED(status) ? "with " : "by signal ")
            << (WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status)) << ": " << err;
    }
}

TEST_F(HostTest, images_made_to_cost_memory_end_with_a_clear_exit_under_a_memory_limit)
{
    if (!AddressSpaceLimitsHold)
        GTEST_SKIP() << "the address space cannot be limited in this build";
    // Sparse images, made here and removed with the test folder: a gibibyte of zeros (a tape of marks),
    // the same after a tape's data, and one record of nearly 2 GiB in a few kilobytes of disk.
    const std::string tar = MakeTape("tar", ReadFile(tartest::FixturePath("gnutar/gnu.tar")));
    const fs::path zeros = Folder / "zeros.tap", tail = Folder / "tail.tap", huge = Folder / "huge.tap";
    std::ofstream(zeros, std::ios::binary).close();
    fs::resize_file(zeros, 1ull << 30);
    fs::copy_file(tar, tail);
    fs::resize_file(tail, fs::file_size(tail) + (1ull << 30));
    {
        constexpr std::uint32_t length = 0x7FFFFE00;
        const char word[4] = {0, static_cast<char>(0xFE), static_cast<char>(0xFF), 0x7F};
        std::ofstream out(huge, std::ios::binary);
        out.write(word, 4);
        out << tartest::ReadFile(tartest::FixturePath("gnutar/ustar.tar")).substr(0, 4096);
        out.seekp(4 + std::streamoff{length});
        out.write(word, 4);
        out.write("\0\0\0\0", 4);
    }
    const struct
    {
        fs::path Image;
        int Exit;
        const char* Message;
    } cases[] = {
        {zeros, 1, "0xC0000D08: the tape in "},
        {tail, 0, ""},
        {huge, 1, "holds blocks of 2147483136 bytes, longer than the 16777216 a drive reads"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Image.string());
        const std::string home = (Folder / ("home-" + c.Image.stem().string())).string();
        auto [status, err] = RunProgram(home, {"scan", c.Image.string()}, Folder / "err", 1ull << 30);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << err;
        EXPECT_EQ(WEXITSTATUS(status), c.Exit) << err;
        EXPECT_NE(err.find(c.Message), std::string::npos) << err;
        // The index kept for the image is as small as the tape's data.
        std::uintmax_t stored = 0;
        for (const auto& entry : fs::directory_iterator(home))
            stored += entry.file_size();
        EXPECT_LT(stored, 4u << 20);
    }
    Home = (Folder / "home-tail").string();
    EXPECT_EQ(Lines(Reelfs({"ls", tail.string()}).Out).size(), 9u);
}
} // namespace
