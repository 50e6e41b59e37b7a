// Tedial tapes through the reelfs command line: a label and MXF files that ffmpeg wrote, each between
// marks, are scanned, listed under the names and dates their header metadata gives and restored byte for
// byte, whichever way the image ends.
#include "HeaderEdits.h"
#include "HostTestSupport.h"
#include "TapeRecords.h"

#include "frame/CCatalogueItem.h"
#include "frame/CFileListPointer.h"
#include "pagelist/CFileListInternal.h"
#include "win/FileTime.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace
{
// The fixture root comes from the REELFS_FIXTURES environment variable, which must be set before
// any of these tests run; the name is joined under it as a relative path.
std::filesystem::path Fixture(const char* name)
{
    return std::filesystem::path(std::getenv("REELFS_FIXTURES")) / name;
}

// Each test starts from a tape image that SetUp builds with mktape: the label, then the three
// fixtures in the order of Files, in 4096-byte blocks. The home's settings ask for exact file
// sizes. Tests that need another tape or other settings build their own from the same label file,
// or write a new reelfs.ini.
class TedialTapeCommands : public HostTest
{
protected:
    void SetUp() override
    {
        // Runs before anything here touches Home or Folder.
        HostTest::SetUp();
        // The files' dates are local times: five hours behind UTC here.
        ::setenv("TZ", "EST5", 1);
        ::tzset();
        // Exact sizes, so that a restore ends where the file does and not at its last tape block.
        std::filesystem::create_directories(Home);
        // Tests that change settings overwrite this file, or copy it into a home of their own.
        std::ofstream(std::filesystem::path(Home) / "reelfs.ini") << "[MXFREELFS]\nScan File Sizes=1\n";
        const std::string label = (Folder / "label").string();
        // The fourth line is the one that sets one tape apart from another (see
        // the_fourth_label_line test). The last line is the label's date, read as local time under
        // the EST5 zone set above.
        std::ofstream(label) << "554362111000\nA\nB\nEnd to end\nD\n25/12/2020 10:30\n";
        Tape = (Folder / "tedial.tap").string();
        // On the tape the label comes first, then tedial.mxf, op1a.mxf and opatom.mxf, each after
        // a mark. In 4096-byte blocks that is label 0, mark 1, tedial 2-4, mark 5, op1a 6-14, mark
        // 15, opatom 16-22, then a mark.
        std::vector<std::string> args{"mktape", "-b", "4096", "-o", Tape, label};
        for (const char* name : Files)
            args.push_back((Fixture(name)).string());
        // An assertion failing in SetUp ends the test before its body runs.
        ASSERT_EQ(Reelfs(args).Exit, 0);
    }

    // Undoes the time zone that SetUp, or a test such as the one for other time zones, left in
    // this process, so the next test starts from the host's own zone.
    void TearDown() override
    {
        ::unsetenv("TZ");
        ::tzset();
        HostTest::TearDown();
    }

    // Binary append to the image as it stands, so successive calls add up rather than replace one
    // another.
    void Append(const std::string& bytes) { std::ofstream(Tape, std::ios::binary | std::ios::app) << bytes; }

    // The bytes of the path restored from the tape (with the options, such as a range) into a fresh file
    // of the test folder; the restore must succeed.
    std::string Restored(const std::string& tape, const std::string& path,
                         const std::vector<std::string>& options = {})
    {
        const std::string out = (Folder / "restored").string();
        // Removed first, so that a restore that writes nothing cannot pass by leaving an earlier
        // test's output in place.
        std::filesystem::remove(out);
        std::vector<std::string> args{"restore", tape, path, "-o", out};
        args.insert(args.end(), options.begin(), options.end());
        const CRunResult restore = Reelfs(args);
        // EXPECT rather than ASSERT, so a failed restore still returns whatever was read and the
        // caller's comparison reports it too.
        EXPECT_EQ(restore.Exit, 0) << restore.Err;
        return ReadFile(out);
    }

    // Index order matters: Files[0] is tedial.mxf and Files[2] opatom.mxf wherever a test rebuilds
    // the tape with one file changed.
    static constexpr const char* Files[] = {"ffmpeg/tedial.mxf", "ffmpeg-mxf/op1a.mxf",
                                            "ffmpeg-mxf/opatom.mxf"};
    // Path of the image built in SetUp; it is shared by every step of a test, and Append grows it.
    std::string Tape;
};

TEST_F(TedialTapeCommands, scan_lists_each_file_by_its_metadata_and_restore_gives_it_back)
{
    // A mark is four zero bytes and the end-of-medium word four 0xff bytes, appended raw to the
    // image.
    const std::string mark(4, '\0');
    const std::string endOfMedium(4, '\xff');
    // As mktape wrote it, then closed by a second mark, then with the end-of-medium word after that.
    for (const std::string& more : {std::string(), mark, endOfMedium})
    {
        // The trace shows the appended length, so the runs read 0, 4 and 4; the third differs from
        // the second only by what the earlier append left behind.
        SCOPED_TRACE(more.size());
        // Cumulative: the tape is not rebuilt between runs, so the third run sees both the second
        // mark and the end-of-medium word after it.
        Append(more);
        const CRunResult scan = Reelfs({"scan", Tape});
        ASSERT_EQ(scan.Exit, 0) << scan.Err;
        EXPECT_NE(scan.Out.find("file system  Tedial"), std::string::npos) << scan.Out;
        EXPECT_NE(scan.Out.find("files        3"), std::string::npos) << scan.Out;

        const CRunResult ls = Reelfs({"ls", Tape});
        ASSERT_EQ(ls.Exit, 0) << ls.Err;
        // Listed by path, not in tape order: tedial.mxf, the first on tape, comes last. Sizes are
        // exact byte counts because SetUp sets Scan File Sizes=1, and dates are shown in UTC with
        // a Z.
        EXPECT_EQ(ls.Out, "35385\t2024-03-05T15:20:30Z\t0/{adab4424-2f25-4dc7-9201-000d00000000}.mxf\n"
                          "26169\t2024-03-05T15:20:30Z\t0/{adab4424-2f25-4dc7-9204-000d00000000}.mxf\n"
                          "10809\t2021-04-15T15:30:05Z\t0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf\n");

        const std::pair<const char*, const char*> restores[] = {
            {"0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf", "ffmpeg/tedial.mxf"},
            {"0/{adab4424-2f25-4dc7-9201-000d00000000}.mxf", "ffmpeg-mxf/op1a.mxf"},
            {"0/{adab4424-2f25-4dc7-9204-000d00000000}.mxf", "ffmpeg-mxf/opatom.mxf"}};
        for (const auto& [path, fixture] : restores)
        {
            SCOPED_TRACE(path);
            // EXPECT_TRUE on the comparison keeps a failure from printing two whole binary files.
            EXPECT_TRUE(Restored(Tape, path) == ReadFile(Fixture(fixture)));
        }
    }
}

TEST_F(TedialTapeCommands, a_tape_cut_inside_a_file_keeps_the_files_before_it_and_fails_the_scan)
{
    // The image ends inside the blocks of its last file.
    const std::string whole = ReadFile(Tape);
    const std::string cut = (Folder / "cut.tap").string();
    // Dropping the last 10000 bytes leaves opatom.mxf (26169 bytes, the last file) incomplete,
    // while the two files before it stay whole.
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() - 10000);
    const CRunResult scan = Reelfs({"scan", cut});
    // The scan fails, yet what it catalogued before the end survives, as the listing below shows.
    EXPECT_EQ(scan.Exit, 1) << scan.Out;
    EXPECT_NE(scan.Err.find("0xC0000D10: the tape in " + cut + " ends early"), std::string::npos) << scan.Err;
    const CRunResult ls = Reelfs({"ls", cut});
    ASSERT_EQ(ls.Exit, 0) << ls.Err;
    // opatom.mxf is missing from the listing; the two earlier files keep their exact sizes and
    // dates.
    EXPECT_EQ(ls.Out, "35385\t2024-03-05T15:20:30Z\t0/{adab4424-2f25-4dc7-9201-000d00000000}.mxf\n"
                      "10809\t2021-04-15T15:30:05Z\t0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf\n");
}

