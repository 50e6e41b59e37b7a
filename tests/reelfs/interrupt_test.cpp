// Commands stopped as a user stops them (Ctrl-C, kill, a terminal that closes), as reelfs processes: a
// restore or mktape stopped while it writes its file leaves the folder as it was, a file it was to replace
// included, and ends by the signal after one line that says so; one that the signal reaches as its file
// takes its name has its file in place, says so (where it can: a closed standard error does not stop it)
// and succeeds; started with SIGHUP ignored, as nohup starts it, it goes on to the end; a write past the
// file-size limit fails as any failed write does. A scan or set stopped inside its transaction leaves the
// home as it was.
//
// Each command's standard error is a terminal whose output the test stops before the command starts
// and lets through only when it has sent the signal: the command blocks at its first status line, which
// comes after its first write, or at its first event (-v). The test waits until it is blocked there,
// sees that its file is half-written or its transaction open, and sends the signal: it lands there
// however fast or busy the machine. A signal as the file takes its name comes from the rename itself:
// the command then runs in a child of the test whose rename sends it.
#include "Command.h"
#include "HostTestSupport.h"
#include "Interrupts.h"

#include "../TarFile/TarTestSupport.h"

#include "vnservice/CDatabase.h"
#include "vnservice/CTemporaryFile.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

// The moment of a command at which the signal comes.
enum class Moment
{
    Writing,      // while it writes its file
    RenameBegins, // as the rename that gives the file its name begins
    RenameEnds,   // as that rename ends
};

struct CStartOptions
{
    bool IgnoreHangUp = false; // as nohup starts a command
    rlim_t FileSizeLimit = 0;  // bytes; none when 0
    // The signal that the rename sends the process at the moment, when it is one of the rename.
    int RenameSignal = 0;
    Moment At = Moment::Writing;
    bool ErrorClosed = false; // standard error a pipe that nothing reads any more
};

// What the rename sends the process, in the child that runs the command.
int RenameSignal = 0;
bool SignalAfterRename = false;

int SignallingRename(const char* from, const char* to)
{
    if (!SignalAfterRename)
        ::kill(::getpid(), RenameSignal);
    const int renamed = ::rename(from, to);
    if (SignalAfterRename)
        ::kill(::getpid(), RenameSignal);
    return renamed;
}

class InterruptTest : public HostTest
{
protected:
    void TearDown() override
    {
        if (Pid > 0)
        {
            ::kill(Pid, SIGKILL);
            Finish();
        }
    }

