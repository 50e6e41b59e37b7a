// What reelfs writes and how it ends when it cannot: output that does not reach standard output fails
// the command, and running out of memory is a failure with a message, never an abort. On a terminal,
// long work and waits for another command show on a status line.
#include "HostTestSupport.h"
#include "LockHolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
class OutputTest : public HostTest
{
};

TEST_F(OutputTest, a_command_whose_output_cannot_be_written_fails)
{
    // Without the device, the redirection would make a plain file of that name.
    if (!std::filesystem::is_character_file("/dev/full"))
        GTEST_SKIP() << "this machine has no /dev/full";
    const std::string tape = FixtureTape("tape", "gnutar/ustar.tar");
    ASSERT_EQ(Reelfs({"scan", tape}).Exit, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"scan", tape},
          {"ls", tape},
          {"ls", tape, "-l"},
          {"volumes"},
          {"restore", tape, "0/short.txt"},
          {"restore", tape, "0/short.txt", "--offset", "1", "--length", "2"},
          {"--help"}})
    {
        SCOPED_TRACE(args[0] + " " + args.back());
        CRunResult result = Program(args, "/dev/full");
        EXPECT_EQ(result.Exit, 1);
        EXPECT_NE(result.Err.find("No space left on device"), std::string::npos) << result.Err;
    }
}

TEST_F(OutputTest, long_work_shows_progress_on_a_terminal_only)
{
    const std::string archive = std::filesystem::path(std::getenv("REELFS_FIXTURES")) / "gnutar/ustar.tar";
    const std::string tape = (Folder / "tape.tap").string();
    const std::string restored = (Folder / "short.txt").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"mktape", "-o", tape, archive}, "writing " + tape + ": "},
        {{"scan", tape}, "scanning: block "},
        {{"restore", tape, "0/short.txt", "-o", restored}, "restoring 0/short.txt: 5 of 5 bytes (100%)"},
    };
    for (const auto& [args, progress] : cases)
    {
        // script(1) runs the command with a terminal for its output.
        std::string command = std::string(REELFS_PROGRAM) + " --home " + Home;
        for (const std::string& arg : args)
            command += " " + arg;
        const std::string shown = (Folder / "terminal").string();
        ASSERT_EQ(std::system(("script -qec '" + command + "' /dev/null >" + shown).c_str()), 0) << command;
        EXPECT_NE(ReadFile(shown).find("\r\033[K" + progress), std::string::npos) << ReadFile(shown);

        CRunResult plain = Program(args);
        EXPECT_EQ(plain.Exit, 0) << plain.Err;
        EXPECT_EQ(plain.Err.find(progress), std::string::npos) << plain.Err;
    }
    EXPECT_EQ(ReadFile(restored), "hello");
}

TEST_F(OutputTest, a_wait_for_another_command_shows_on_a_terminal_only)
{
    const std::string tape = FixtureTape("tape", "gnutar/ustar.tar");
    ASSERT_EQ(Reelfs({"scan", tape}).Exit, 0);
    for (const bool terminal : {true, false})
    {
        SCOPED_TRACE(terminal ? "terminal" : "file");
        // A listing of the tape in an image the home has not read keeps the image's index and where the
        // tape was seen, which waits for the holder's end.
        const std::string copy = (Folder / (terminal ? "terminal.tap" : "file.tap")).string();
        std::filesystem::copy_file(tape, copy);
        LockHolder holder(Home + "/reelfs.db", "reelfs scan", LockHolder::AtWork);
        ASSERT_TRUE(holder.Held);
        const std::string line = "\r\033[Kwaiting for the home database, held by reelfs scan, process " +
                                 std::to_string(holder.Pid) + ": 0 s";
        const std::string shown = (Folder / "shown").string();
        std::filesystem::remove(shown);
        // On a terminal, the holder lets go once the line shows; elsewhere, after as long as the line
        // takes to show on a terminal.
        std::thread letGo(
            [&]
            {
                for (const auto until =
                         std::chrono::steady_clock::now() + std::chrono::seconds(terminal ? 30 : 1);
                     std::chrono::steady_clock::now() < until &&
                     ReadFile(shown).find(line) == std::string::npos;)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                holder.LetGo();
            });
        const std::string command = std::string(REELFS_PROGRAM) + " --home " + Home + " ls " + copy;
        const int status =
            std::system(terminal ? ("script -qec '" + command + "' /dev/null >" + shown).c_str()
                                 : (command + " >/dev/null 2>" + shown).c_str());
        letGo.join();
        EXPECT_EQ(status, 0) << ReadFile(shown);
        EXPECT_EQ(ReadFile(shown).find(line) != std::string::npos, terminal) << ReadFile(shown);
    }
}

TEST_F(OutputTest, running_out_of_memory_ends_with_a_message_not_a_signal)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
    // An image of zeros is a tape of marks, a quarter of a thousand million of them.
    const std::string zeros = (Folder / "zeros.tap").string();
    std::ofstream(zeros).close();
    std::filesystem::resize_file(zeros, 1ull << 30);
    const std::string command = "ulimit -v 1048576; " + std::string(REELFS_PROGRAM) + " --home '" + Home +
                                "' scan '" + zeros + "' >/dev/null 2>'" + (Folder / "err").string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_LE(WEXITSTATUS(status), 1) << ReadFile(Folder / "err");
    EXPECT_EQ(ReadFile(Folder / "err").find("terminate called"), std::string::npos);
}
} // namespace