TEST_F(TedialTapeCommands, a_record_marked_bad_costs_only_the_file_it_lies_in_and_erase_gaps_cost_nothing)
{
    // Blocks: the label 0, its mark 1, tedial.mxf 2-4, mark, op1a.mxf 6-14 (its header metadata run on
    // into block 7, its essence from there), mark, opatom.mxf 16-22, mark.
    const std::string tedial = "0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf";
    const std::string op1a = "0/{adab4424-2f25-4dc7-9201-000d00000000}.mxf";
    const std::string opatom = "0/{adab4424-2f25-4dc7-9204-000d00000000}.mxf";
    // Default name of a file that could not be named: the digits are its start block, here block
    // 6, where op1a.mxf begins.
    const std::string damaged = "0/00000006.dat";
    const std::map<std::string, std::string> fixtures = {
        {tedial, "ffmpeg/tedial.mxf"}, {op1a, "ffmpeg-mxf/op1a.mxf"}, {opatom, "ffmpeg-mxf/opatom.mxf"}};
    // op1a.mxf's bytes, which each case may edit before the tape is rebuilt.
    const std::string sound = ReadFile(Fixture("ffmpeg-mxf/op1a.mxf"));
    using Edit = std::function<tdtest::Bytes(const tdtest::Bytes&)>;
    // Returns an Edit that only rewrites the header byte count to the given value.
    const auto counted = [](std::uint64_t count)
    { return [count](const tdtest::Bytes& file) { return tdtest::WithHeaderByteCount(file, count); }; };
    // op1a.mxf's header metadata end inside block 7. Bytes put there make what follows them begin with
    // block 8: a fill that the count takes in, or, after the count, a fill or zeros.
    const auto toBlock8 = [](const tdtest::Bytes& file)
    { return 2 * 4096 - (tdtest::MetadataStart(file) + tdtest::HeaderByteCount(file)); };
    const Edit countedFill = [&](const tdtest::Bytes& file)
    {
        // Inserts the fill at the counted end of the metadata, removing nothing. The value is 20
        // bytes short of toBlock8, the room that Klv takes around it, as the zeros edit, which has
        // no such wrapper, shows.
        return tdtest::Spliced(file, tdtest::MetadataStart(file) + tdtest::HeaderByteCount(file), 0,
                               tdtest::Klv(tdtest::FillKey, tdtest::Bytes(toBlock8(file) - 20)));
    };
    const Edit fillAfter = [&](const tdtest::Bytes& file) {
        // The same fill, put after the counted metadata rather than at their end.
        return tdtest::WithAfterMetadata(file,
                                         tdtest::Klv(tdtest::FillKey, tdtest::Bytes(toBlock8(file) - 20)));
    };
    const Edit zerosAfter = [&](const tdtest::Bytes& file)
    { return tdtest::WithAfterMetadata(file, tdtest::Bytes(toBlock8(file))); };
    // Where no count bounds them (0, or read on past a short one), the record where the next item is due
    // cannot be told from more of them.
    const Edit uncountedFill = [&](const tdtest::Bytes& file)
    { return tdtest::WithHeaderByteCount(countedFill(file), 0); };
    const Edit shortCountedFill = [&](const tdtest::Bytes& file)
    {
        const tdtest::Bytes filled = countedFill(file);
        // The count ends where the first ContentStorage item starts, so the metadata read on past
        // it.
        return tdtest::WithHeaderByteCount(filled, tdtest::FirstItem(filled, tdtest::ContentStorageKey) -
                                                       tdtest::MetadataStart(filled));
    };
    // With a count of 0, a fill after the partition pack's own that puts the primer pack at block 7.
    const Edit uncountedPrimerAt7 = [&](const tdtest::Bytes& file)
    {
        const std::size_t start = tdtest::MetadataStart(file);
        // The fill goes right after the metadata start, so what follows it begins at file offset
        // 4096, the start of block 7.
        return tdtest::WithHeaderByteCount(
            tdtest::Spliced(file, start, 0, tdtest::Klv(tdtest::FillKey, tdtest::Bytes(4096 - start - 20))),
            0);
    };
    // A Preface date of month 13, which names no file, after a fill that the record after it ends.
    const Edit badDateFillAfter = [&](const tdtest::Bytes& file)
    {
        tdtest::Bytes edited = fillAfter(file);
        // at() throws if the 0x3b02 item's value is too short, rather than writing past the bytes.
        // The error text expected for this case shows the month as 13.
        edited.at(tdtest::LocalItemValue(edited, tdtest::PrefaceKey, 0x3b02) + 2) = 13;
        return edited;
    };
    const struct
    {
        const char* Name;
        // Absolute block number of the record marked bad; NoEntry marks none.
        std::size_t Marked;
        // The record after which erase gaps are written; NoEntry writes none.
        std::size_t GapsAfter;
        std::string Unread; // the file whose restore fails
        Edit Op1a;          // op1a.mxf as edited; null: as ffmpeg wrote it
        std::string Why{};  // why the damaged file is not named; empty: the drive's error
    } cases[] = {
        {"second_file_first_block", 6, NoEntry, damaged, nullptr},
        {"second_file_header_metadata", 7, NoEntry, damaged, nullptr},
        {"second_file_essence", 10, NoEntry, op1a, nullptr},
        // Counts that do not bound the metadata: the walk still reads no block past them.
        {"second_file_essence_with_no_header_byte_count", 10, NoEntry, op1a, counted(0)},
        {"second_file_essence_within_its_header_byte_count", 10, NoEntry, op1a, counted(sound.size() - 600)},
        // Whole header metadata that the record right after them ends: it is no end of the file, nor are
        // the fill or zeros before it.
        {"second_file_record_after_its_header_metadata", 8, NoEntry, op1a, countedFill},
        {"second_file_record_after_a_fill_after_its_header_metadata", 8, NoEntry, op1a, fillAfter},
        {"second_file_record_after_zeros_after_its_header_metadata", 8, NoEntry, op1a, zerosAfter},
        {"second_file_record_after_its_uncounted_header_metadata", 8, NoEntry, damaged, uncountedFill},
        {"second_file_record_after_header_metadata_read_on_past_a_short_count", 8, NoEntry, damaged,
         shortCountedFill},
        {"second_file_record_where_its_uncounted_primer_pack_is_looked_for", 7, NoEntry, damaged,
         uncountedPrimerAt7},
        // A record that only the look past the count met is no reason for a file that fails otherwise.
        {"second_file_record_after_a_fill_after_header_metadata_of_a_bad_date", 8, NoEntry, damaged,
         badDateFillAfter, "0xC0003717: MXF file at block 6: unreadable date \"2024-13-05 10:20:30.000\""},
        {"erase_gaps_after_the_third_record", NoEntry, 3, "", nullptr},
        {"label", 0, NoEntry, "", nullptr},
    };
    // Taken before the loop reassigns Home, so each case copies the settings of SetUp's home, not
    // the previous case's.
    const std::filesystem::path settings = std::filesystem::path(Home) / "reelfs.ini";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Without an edit, the case damages a copy of SetUp's tape.
        std::string source = Tape;
        std::string op1aBytes = sound;
        if (c.Op1a)
        {
            const tdtest::Bytes edited = c.Op1a(tdtest::Bytes(sound.begin(), sound.end()));
            op1aBytes.assign(edited.begin(), edited.end());
            std::ofstream(Folder / "op1a.mxf", std::ios::binary) << op1aBytes;
            source = (Folder / "edited.tap").string();
            // Rebuilt in SetUp's order, with only the second file replaced by the edited op1a.mxf.
            ASSERT_EQ(Reelfs({"mktape", "-b", "4096", "-o", source, (Folder / "label").string(),
                              Fixture(Files[0]).string(), (Folder / "op1a.mxf").string(),
                              Fixture(Files[2]).string()})
                          .Exit,
                      0);
        }
        const std::string tape = (Folder / (std::string(c.Name) + ".tap")).string();
        // The damaged copy gets its own name per case, so each case's image stays apart from the
        // others.
        WriteDamagedImage(source, tape, c.Marked, c.GapsAfter);
        // The three texts the checks below expect: a warning on every command's error output, the
        // drive's error for the bad block, and the scan's output when the label is bad.
        const auto [warning, readError, unrecognised] = MarkedBadTexts(tape, c.Marked);
        // A home of its own, as the tapes share an identity, with the settings of the first.
        const std::string home = (Folder / ("home-" + std::string(c.Name))).string();
        std::filesystem::create_directories(home);
        std::filesystem::copy_file(settings, std::filesystem::path(home) / "reelfs.ini",
                                   std::filesystem::copy_options::overwrite_existing);
        // The rest of this case runs under the new home, including the Restored calls.
        Home = home;
        const CRunResult scan = Reelfs({"scan", tape});
        // Name is a const char*, so it is compared through a std::string.
        if (c.Name == std::string("label"))
        {
            EXPECT_EQ(scan.Exit, 1);
            EXPECT_EQ(scan.Err, unrecognised);
            continue;
        }
        // A file whose header metadata meet the record is catalogued under its default name, and the scan
        // goes on to the end, and fails there with its line.
        const bool named = c.Unread != damaged;
        EXPECT_EQ(scan.Exit, named ? 0 : 1) << scan.Err;
        EXPECT_EQ(scan.Err,
                  named ? warning
                        : warning + "reelfs: " +
                              (c.Why.empty() ? "0xC0003732: MXF file at block 6: " + readError : c.Why) +
                              "; it is catalogued as 0/00000006.dat, with no date and its bytes on "
                              "tape\nreelfs: 0xC0000D14: 1 of the tape's files or archives could not be read "
                              "whole, for the reasons above; the scan went on past each, as said there\n");
        const CRunResult ls = Reelfs({"ls", tape});
        EXPECT_EQ(ls.Err, warning);
        const std::string size =
            std::to_string(named ? op1aBytes.size() : (op1aBytes.size() + 4095) / 4096 * 4096);
        // By path, the default name (starting "0/0") and op1a.mxf's name both sort before the
        // other two, so whichever stands for op1a.mxf comes first.
        EXPECT_EQ(ls.Out, size + (named ? "\t2024-03-05T15:20:30Z\t" + op1a : "\t-\t" + damaged) +
                              "\n26169\t2024-03-05T15:20:30Z\t" + opatom + "\n10809\t2021-04-15T15:30:05Z\t" +
                              tedial + "\n");
        // The default name is checked only when it is Unread; when the file is named it is not
        // catalogued, and it is in no fixture, so both branches skip it.
        for (const std::string& path : {tedial, op1a, opatom, damaged})
        {
            SCOPED_TRACE(path);
            if (path == c.Unread)
            {
                // The drive's error names the block, and nothing is written.
                const std::string out = (Folder / "unread").string();
                const CRunResult restore = Reelfs({"restore", tape, path, "-o", out});
                EXPECT_EQ(restore.Exit, 1);
                EXPECT_EQ(restore.Err, warning + "reelfs: " + readError + "\n");
                EXPECT_FALSE(std::filesystem::exists(out));
            }
            else if (fixtures.contains(path) && (path != op1a || named))
            {
                EXPECT_TRUE(Restored(tape, path) ==
                            (path == op1a ? op1aBytes : ReadFile(Fixture(fixtures.at(path).c_str()))));
            }
        }
        // Only cases whose bad record lies inside a named op1a.mxf go on to the range checks.
        if (c.Unread != op1a)
            continue;
        // The bytes before the record restore; a range that touches it fails.
        const std::size_t before = (c.Marked - 6) * 4096;
        EXPECT_TRUE(Restored(tape, op1a, {"--offset", "0", "--length", std::to_string(before)}) ==
                    op1aBytes.substr(0, before));
        // Two bytes: the last one before the bad record and the first one in it.
        const CRunResult touching = Reelfs({"restore", tape, op1a, "--offset", std::to_string(before - 1),
                                            "--length", "2", "-o", (Folder / "range").string()});
        EXPECT_EQ(touching.Exit, 1);
        EXPECT_EQ(touching.Err, warning + "reelfs: " + readError + "\n");
        EXPECT_FALSE(std::filesystem::exists(Folder / "range"));
    }
}