    // Starts reelfs on the test's home with standard error on a terminal whose output is stopped, as
    // Ctrl-S stops it: the command's first line there blocks it.
    void Start(const std::vector<std::string>& args, const CStartOptions& options = {})
    {
        Said.clear();
        Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(Master, 0) << std::strerror(errno);
        ASSERT_EQ(::grantpt(Master), 0);
        ASSERT_EQ(::unlockpt(Master), 0);
        Terminal = ::open(::ptsname(Master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(Terminal, 0) << std::strerror(errno);
        termios mode{};
        ASSERT_EQ(::tcgetattr(Terminal, &mode), 0);
        ::cfmakeraw(&mode);
        ASSERT_EQ(::tcsetattr(Terminal, TCSANOW, &mode), 0);
        ASSERT_EQ(::tcflow(Terminal, TCOOFF), 0);

        const CExecWords argv(ProgramWords(Home, args));
        std::vector<std::string> words = {"--home", Home};
        words.insert(words.end(), args.begin(), args.end());
        const std::string out = (Folder / "child.out").string();
        const rlimit limit{options.FileSizeLimit, options.FileSizeLimit};
        Pid = ::fork();
        if (Pid == 0)
        {
            // Started as a shell at a terminal starts it, whatever this program was started with (a
            // background job of a script has SIGINT and SIGQUIT ignored): no signal ignored or blocked.
            sigset_t none;
            sigemptyset(&none);
            bool reset = ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
                reset = reset && std::signal(signal, SIG_DFL) != SIG_ERR;
            int error = Terminal;
            if (int ends[2]; options.ErrorClosed)
            {
                if (::pipe(ends) != 0)
                    ::_exit(126);
                ::close(ends[0]);
                error = ends[1];
            }
            const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (!reset || output < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
                ::dup2(error, STDERR_FILENO) < 0 ||
                (options.IgnoreHangUp && std::signal(SIGHUP, SIG_IGN) == SIG_ERR) ||
                (options.FileSizeLimit && ::setrlimit(RLIMIT_FSIZE, &limit) != 0))
                ::_exit(126);
            if (options.RenameSignal)
            {
                // The command as the program runs it, with the rename that sends the signal.
                RenameSignal = options.RenameSignal;
                SignalAfterRename = options.At == Moment::RenameEnds;
                reelfs::HandleInterrupts();
                CTemporaryFile::SetRenameCall(&SignallingRename);
                ::_exit(reelfs::Main(words));
            }
            ::execve(argv.Get()[0], argv.Get(), environ);
            ::_exit(127);
        }
        ASSERT_GT(Pid, 0) << std::strerror(errno);
    }

    // Lets the command's output through until it has shown `text` `count` times, then stops it again:
    // the command blocks at its next line.
    void ReadUntil(const std::string& text, int count)
    {
        ASSERT_EQ(::tcflow(Terminal, TCOON), 0);
        std::size_t from = 0;
        char buffer[4096];
        while (count > 0)
        {
            const ssize_t got = ::read(Master, buffer, sizeof buffer);
            ASSERT_GT(got, 0) << "the command ended: " << Said;
            Said.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t at; count > 0 && (at = Said.find(text, from)) != std::string::npos;)
            {
                --count;
                from = at + text.size();
            }
        }
        ASSERT_EQ(::tcflow(Terminal, TCOOFF), 0);
    }

    // Waits until the command is blocked at a line to its terminal, checks that it is where `there` says,
    // and sends it the signal.
    template <class There> void Interrupt(int signal, There there)
    {
        ASSERT_TRUE(WaitUntil([&] { return WaitsOnTerminal(); })) << "the command never waited: " << Said;
        ASSERT_TRUE(there()) << "the command waits elsewhere than where it is to be stopped";
        ASSERT_EQ(::kill(Pid, signal), 0);
    }

    // Whether the command is in a write to its standard error, as the kernel shows it.
    bool WaitsOnTerminal() const
    {
        std::ifstream in("/proc/" + std::to_string(Pid) + "/syscall");
        long call = -1;
        std::string descriptor;
        in >> call >> descriptor;
        return (call == SYS_write || call == SYS_writev) && descriptor == "0x2";
    }

    // Waits until `done` holds, up to a minute.
    template <class Done> static bool WaitUntil(Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Lets the command's output through and reads it until the command has ended; reaps it and gives its
    // wait status.
    int Finish()
    {
        ::tcflow(Terminal, TCOON);
        ::close(Terminal);
        char buffer[4096];
        for (ssize_t got; (got = ::read(Master, buffer, sizeof buffer)) != 0;)
            if (got > 0)
                Said.append(buffer, static_cast<std::size_t>(got));
            else if (errno != EINTR)
                break;
        ::close(Master);
        int status = 0;
        EXPECT_EQ(::waitpid(Pid, &status, 0), Pid);
        Pid = -1;
        return status;
    }

    // How the command ended, and what it said.
    std::string Ended(int status) const
    {
        return (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                  : "signal " + std::to_string(WTERMSIG(status))) +
               ": " + Said;
    }

    // Checks that the command ended by the signal, saying so in one line and nothing else.
    void ExpectInterrupted(int status, int signal, const std::string& name)
    {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << Ended(status);
        // The terminal's line is cleared first, of a status line or the ^C it echoed.
        const std::string clear = "\r\033[K";
        const std::size_t cleared = Said.rfind(clear);
        ASSERT_NE(cleared, std::string::npos) << Said;
        EXPECT_EQ(Said.substr(cleared + clear.size()), "reelfs: interrupted by " + name + "\n");
        EXPECT_EQ(Said.find("reelfs:"), Said.rfind("reelfs:")) << Said;
    }

    // Checks that the command ended with success, saying in one line that the signal came too late to
    // stop it.
    void ExpectSucceededThough(int status, const std::string& name)
    {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Ended(status);
        // On a line of its own: the status line is cleared before it.
        const std::string line = "\r\033[Kreelfs: " + name +
                                 " came once the result was in place, whole: the command has succeeded\n";
        EXPECT_NE(Said.find(line), std::string::npos) << Said;
        EXPECT_EQ(Said.find("reelfs:"), Said.rfind("reelfs:")) << Said;
    }

    pid_t Pid = -1;
    int Master = -1;   // the terminal's side that the test reads
    int Terminal = -1; // the command's side
    std::string Said;
};

// Every file of the folder and its bytes.
std::map<std::string, std::string> Contents(const fs::path& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder))
        contents[entry.path().filename().string()] = ReadFile(entry.path());
    return contents;
}

