/*
 * Helpers for the host's tests. HostTest runs reelfs::Main in-process against the test's home,
 * swapping the buffers of std::cout and std::cerr to catch output. Program instead runs the built
 * binary through the shell, for output written to descriptors or under an address-space limit.
 * Tapes are made by writing a data file and running `mktape`. Free functions build TAR batches,
 * split lines, read /proc counters, and damage images, marking a record bad or adding erase-gap
 * words, together with the texts reelfs is expected to print about them.
 */
#include "HostTestSupport.h"

#include "CPluginLoader.h"
#include "Command.h"
#include "ScriptedFileSystem.h"

#include "vnservice/CTapeImage.h"

#include "TapeRecords.h"

#include "../TarFile/TarTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <unistd.h>

void HostTest::SetUp()
{
    // The static initialiser runs once per process, so plug-ins are loaded and the scripted file
    // system registered only once, however many tests set up.
    static const bool loaded = []
    {
        CPluginLoader::LoadFolder(REELFS_PLUGIN_DIR);
        CScriptedFileSystem::Register();
        return true;
    }();
    (void)loaded;
    Home = (Folder / "home").string();
}

std::string HostTest::MakeTape(const std::string& name, const std::string& data)
{
    std::filesystem::path content = Folder / (name + ".data");
    // The temporary stream closes at the end of the statement, so the data are on disk before
    // mktape reads them.
    std::ofstream(content, std::ios::binary) << data;
    std::string image = (Folder / (name + ".tap")).string();
    CRunResult made = Reelfs({"mktape", "-o", image, content.string()});
    EXPECT_EQ(made.Exit, 0) << made.Err;
    return image;
}

std::string HostTest::FixtureTape(const std::string& name, const std::string& fixture)
{
    return MakeTape(name, ReadFile(std::filesystem::path(std::getenv("REELFS_FIXTURES")) / fixture));
}

void HostTest::NameNextVolumes(const std::vector<std::string>& tapes)
{
    std::map<std::string, std::string> identityOf;
    // Each `volumes` line gives the identity before its first tab and the tape path after its
    // last, e.g. "ID\t…\t/x/a.tap" maps "/x/a.tap" to "ID".
    for (const std::string& line : Lines(Reelfs({"volumes"}).Out))
        identityOf[line.substr(line.rfind('\t') + 1)] = line.substr(0, line.find('\t'));
    // Written as i + 1 < size so that an empty list does not wrap around; the last tape gets no
    // next volume.
    for (std::size_t i = 0; i + 1 < tapes.size(); ++i)
        EXPECT_EQ(Reelfs({"set", tapes[i], "NextVolume=" + identityOf[tapes[i + 1]]}).Exit, 0) << tapes[i];
}

std::string HostTest::ScriptTape(const std::string& name)
{
    return MakeTape(name, "SCRIPT");
}

CRunResult HostTest::Reelfs(std::vector<std::string> args)
{
    // The home goes in front of the caller's arguments, so every in-process run uses this test's
    // home.
    args.insert(args.begin(), {"--home", Home});
    std::ostringstream out, err;
    // Only writes through std::cout and std::cerr are caught; the old buffers are put back before
    // returning.
    std::streambuf* savedOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* savedErr = std::cerr.rdbuf(err.rdbuf());
    int exit = reelfs::Main(args);
    std::cout.rdbuf(savedOut);
    std::cerr.rdbuf(savedErr);
    return {exit, out.str(), err.str()};
}

CRunResult HostTest::Program(const std::vector<std::string>& args, const std::string& out,
                             std::size_t addressSpaceKiB)
{
    // Wraps text in single quotes and turns each quote into '\'' (close, escaped quote, reopen),
    // so it's becomes 'it'\''s'.
    auto quoted = [](const std::string& text)
    {
        std::string result = "'";
        for (char c : text)
            result += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return result + "'";
    };
    const std::string outPath = out.empty() ? (Folder / "program.out").string() : out;
    const std::string errPath = (Folder / "program.err").string();
    std::string command = quoted(REELFS_PROGRAM) + " --home " + quoted(Home);
    // The limit is in KiB, so 1048576 allows 1 GiB; exec makes the limited shell become the
    // program, so the status is the program's own.
    if (addressSpaceKiB)
        command = "ulimit -v " + std::to_string(addressSpaceKiB) + " && exec " + command;
    for (const std::string& arg : args)
        command += " " + quoted(arg);
    command += " >" + quoted(outPath) + " 2>" + quoted(errPath);
    const int status = std::system(command.c_str());
    // When the caller names the output file, Out stays empty and the bytes remain in that file.
    return {WEXITSTATUS(status), out.empty() ? ReadFile(outPath) : "", ReadFile(errPath)};
}