TEST_F(TedialTapeCommands, files_whose_last_record_is_short_end_there_and_restore_whole_and_in_ranges)
{
    // As ffmpeg's output written to tape in records of a fixed size, the last one of each file not padded:
    // in 4096-byte records every file ends in a short one; in 16384-byte records tedial.mxf, the tape's
    // first file, is a single short record.
    const std::pair<std::string, std::string> files[] = {
        {"0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf", ReadFile(Fixture(Files[0]))},
        {"0/{adab4424-2f25-4dc7-9201-000d00000000}.mxf", ReadFile(Fixture(Files[1]))},
        {"0/{adab4424-2f25-4dc7-9204-000d00000000}.mxf", ReadFile(Fixture(Files[2]))}};
    // Each record size runs with both settings, four tapes in all.
    for (std::uint32_t record : {4096u, 16384u})
        for (const char* sizes : {"0", "1"})
        {
            SCOPED_TRACE(std::to_string(record) + " Scan File Sizes=" + sizes);
            // A fresh home for each combination, holding only its own setting.
            Home = (Folder / ("home-" + std::to_string(record) + "-" + sizes)).string();
            std::filesystem::create_directories(Home);
            std::ofstream(std::filesystem::path(Home) / "reelfs.ini")
                << "[MXFREELFS]\nScan File Sizes=" << sizes << "\n";
            std::string label = ReadFile(Folder / "label");
            // The label is padded with zeros to one whole record.
            label.resize(record, '\0');
            const std::string tape = (Folder / ("short-" + std::to_string(record) + ".tap")).string();
            // Label, then the three files, each cut into records of the given size.
            WriteTapeFiles(tape, record, {label, files[0].second, files[1].second, files[2].second}, false);
            const CRunResult scan = Reelfs({"scan", tape});
            EXPECT_EQ(scan.Exit, 0) << scan.Err;
            EXPECT_EQ(scan.Err, "");
            // The same exact sizes under both settings: the short last record gives each file's
            // end even when sizes are not scanned.
            EXPECT_EQ(Reelfs({"ls", tape}).Out,
                      "35385\t2024-03-05T15:20:30Z\t0/{adab4424-2f25-4dc7-9201-000d00000000}.mxf\n"
                      "26169\t2024-03-05T15:20:30Z\t0/{adab4424-2f25-4dc7-9204-000d00000000}.mxf\n"
                      "10809\t2021-04-15T15:30:05Z\t0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf\n");
            for (const auto& [path, bytes] : files)
            {
                SCOPED_TRACE(path);
                EXPECT_TRUE(Restored(tape, path) == bytes);
                // With no -o, the restored bytes come on standard output.
                const CRunResult toOutput = Program({"restore", tape, path});
                EXPECT_EQ(toOutput.Exit, 0) << toOutput.Err;
                EXPECT_TRUE(toOutput.Out == bytes);
                // The short record's last bytes alone, and a range from the record before into it.
                const std::size_t last = bytes.size() - bytes.size() % record;
                for (const auto& [offset, length] :
                     {std::pair<std::size_t, std::size_t>{bytes.size() - 100, 100},
                      {last - std::min<std::size_t>(last, 10), std::min<std::size_t>(last, 10) + 20}})
                    EXPECT_TRUE(Restored(tape, path,
                                         {"--offset", std::to_string(offset), "--length",
                                          std::to_string(length)}) == bytes.substr(offset, length))
                        << offset << "+" << length;
            }
        }
}