bool HoldsTemporaryWithBytes(const fs::path& folder, const std::string& name)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(name + ".reelfs-") &&
            fs::file_size(entry.path()) > 0)
            return true;
    return false;
}

TEST_F(InterruptTest, a_restore_or_mktape_stopped_while_it_writes_leaves_the_folder_as_it_was)
{
    // Bytes that take many writes: the status line that stops the command comes after the first.
    std::string data(4 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 4099);
    char size[12];
    std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(data.size()));
    const std::string tape =
        MakeTape("big", tartest::Entry(tartest::UstarBlock("big.bin", size), data) + tartest::ArchiveEnd());
    ASSERT_EQ(Reelfs({"scan", tape}).Exit, 0);
    const std::string archive = (Folder / "big.data").string();
    const std::string image = (Folder / "whole.tap").string();
    ASSERT_EQ(Reelfs({"mktape", "-o", image, archive}).Exit, 0);

    const fs::path folder = Folder / "out";
    const std::string destination = (folder / "dest").string();
    struct CCommand
    {
        const char* Name;
        std::vector<std::string> Args;
        std::string Written; // when it is let run to its end
    };
    const CCommand commands[] = {
        {"restore", {"restore", tape, "0/big.bin", "-o", destination}, data},
        {"mktape", {"mktape", "-o", destination, archive}, ReadFile(image)},
    };
    struct CCase
    {
        const char* Name;
        int Signal;
        CStartOptions Options;
    };
    const CCase cases[] = {
        {"SIGINT", SIGINT, {}},
        {"SIGTERM", SIGTERM, {}},
        {"SIGHUP", SIGHUP, {}},
        {"SIGHUP", SIGHUP, {.IgnoreHangUp = true}},
        {"a file-size limit", 0, {.FileSizeLimit = 1 << 20}},
        {"SIGINT", 0, {.RenameSignal = SIGINT, .At = Moment::RenameBegins}},
        {"SIGINT", 0, {.RenameSignal = SIGINT, .At = Moment::RenameEnds}},
        {"SIGTERM", 0, {.RenameSignal = SIGTERM, .At = Moment::RenameBegins}},
        {"SIGTERM", 0, {.RenameSignal = SIGTERM, .At = Moment::RenameEnds}},
        {"SIGHUP", 0, {.RenameSignal = SIGHUP, .At = Moment::RenameBegins}},
        {"SIGHUP", 0, {.RenameSignal = SIGHUP, .At = Moment::RenameEnds}},
        {"SIGINT", 0, {.RenameSignal = SIGINT, .At = Moment::RenameEnds, .ErrorClosed = true}},
    };
    for (const CCommand& command : commands)
        for (const CCase& c : cases)
            for (const bool existed : {false, true})
            {
                SCOPED_TRACE(std::string(command.Name) + ", " + c.Name +
                             (c.Options.IgnoreHangUp ? " ignored" : "") +
                             (c.Options.At == Moment::RenameBegins ? " as the rename begins"
                              : c.Options.At == Moment::RenameEnds ? " as the rename ends"
                                                                   : "") +
                             (c.Options.ErrorClosed ? ", standard error closed" : "") +
                             (existed ? ", over a file" : ""));
                fs::remove_all(folder);
                fs::create_directories(folder);
                if (existed)
                    std::ofstream(destination) << "the file before\n";
                const auto before = Contents(folder);
                ASSERT_NO_FATAL_FAILURE(Start(command.Args, c.Options));
                if (c.Signal)
                {
                    ASSERT_NO_FATAL_FAILURE(
                        Interrupt(c.Signal, [&] { return HoldsTemporaryWithBytes(folder, "dest"); }));
                }
                const int status = Finish();
                if (c.Options.RenameSignal)
                {
                    // Where the line cannot be written, the command still succeeds.
                    if (c.Options.ErrorClosed)
                        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Ended(status);
                    else
                        ExpectSucceededThough(status, c.Name);
                    EXPECT_EQ(Contents(folder),
                              (std::map<std::string, std::string>{{"dest", command.Written}}));
                    continue;
                }
                if (c.Options.IgnoreHangUp)
                {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Ended(status);
                    EXPECT_EQ(Contents(folder),
                              (std::map<std::string, std::string>{{"dest", command.Written}}));
                    continue;
                }
                if (c.Signal)
                    ExpectInterrupted(status, c.Signal, c.Name);
                else
                {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << Ended(status);
                    EXPECT_NE(Said.find("File too large"), std::string::npos) << Said;
                }
                EXPECT_EQ(Contents(folder), before);
            }
}

