// Shared pieces of the host's tests: a fresh folder per test with a home folder in it, tapes made from
// fixtures or from a script's magic, runs of the reelfs command line inside the test process with its
// output caught, and the plug-ins loaded once.
#pragma once

#include "CHost.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

struct CRunResult
{
    int Exit = 0;
    std::string Out;
    std::string Err;
};

class HostTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // A tape image in the test folder whose one tape file holds the bytes of `data`.
    std::string MakeTape(const std::string& name, const std::string& data);
    // A tape image of a fixture (a path below the fixtures folder).
    std::string FixtureTape(const std::string& name, const std::string& fixture);
    // A tape that the scripted file system recognises.
    std::string ScriptTape(const std::string& name);

    // Runs reelfs with --home set to the test's home folder, catching what it writes.
    CRunResult Reelfs(std::vector<std::string> args);
    // Names each scanned tape's next volume, the next tape's, as `volumes` shows its identity.
    void NameNextVolumes(const std::vector<std::string>& tapes);
    // The same through the program, for what writes to the descriptors themselves: standard output
    // goes to `out` (a file in the test folder when empty, and then caught). A limit (KiB) bounds the
    // program's address space.
    CRunResult Program(const std::vector<std::string>& args, const std::string& out = "",
                       std::size_t addressSpaceKiB = 0);

    TempFolder Temp{"reelfs-host-"};
    std::filesystem::path Folder = Temp.Path();
    std::string Home;
};

// A TAR archive of tapeN/fJ.txt holding "tape N file J", for J from 1 to `files`. The members of all such
// archives have one time, as archives of a batch made in one second do: their tapes begin alike, and
// recognition gives each its own volume number from one first number on.
std::string BatchArchive(int tape, int files);

std::string ReadFile(const std::filesystem::path& path);
// Writes `to`: the image `from` with the record of the entry `marked` marked bad, as a dump marks a
// record its drive could not read, and three erase-gap words after the entry `gapsAfter`; either is left
// out when it is NoEntry.
constexpr std::size_t NoEntry = ~std::size_t{0};
void WriteDamagedImage(const std::string& from, const std::string& to, std::size_t marked,
                       std::size_t gapsAfter);
// What reelfs says of the image `tape` whose one record marked bad is the block `block`: the warning line of
// each command that mounts it, the drive's error of a read that meets it, and the line that refuses the
// tape when that block tells its layout. All empty for NoEntry.
struct CMarkedBadTexts
{
    std::string Warning;
    std::string ReadError;
    std::string Unrecognised;
};
CMarkedBadTexts MarkedBadTexts(const std::string& tape, std::size_t block);
// Words held for exec: the strings, and the array of pointers into them that ends in a null pointer.
class CExecWords
{
public:
    explicit CExecWords(std::vector<std::string> words);
    CExecWords(const CExecWords&) = delete;
    CExecWords& operator=(const CExecWords&) = delete;
    char* const* Get() const { return Pointers.data(); }

private:
    std::vector<std::string> Words;
    std::vector<char*> Pointers;
};
// The command line of the reelfs program on `home` with the arguments.
std::vector<std::string> ProgramWords(const std::string& home, const std::vector<std::string>& args);

// The text's lines, without their line feeds.
std::vector<std::string> Lines(const std::string& text);
// The bytes the process (this one when 0) has read from files so far, by every thread; 0 when that cannot
// be told.
std::uint64_t BytesRead(pid_t process = 0);