TEST_F(TedialTapeCommands,
       a_short_or_long_record_amid_a_file_fails_every_read_that_needs_it_or_what_follows_it)
{
    // op1a.mxf, the tape's second file from block 6 on, in 4096-byte records but one of 1000 (or 8192)
    // bytes, its others whole: the bytes after that record are not where their blocks put them. Its header
    // metadata run on into its second record.
    const std::string op1a = "0/{adab4424-2f25-4dc7-9201-000d00000000}.mxf";
    const std::string sound = ReadFile(Fixture(Files[1]));
    const struct
    {
        const char* Name;
        // Index within op1a.mxf of the record whose length is changed.
        std::size_t Record; // of the file
        // Length of that record in bytes; every other record stays at 4096 apart from the last.
        std::size_t Length;
        std::size_t Marked = NoEntry; // a record of the file marked bad, which the naming meets first
    } cases[] = {{"first_record", 0, 1000},
                 {"header_metadata", 1, 1000},
                 {"over_long_first_record", 0, 8192},
                 {"essence", 4, 1000},
                 {"essence_of_a_file_whose_first_record_is_marked_bad", 4, 1000, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        std::string label = ReadFile(Folder / "label");
        label.resize(4096, '\0');
        const std::string tape = (Folder / (std::string(c.Name) + ".tap")).string();
        std::vector<std::string> records;
        // records.back() is read only after the first push. For the essence case, records 0-3 hold
        // 16384 bytes, record 4 holds 1000 (bytes 16384-17383), and record 5 starts at byte 17384;
        // substr shortens the last record to what is left.
        for (std::size_t at = 0; at < sound.size(); at += records.back().size())
            records.push_back(sound.substr(at, records.size() == c.Record ? c.Length : 4096));
        // Three tape files, label, tedial.mxf and op1a.mxf, so op1a.mxf starts at block 6 as in
        // SetUp's layout.
        WriteRecords(tape, {{label}, CutRecords(ReadFile(Fixture(Files[0])), 4096, false), records});
        // The case gives the marked record as an index within the file; the image needs its block.
        const std::size_t marked = c.Marked == NoEntry ? NoEntry : 6 + c.Marked;
        // Damaged in place: the source and the destination are the same image.
        WriteDamagedImage(tape, tape, marked, NoEntry);
        const auto [warning, readError, unrecognised] = MarkedBadTexts(tape, marked);
        // The error names the absolute record, 6 plus the index within the file.
        const std::string error = "0xC0000D06: drive: record " + std::to_string(6 + c.Record) + " holds " +
                                  std::to_string(c.Length) + " bytes on a tape of 4096-byte blocks";
        // What the reading of the file meets first.
        const std::string met = marked == NoEntry ? error : readError;
        Home = (Folder / ("home-" + std::string(c.Name))).string();
        const CRunResult scan = Reelfs({"scan", tape});
        // A changed length in record 0 or 1 meets the header metadata, which run into the second
        // record; a marked record is always met first.
        if (c.Record < 2 || marked != NoEntry)
        {
            // Metadata it holds or that follow it do not read: the file is damaged, and the scan says so.
            // Its bytes on tape are not known, whatever the reading met: it is listed at its whole blocks,
            // and does not restore.
            EXPECT_EQ(scan.Exit, 1);
            EXPECT_EQ(scan.Err,
                      warning + "reelfs: 0xC0003732: MXF file at block 6: " + met +
                          "; it is catalogued as 0/00000006.dat, with no date and its whole blocks\nreelfs: "
                          "0xC0000D14: 1 of the tape's files or archives could not be read whole, for the "
                          "reasons above; the scan went on past each, as said there\n");
            EXPECT_NE(Reelfs({"ls", tape})
                          .Out.find(std::to_string(records.size() * 4096) + "\t-\t0/00000006.dat\n"),
                      std::string::npos);
            const CRunResult toOutput = Program({"restore", tape, "0/00000006.dat"});
            EXPECT_EQ(toOutput.Exit, 1);
            EXPECT_EQ(toOutput.Out, "");
            EXPECT_NE(toOutput.Err.find(met), std::string::npos) << toOutput.Err;
            // None of the checks below apply to a damaged file.
            continue;
        }
        EXPECT_EQ(scan.Exit, 0) << scan.Err;
        // The file, whole or to standard output, and a range that needs the bytes the record lacks or
        // those after it: nothing written. A range before it restores.
        const std::vector<std::vector<std::string>> unread = {
            {}, {"--offset", "16384", "--length", "1001"}, {"--offset", "30000", "--length", "100"}};
        for (const std::vector<std::string>& range : unread)
        {
            std::vector<std::string> args = {"restore", tape, op1a};
            args.insert(args.end(), range.begin(), range.end());
            const CRunResult toOutput = Program(args);
            EXPECT_EQ(toOutput.Exit, 1);
            EXPECT_EQ(toOutput.Out, "");
            EXPECT_NE(toOutput.Err.find(error), std::string::npos) << toOutput.Err;
        }
        // 17384 bytes are records 0-3 and the whole 1000-byte record, so nothing past the short
        // record is needed.
        EXPECT_TRUE(Restored(tape, op1a, {"--offset", "0", "--length", "17384"}) == sound.substr(0, 17384));
    }
}

TEST_F(TedialTapeCommands,
       the_fourth_label_line_sets_tapes_of_one_date_apart_and_a_rescan_keeps_the_catalogue)
{
    const std::string label = (Folder / "other-label").string();
    // Only the fourth line differs from SetUp's label.
    std::ofstream(label) << "554362111000\nA\nB\nAnother tape\nD\n25/12/2020 10:30\n";
    const std::string other = (Folder / "other.tap").string();
    ASSERT_EQ(
        Reelfs({"mktape", "-b", "4096", "-o", other, label, Fixture("ffmpeg/tedial.mxf").string()}).Exit, 0);
    const CRunResult first = Reelfs({"scan", Tape});
    const CRunResult second = Reelfs({"scan", other});
    ASSERT_EQ(first.Exit, 0) << first.Err;
    ASSERT_EQ(second.Exit, 0) << second.Err;
    // The scan output before its file count tells the two tapes apart.
    EXPECT_NE(first.Out.substr(0, first.Out.find("\nfiles")),
              second.Out.substr(0, second.Out.find("\nfiles")));
    // Both scans share one home, so the second is scanned with the first already catalogued there.
    EXPECT_EQ(second.Err.find("another tape"), std::string::npos) << second.Err;

    const CRunResult listed = Reelfs({"ls", Tape});
    ASSERT_EQ(listed.Exit, 0) << listed.Err;
    const CRunResult rescan = Reelfs({"scan", Tape});
    ASSERT_EQ(rescan.Exit, 0) << rescan.Err;
    // A second scan of a catalogued tape gives the same report and leaves the listing as it was.
    EXPECT_EQ(rescan.Out, first.Out);
    EXPECT_EQ(Reelfs({"ls", Tape}).Out, listed.Out);
    // The other tape's catalogue lists only its own file, none of Tape's.
    EXPECT_EQ(Reelfs({"ls", other}).Out,
              "10809\t2021-04-15T15:30:05Z\t0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf\n");
}
TEST_F(TedialTapeCommands, large_blocks_give_whole_block_sizes_or_exact_ones_and_restore_every_byte)
{
    const std::pair<const char*, const char*> files[] = {
        {"0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf", "ffmpeg/tedial.mxf"},
        {"0/{adab4424-2f25-4dc7-9201-000d00000000}.mxf", "ffmpeg-mxf/op1a.mxf"},
        {"0/{adab4424-2f25-4dc7-9204-000d00000000}.mxf", "ffmpeg-mxf/opatom.mxf"}};
    // Every fixture is smaller than 65536 bytes, so each file fills part of a single block.
    for (const std::uint64_t block : {65536u, 262144u})
        for (const bool exact : {false, true})
        {
            SCOPED_TRACE(std::to_string(block) + (exact ? " exact" : " blocks"));
            // The bool is written as 0 or 1, the form the setting takes.
            std::ofstream(std::filesystem::path(Home) / "reelfs.ini")
                << "[MXFREELFS]\nScan File Sizes=" << exact << "\n";
            const std::string label = (Folder / "big-label").string();
            // The fourth label line carries the block size and setting, e.g. "Blocks 655360", so
            // each rebuilt big.tap counts as another tape in the one shared home.
            std::ofstream(label) << "554362111000\nA\nB\nBlocks " << block << exact
                                 << "\nD\n25/12/2020 10:30\n";
            const std::string tape = (Folder / "big.tap").string();
            std::vector<std::string> args{"mktape", "-b", std::to_string(block), "-o", tape, label};
            for (const auto& file : files)
                args.push_back(Fixture(file.second).string());
            ASSERT_EQ(Reelfs(args).Exit, 0);
            const CRunResult scan = Reelfs({"scan", tape});
            ASSERT_EQ(scan.Exit, 0) << scan.Err;
            EXPECT_NE(scan.Out.find("files        3"), std::string::npos) << scan.Out;
            // Without exact sizes, each file is listed as its one whole block.
            const auto size = [&](std::uint64_t bytes) { return std::to_string(exact ? bytes : block); };
            const CRunResult ls = Reelfs({"ls", tape});
            EXPECT_EQ(ls.Out, size(35385) + "\t2024-03-05T15:20:30Z\t" + files[1].first + "\n" + size(26169) +
                                  "\t2024-03-05T15:20:30Z\t" + files[2].first + "\n" + size(10809) +
                                  "\t2021-04-15T15:30:05Z\t" + files[0].first + "\n");
            for (const auto& [path, fixture] : files)
            {
                SCOPED_TRACE(path);
                const std::string bytes = ReadFile(Fixture(fixture));
                const std::string whole = Restored(tape, path);
                // A restore without exact sizes gives the whole block, so only its first bytes are
                // compared with the fixture.
                EXPECT_EQ(whole.size(), exact ? bytes.size() : block);
                EXPECT_TRUE(whole.substr(0, bytes.size()) == bytes);
                // Bytes 1000 to 5999, inside the file in every case.
                EXPECT_TRUE(Restored(tape, path, {"--offset", "1000", "--length", "5000"}) ==
                            bytes.substr(1000, 5000));
            }
        }
}

TEST_F(TedialTapeCommands, files_that_share_a_name_restore_by_where_they_start_and_never_by_a_guess)
{
    // ffmpeg gives all six the same instance UIDs, and so the built-in stylesheet the same name.
    const std::string label = (Folder / "alike.label").string();
    std::ofstream(label) << "554362111000\nA\nB\nAlike\nD\n25/12/2020 10:30\n";
    const std::string tape = (Folder / "alike.tap").string();
    std::vector<std::string> args{"mktape", "-b", "4096", "-o", tape, label};
    for (int i = 1; i <= 6; ++i)
        args.push_back(Fixture(("ffmpeg-alike/alike" + std::to_string(i) + ".mxf").c_str()).string());
    ASSERT_EQ(Reelfs(args).Exit, 0);
    const CRunResult scan = Reelfs({"scan", tape});
    ASSERT_EQ(scan.Exit, 0) << scan.Err;
    // -l adds position, segment and two key columns between the date and the path.
    const CRunResult ls = Reelfs({"ls", tape, "-l"});
    ASSERT_EQ(ls.Exit, 0) << ls.Err;

    std::istringstream lines(ls.Out);
    std::vector<std::string> positions;
    const std::string name = "0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf";
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream columns(line);
        std::string size, time, position, segment, key1, key2, path;
        // The chain stops at the first missing column, leaving the later strings empty, which
        // fails the checks below.
        std::getline(columns, size, '\t') && std::getline(columns, time, '\t') &&
            std::getline(columns, position, '\t') && std::getline(columns, segment, '\t') &&
            std::getline(columns, key1, '\t') && std::getline(columns, key2, '\t') &&
            std::getline(columns, path);
        EXPECT_EQ(path, name) << line;
        // The three columns concatenated read "001" for every version.
        EXPECT_EQ(segment + key1 + key2, "001") << line;
        // In the order of the tape, each a day after the one before (10:20:30 UTC, 05:20:30 here).
        EXPECT_EQ(time, "2024-03-0" + std::to_string(positions.size() + 1) + "T15:20:30Z") << line;
        positions.push_back(position);
    }
    ASSERT_EQ(positions.size(), 6u) << ls.Out;

    // Without a position, no version is chosen for the user, and nothing is written.
    const std::string out = (Folder / "restored").string();
    const CRunResult guess = Reelfs({"restore", tape, name, "-o", out});
    EXPECT_EQ(guess.Exit, 1);
    std::string all;
    for (const std::string& position : positions)
        all += (all.empty() ? "" : ", ") + position;
    EXPECT_NE(guess.Err.find("6 versions of \"" + name + "\""), std::string::npos) << guess.Err;
    EXPECT_NE(guess.Err.find("start at positions " + all + ": choose one with --at POSITION"),
              std::string::npos)
        << guess.Err;
    EXPECT_FALSE(std::filesystem::exists(out));

    for (std::size_t i = 0; i < positions.size(); ++i)
    {
        SCOPED_TRACE(positions[i]);
        const CRunResult restore = Reelfs({"restore", tape, name, "--at", positions[i], "-o", out});
        ASSERT_EQ(restore.Exit, 0) << restore.Err;
        EXPECT_TRUE(ReadFile(out) ==
                    ReadFile(Fixture(("ffmpeg-alike/alike" + std::to_string(i + 1) + ".mxf").c_str())));
        std::filesystem::remove(out);
    }
    // A position where no version starts names those that do.
    const std::string between = std::to_string(std::stoull(positions[0]) + 1);
    const CRunResult missed = Reelfs({"restore", tape, name, "--at", between, "-o", out});
    EXPECT_EQ(missed.Exit, 1);
    EXPECT_NE(missed.Err.find("starts at position " + between + "; its versions start at " + all),
              std::string::npos)
        << missed.Err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(TedialTapeCommands, a_tape_keeps_its_identity_when_the_host_runs_under_another_time_zone)
{
    // The label's date is local time and part of the tape's identity; the home keeps the first zone.
    ::setenv("TZ", "UTC0", 1);
    const CRunResult scan = Reelfs({"scan", Tape});
    ASSERT_EQ(scan.Exit, 0) << scan.Err;
    const CRunResult listed = Reelfs({"ls", Tape});
    ASSERT_EQ(listed.Exit, 0) << listed.Err;
    for (const char* zone : {"CET-1", "EST5EDT"})
    {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        const CRunResult ls = Reelfs({"ls", Tape});
        EXPECT_EQ(ls.Exit, 0) << ls.Err;
        EXPECT_EQ(ls.Out, listed.Out);
        const CRunResult volumes = Reelfs({"volumes"});
        // Still one volume, though the zone has changed.
        EXPECT_EQ(std::count(volumes.Out.begin(), volumes.Out.end(), '\n'), 1) << volumes.Out;
        EXPECT_NE(volumes.Err.find("in the time zone UTC0, the one it was first run under"),
                  std::string::npos)
            << volumes.Err;
        // The report of a rescan is unchanged under the new zone.
        EXPECT_EQ(Reelfs({"scan", Tape}).Out, scan.Out);
    }
}

TEST_F(TedialTapeCommands, a_configured_stylesheet_reaches_no_file_and_is_stopped_when_it_runs_away)
{
    const std::string folder = Folder.string();
    std::ofstream(Folder / "secret.xml") << "<Secret>secret-from-a-file</Secret>";
    std::ofstream(Folder / "secret.txt") << "secret-from-an-entity";
    std::ofstream(Folder / "hostname.xml")
        << "<!DOCTYPE x [<!ENTITY h SYSTEM \"/etc/hostname\">]><x>[&h;]</x>";
    // Only the first line of /etc/hostname is read; it is what the entity cases must not reveal.
    std::ifstream hostFile("/etc/hostname");
    std::string host;
    std::getline(hostFile, host);
    const std::string label = (Folder / "one.label").string();
    std::ofstream(label) << "554362111000\nA\nB\nOne\nD\n25/12/2020 10:30\n";
    const std::string tape = (Folder / "one.tap").string();
    ASSERT_EQ(Reelfs({"mktape", "-b", "4096", "-o", tape, label, Fixture("ffmpeg/tedial.mxf").string()}).Exit,
              0);
    // A naming stylesheet whose file name is `name`, with more templates and a document type before it.
    const auto sheet =
        [](const std::string& name, const std::string& templates = "", const std::string& doctype = "")
    {
        return doctype +
               "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" +
               "<xsl:template match=\"/\"><Attributes><FileName>" + name +
               "</FileName><LastModifiedDate/></Attributes></xsl:template>" + templates + "</xsl:stylesheet>";
    };
    const struct
    {
        const char* what;
        std::string stylesheet;
        std::string secret; // what must not show (a host name with its line end is quoted); empty for a
                            // stylesheet that must be stopped
    } cases[] = {
        {"xsl:document",
         sheet("<xsl:document href=\"" + folder + "/written.xml\"><x/></xsl:document>xsl-document-ran"),
         "xsl-document-ran"},
        {"document()", sheet("<xsl:value-of select=\"document('" + folder + "/secret.xml')/Secret\"/>"),
         "secret-from"},
        {"an external entity",
         sheet("&secret;", "",
               "<!DOCTYPE xsl:stylesheet [<!ENTITY secret SYSTEM \"" + folder + "/secret.txt\">]>"),
         "secret-from"},
        {"an external entity reading /etc/hostname",
         sheet("[&h;]", "", "<!DOCTYPE xsl:stylesheet [<!ENTITY h SYSTEM \"/etc/hostname\">]>"), "[" + host},
        {"document() of a file whose external entity reads /etc/hostname",
         sheet("<xsl:value-of select=\"document('" + folder + "/hostname.xml')\"/>"), "[" + host},
        {"recursion without end",
         sheet("<xsl:call-template name=\"r\"/>",
               "<xsl:template name=\"r\"><x><xsl:call-template name=\"r\"/></x></xsl:template>"),
         ""},
        {"binary recursion",
         sheet(
             "<xsl:call-template name=\"b\"><xsl:with-param name=\"n\" select=\"0\"/></xsl:call-template>",
             "<xsl:template name=\"b\"><xsl:param name=\"n\"/><xsl:if test=\"$n &lt; 60\"><xsl:call-template "
             "name=\"b\"><xsl:with-param name=\"n\" select=\"$n + "
             "1\"/></xsl:call-template><xsl:call-template "
             "name=\"b\"><xsl:with-param name=\"n\" select=\"$n + 1\"/></xsl:call-template></xsl:if>"
             "</xsl:template>"),
         ""},
        {"a string that doubles",
         sheet(
             "<xsl:call-template name=\"d\"><xsl:with-param name=\"s\" select=\"'doubled'\"/>"
             "</xsl:call-template>",
             "<xsl:template name=\"d\"><xsl:param name=\"s\"/><xsl:call-template name=\"d\"><xsl:with-param "
             "name=\"s\" select=\"concat($s, $s)\"/></xsl:call-template></xsl:template>"),
         ""},
    };
    // Each case writes its stylesheet to a file of its own, sheet1.xsl onwards.
    int number = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = (Folder / ("sheet" + std::to_string(++number) + ".xsl")).string();
        std::ofstream(path) << c.stylesheet;
        std::ofstream(std::filesystem::path(Home) / "reelfs.ini")
            << "[MXFREELFS]\nScan File Sizes=1\nMXF Transform=" << path << "\n";
        const auto start = std::chrono::steady_clock::now();
        const CRunResult scan = Reelfs({"scan", tape});
        // Every case must end within a minute, including those that have to be stopped.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        const CRunResult ls = Reelfs({"ls", tape});
        EXPECT_FALSE(std::filesystem::exists(Folder / "written.xml"));
        // Removed even when the check fails, so one case's file cannot fail the next case's check.
        std::filesystem::remove(Folder / "written.xml");
        if (c.secret.empty())
        {
            // A stylesheet that runs away must fail the scan.
            EXPECT_EQ(scan.Exit, 1) << scan.Out;
            continue;
        }
        // The secret must not appear in the output or the errors of either the scan or the
        // listing.
        for (const std::string& text : {scan.Out, scan.Err, ls.Out, ls.Err})
            EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
    }
}