TEST_F(InterruptTest, a_scan_or_set_stopped_inside_its_transaction_leaves_the_home_as_it_was)
{
    // Files enough that a scan is still cataloguing when it has shown the items the test waits for and
    // its terminal is stopped again.
    constexpr int Files = 3000;
    std::string archive;
    for (int file = 1; file <= Files; ++file)
        archive += tartest::Entry(tartest::UstarBlock("many/f" + std::to_string(file)), "file\n");
    const std::string tape = MakeTape("many", archive + tartest::ArchiveEnd());

    struct CCase
    {
        const char* Name;
        bool ScannedBefore;
        std::vector<std::string> Args;
        // The event that the command is stopped after the 20th of: an item's, catalogued once the catalogue
        // it replaces is dropped; none to stop it at its first event, in its mount.
        const char* After;
    };
    const CCase cases[] = {
        {"a first scan", false, {"-v", "scan", tape}, "event 0x40080263"},
        {"a scan again", true, {"-v", "scan", tape}, "event 0x40080263"},
        {"a set of a tape not seen before", false, {"-v", "set", tape, "Standard=GNU"}, nullptr},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const CCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        Home = (Folder / ("home" + std::to_string(i))).string();
        ASSERT_EQ(Reelfs({"volumes"}).Exit, 0);
        if (c.ScannedBefore)
        {
            ASSERT_EQ(Reelfs({"scan", tape}).Exit, 0);
        }
        // Listing the tape would make it known; a tape not scanned is only looked at after.
        auto state = [&]
        {
            std::string text = Reelfs({"volumes"}).Out;
            if (c.ScannedBefore)
                text += Reelfs({"ls", tape, "-l"}).Out;
            return text;
        };
        const std::string before = state();
        if (c.ScannedBefore)
        {
            ASSERT_EQ(Lines(before).size(), 1u + Files);
        }

        CDatabase database;
        database.SetBusyTimeout(0);
        ASSERT_TRUE(database.Open(Home + "/reelfs.db").IsSuccess());
        // The command holds the database's write lock from before its mount to its end.
        auto inside = [&]
        {
            if (database.Begin().Failed())
                return true;
            database.Rollback();
            return false;
        };
        ASSERT_NO_FATAL_FAILURE(Start(c.Args));
        if (c.After)
        {
            ASSERT_NO_FATAL_FAILURE(ReadUntil(c.After, 20));
        }
        ASSERT_NO_FATAL_FAILURE(Interrupt(SIGINT, inside));
        ExpectInterrupted(Finish(), SIGINT, "SIGINT");

        EXPECT_EQ(state(), before);
        if (!c.ScannedBefore)
        {
            const CRunResult listing = Reelfs({"ls", tape});
            EXPECT_EQ(listing.Exit, 1);
            EXPECT_NE(listing.Err.find("has not been scanned"), std::string::npos) << listing.Err;
        }
    }
}
} // namespace