std::string BatchArchive(int tape, int files)
{
    std::string archive;
    for (int file = 1; file <= files; ++file)
    {
        const std::string data = "tape " + std::to_string(tape) + " file " + std::to_string(file) + "\n";
        char size[12];
        // Eleven octal digits and a terminator fill the 12-byte size field: "tape 1 file 2\n" is
        // 14 bytes, giving "00000000016".
        std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(data.size()));
        archive += tartest::Entry(
            tartest::UstarBlock("tape" + std::to_string(tape) + "/f" + std::to_string(file) + ".txt", size),
            data);
    }
    return archive + tartest::ArchiveEnd();
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

CExecWords::CExecWords(std::vector<std::string> words) : Words(std::move(words))
{
    // Pointers point into the strings Words holds, which is why copying is deleted; execv needs
    // the closing null pointer.
    for (std::string& word : Words)
        Pointers.push_back(word.data());
    Pointers.push_back(nullptr);
}

std::vector<std::string> ProgramWords(const std::string& home, const std::vector<std::string>& args)
{
    std::vector<std::string> words = {REELFS_PROGRAM, "--home", home};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each line feed, and a final line feed adds no empty line: "a\nb\n" gives {"a",
    // "b"}.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::uint64_t BytesRead(pid_t process)
{
    // A process number of 0 reads /proc/self/io. The file is read as key/value pairs up to the
    // rchar line; if the file is unreadable, the loop never runs and 0 is returned.
    std::ifstream io("/proc/" + (process ? std::to_string(process) : std::string("self")) + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

void WriteDamagedImage(const std::string& from, const std::string& to, std::size_t marked,
                       std::size_t gapsAfter)
{
    CTapeImage image;
    RequireSuccess(image.Open(from), "cannot open " + from);
    std::string bytes = ReadFile(from);
    // Stores a 32-bit word least significant byte first at the given byte offset.
    auto put = [&](std::uint64_t at, std::uint32_t word)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(word >> (8 * i));
    };
    // Where the entry's image bytes end: after a record's trailing length, or a mark's word.
    auto end = [&](std::size_t entry)
    {
        const std::uint32_t length = image.GetEntryLength(entry);
        // A record of length 513 at offset 4 ends at 4 + 513 + 1 (padding to even) + 4 (trailing
        // length) = 522; a mark ends 4 bytes after its offset.
        return image.GetEntryOffset(entry) + (length == 0 ? 4 : length + (length & 1) + 4);
    };
    if (marked != NoEntry)
    {
        // Setting the high bit in both length words keeps the record's place and size. A 512-byte
        // record gets 0x80000200.
        const std::uint32_t word = 0x80000000 | image.GetEntryLength(marked);
        put(image.GetEntryOffset(marked) - 4, word);
        put(end(marked) - 4, word);
    }
    if (gapsAfter != NoEntry)
        bytes.insert(end(gapsAfter), std::string("\xFE\xFF\xFF\xFF\xFE\xFF\xFF\xFF\xFE\xFF\xFF\xFF", 12));
    std::ofstream(to, std::ios::binary) << bytes;
}

CMarkedBadTexts MarkedBadTexts(const std::string& tape, std::size_t block)
{
    if (block == NoEntry)
        return {};
    CTapeImage image;
    RequireSuccess(image.Open(tape), "cannot open " + tape);
    // The read error is built once, since it appears alone and inside the unrecognised-layout
    // line. The warning's byte is offset − 4, where the record's leading length starts.
    const std::string readError = "0xC0000D06: drive: read error at block " + std::to_string(block) + " of " +
                                  tape + ": the record is marked bad in the image";
    return {"reelfs: warning: tape image " + tape +
                ": 1 record is marked bad, as the drive that made the image could not read it: block " +
                std::to_string(block) + ", at byte " + std::to_string(image.GetEntryOffset(block) - 4) +
                ". Reading it fails; the rest of the tape reads\n",
            readError,
            "reelfs: 0xC0000D15: the tape in " + tape +
                " is of no known layout as far as it reads: a block that tells the layout does not read (" +
                readError + ")\n"};
}