TEST_F(TedialTapeCommands, damaged_files_are_catalogued_under_their_default_names_and_cost_no_other_file)
{
    // Blocks: the label 0, its mark 1, tedial.mxf 2-4, mark, deep.mxf 6-11, mark, bad_date.mxf 13-15, mark,
    // op1a.mxf from 17.
    const std::string label = (Folder / "damaged-label").string();
    std::ofstream(label) << "554362111000\nA\nB\nDamaged\nD\n25/12/2020 10:30\n";
    const std::string tape = (Folder / "damaged.tap").string();
    ASSERT_EQ(Reelfs({"mktape", "-b", "4096", "-o", tape, label, Fixture("ffmpeg/tedial.mxf").string(),
                      Fixture("crafted-mxf/deep.mxf").string(), Fixture("crafted-mxf/bad_date.mxf").string(),
                      Fixture("ffmpeg-mxf/op1a.mxf").string()})
                  .Exit,
              0);
    const CRunResult scan = Reelfs({"scan", tape});
    // Two damaged files fail the scan, yet all four files are catalogued.
    EXPECT_EQ(scan.Exit, 1);
    EXPECT_NE(scan.Out.find("files        4"), std::string::npos) << scan.Out;
    for (const char* reported :
         {"reelfs: 0xC0003732: MXF file at block 6: 0xC0003730: the header metadata "
          "nests deeper than 256 levels; "
          "it is catalogued as 0/00000006.dat, with no date and its bytes on tape\n",
          "reelfs: 0xC0003717: MXF file at block 13: unreadable date \"2021-13-15 "
          "10:30:05.000\"; it is catalogued "
          "as 0/00000013.dat, with no date and its bytes on tape\n",
          "reelfs: 0xC0000D14: 2 of the tape's files or archives could not be read whole"})
        EXPECT_NE(scan.Err.find(reported), std::string::npos) << reported << "\n" << scan.Err;

    const CRunResult ls = Reelfs({"ls", tape});
    ASSERT_EQ(ls.Exit, 0) << ls.Err;
    // The two damaged files are listed at whole blocks: 24576 is the 6 blocks 6-11, and 12288 the
    // 3 blocks 13-15.
    EXPECT_EQ(ls.Out, "24576\t-\t0/00000006.dat\n"
                      "12288\t-\t0/00000013.dat\n"
                      "35385\t2024-03-05T15:20:30Z\t0/{adab4424-2f25-4dc7-9201-000d00000000}.mxf\n"
                      "10809\t2021-04-15T15:30:05Z\t0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf\n");
    const std::pair<const char*, const char*> restores[] = {
        {"0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf", "ffmpeg/tedial.mxf"},
        {"0/{adab4424-2f25-4dc7-9201-000d00000000}.mxf", "ffmpeg-mxf/op1a.mxf"},
        {"0/00000006.dat", "crafted-mxf/deep.mxf"}};
    for (const auto& [path, fixture] : restores)
    {
        SCOPED_TRACE(path);
        const std::string bytes = ReadFile(Fixture(fixture));
        const std::string restored = Restored(tape, path);
        EXPECT_TRUE(restored.substr(0, bytes.size()) == bytes);
        // Index 2 is '0' only for the default name "0/00000006.dat", whose restore is its 24576
        // bytes of whole blocks with the fixture as their start.
        EXPECT_EQ(restored.size(), path[2] == '0' ? 24576 : bytes.size());
    }
}

TEST_F(TedialTapeCommands, files_with_a_writers_quirk_keep_their_names_dates_and_sizes_and_say_so_under_v)
{
    // Blocks: the label 0, its mark 1, tedial.mxf 2-4, mark, its copy whose Identification carries an item
    // of a tag that the primer lacks 6-8, mark, its copy whose HeaderByteCount is 0 10-12, mark, op1a.mxf
    // from 14.
    const std::string text = ReadFile(Fixture("ffmpeg/tedial.mxf"));
    const tdtest::Bytes sound(text.begin(), text.end());
    // The Identification set gains a local item of tag 0x7f01 with two value bytes, a tag the
    // primer lacks.
    const std::pair<const char*, tdtest::Bytes> quirks[] = {
        {"untagged.mxf",
         tdtest::WithItemInSet(sound, tdtest::IdentificationKey, tdtest::LocalItem(0x7f01, {0xab, 0xcd}))},
        {"uncounted.mxf", tdtest::WithHeaderByteCount(sound, 0)}};
    std::vector<std::string> args{"mktape",
                                  "-b",
                                  "4096",
                                  "-o",
                                  (Folder / "quirks.tap").string(),
                                  (Folder / "label").string(),
                                  Fixture("ffmpeg/tedial.mxf").string()};
    for (const auto& [name, bytes] : quirks)
    {
        // Written raw from the edited bytes, so the copies differ from the fixture only by their
        // edits.
        std::ofstream(Folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        args.push_back((Folder / name).string());
    }
    args.push_back(Fixture("ffmpeg-mxf/op1a.mxf").string());
    ASSERT_EQ(Reelfs(args).Exit, 0);
    const std::string tape = (Folder / "quirks.tap").string();

    // -v before the command puts the events on the error output; the scan still succeeds.
    const CRunResult scan = Reelfs({"-v", "scan", tape});
    EXPECT_EQ(scan.Exit, 0) << scan.Err;
    for (const char* said :
         {"event 0x40080269: MXF file at block 6: Metadata object with Tag \"7f.01\" doesn't exist "
          "in specified Primer\n",
          "event 0x40080269: MXF file at block 10: HeaderByteCount of ClosedCompleteHeader at "
          "0x00000000 is 0, but header metadata follow it"})
        EXPECT_NE(scan.Err.find(said), std::string::npos) << said << "\n" << scan.Err;
    const CRunResult ls = Reelfs({"ls", tape});
    ASSERT_EQ(ls.Exit, 0) << ls.Err;
    const std::string tedial = "10809\t2021-04-15T15:30:05Z\t0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf\n";
    // The two altered copies keep tedial.mxf's name, date and exact size, so the name is listed
    // three times.
    EXPECT_EQ(ls.Out, "35385\t2024-03-05T15:20:30Z\t0/{adab4424-2f25-4dc7-9201-000d00000000}.mxf\n" + tedial +
                          tedial + tedial);
    // --at takes the copies' start blocks from the layout above, picking each copy out of the
    // three that share the name.
    for (const auto& [at, bytes] : {std::pair{"6", quirks[0].second}, std::pair{"10", quirks[1].second}})
    {
        SCOPED_TRACE(at);
        EXPECT_EQ(Restored(tape, "0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf", {"--at", at}),
                  std::string(bytes.begin(), bytes.end()));
    }
}

TEST_F(TedialTapeCommands,
       a_dated_file_is_recorded_with_flag_0x40_and_its_time_where_the_modification_time_goes)
{
    ASSERT_EQ(Reelfs({"scan", Tape}).Exit, 0);
    {
        CHost host;
        ASSERT_TRUE(host.Open(Home).IsSuccess());
        CSet<CVolume, 1>::pointer volume;
        ASSERT_TRUE(host.Mount(Tape, volume).IsSuccess());
        ASSERT_TRUE(volume->OpenCatalogue(false, false).IsSuccess());
        std::size_t files = 0;
        CFileListInternal& catalogue = *volume->Catalogue;
        for (auto at = catalogue.begin(1), end = catalogue.end(1); at != end; ++at)
        {
            CFileListPointer<CCatalogueItem> handle = GetPointer<CCatalogueItem>(at);
            // Only items of KindArchive are files; other catalogue items are skipped.
            if (handle.Get()->GetObjectType(false) != KindArchive)
                continue;
            ++files;
            // The same call with true returns the flag this test expects for a dated file.
            EXPECT_EQ(handle.Get()->GetObjectType(true), 0x40);
            ASSERT_EQ(handle.Get()->GetDataSize(), 44u);
            std::uint64_t stored = 0;
            std::memcpy(&stored, static_cast<const std::uint8_t*>(handle.Get()->GetData()) + 36,
                        sizeof stored);
            // Expected times are converted from Unix seconds to the FILETIME form that is stored.
            const std::uint64_t expected =
                handle.Get()->GetKeyPath() == u"0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf"
                    ? UnixSecondsToFileTime(1618500605)  // 2021-04-15T15:30:05Z
                    : UnixSecondsToFileTime(1709652030); // 2024-03-05T15:20:30Z
            EXPECT_EQ(stored, expected);
        }
        EXPECT_EQ(files, 3u);
    }
    // The restored file takes the recorded time.
    const std::string out = (Folder / "restored").string();
    ASSERT_EQ(Reelfs({"restore", Tape, "0/{adab4424-2f25-4dc7-92ff-000d00000000}.mxf", "-o", out}).Exit, 0);
    // The restored file's modification time, seen as seconds since the Unix epoch, matches the
    // time recorded for tedial.mxf.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::file_clock::to_sys(std::filesystem::last_write_time(out)).time_since_epoch())
                  .count(),
              1618500605);
}

TEST_F(TedialTapeCommands, a_dictionary_or_stylesheet_that_does_not_load_is_named_with_the_reason)
{
    const std::string missing = (Folder / "missing.xml").string();
    const std::string empty = (Folder / "empty.xml").string();
    const std::string malformed = (Folder / "malformed.xml").string();
    // An empty file of zero bytes.
    std::ofstream(empty).flush();
    // The Types element is never closed.
    std::ofstream(malformed) << "<MXFDictionary>\n  <Types>\n</MXFDictionary>\n";
    struct Case
    {
        const char* Setting;
        std::string Path;
        const char* Reason;
    } cases[] = {
        {"MXF Dictionary", missing, "there is no such file"},
        {"MXF Dictionary", empty, "no element found"},
        {"MXF Dictionary", malformed, "line 3"},
        {"MXF Transform", missing, "there is no such file"},
        {"MXF Transform", empty, "Document is empty"},
        {"MXF Transform", malformed, "line 4, column 1: Premature end of data"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.Setting) + " " + c.Path);
        // Each case writes only its own setting, so the other loader keeps its built-in form.
        std::ofstream(std::filesystem::path(Home) / "reelfs.ini") << "[MXFREELFS]\n"
                                                                  << c.Setting << "=" << c.Path << "\n";
        // A process of its own: a dictionary loads once in a process.
        const CRunResult scan = Program({"scan", Tape});
        EXPECT_EQ(scan.Exit, 1);
        const std::string named = "0xC0003733: the \"" + std::string(c.Setting) +
                                  "\" setting (section MXFREELFS) names \"" + c.Path +
                                  "\", which does not load: ";
        EXPECT_NE(scan.Err.find(named), std::string::npos) << scan.Err;
        // The reason is searched for only after the setting's name, so it must follow it in the
        // message.
        EXPECT_NE(scan.Err.find(c.Reason, scan.Err.find(named)), std::string::npos) << scan.Err;
        EXPECT_NE(scan.Err.find("or remove the setting to use the built-in "), std::string::npos) << scan.Err;
    }
}

TEST_F(TedialTapeCommands, memory_that_runs_out_while_a_file_is_named_costs_that_file_alone)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limits leave";
#endif
    // Between two sound files, header metadata that take some hundreds of megabytes to hold, under
    // limits that let memory run out at many points of their reading.
    const std::string fixture = ReadFile(Fixture("ffmpeg/tedial.mxf"));
    const tdtest::Bytes sound(fixture.begin(), fixture.end());
    // Two shapes of the metadata that cannot be held, each built at its own size.
    const std::pair<tdtest::Shape, std::size_t> shapes[] = {{tdtest::Shape::InstanceUIDs, 2 << 20},
                                                            {tdtest::Shape::Batches, 1 << 20}};
    for (const auto& [shape, size] : shapes)
    {
        const tdtest::Bytes hostile = tdtest::WithSets(sound, tdtest::HostileSets(shape, size));
        const std::string file = (Folder / "hostile.mxf").string();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(hostile.data()),
                   static_cast<std::streamsize>(hostile.size()));
        const std::string tape = (Folder / "hostile.tap").string();
        // In 65536-byte blocks each copy of tedial.mxf is one block: label 0, mark 1, tedial 2,
        // mark 3, so the hostile file starts at block 4.
        ASSERT_EQ(Reelfs({"mktape", "-b", "65536", "-o", tape, (Folder / "label").string(),
                          Fixture("ffmpeg/tedial.mxf").string(), file, Fixture("ffmpeg/tedial.mxf").string()})
                      .Exit,
                  0);
        // Three limits, 73728, 98304 and 122880, in the units the trace names as KiB.
        for (std::size_t limit = 72 << 10; limit <= 120 << 10; limit += 24 << 10)
        {
            SCOPED_TRACE(std::to_string(limit) + " KiB, " + std::to_string(static_cast<int>(shape)));
            // Only this scan runs under the limit; the listing below runs without it.
            const CRunResult scan = Program({"scan", tape}, "", limit);
            EXPECT_EQ(scan.Exit, 1) << scan.Err;
            EXPECT_NE(scan.Err.find("reelfs: 0xC0003732: MXF file at block 4: "), std::string::npos)
                << scan.Err;
            const CRunResult ls = Reelfs({"ls", tape});
            // Three files are catalogued: the two copies of tedial.mxf under their metadata names,
            // each with a '{', and the hostile file under its default name.
            EXPECT_EQ(Lines(ls.Out).size(), 3u) << ls.Out;
            EXPECT_EQ(std::count(ls.Out.begin(), ls.Out.end(), '{'), 2) << ls.Out;
        }
    }
}
} // namespace
