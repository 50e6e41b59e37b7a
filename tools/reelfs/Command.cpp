/*
 * Parses the options given before a command, finds that command by name in the Commands table, and
 * runs it with the arguments that are left. Main then fails the run if standard output could not
 * be written, and turns any exception that escapes into ExitFailure. Next to it are the helpers
 * the commands share: usage and status failures, ParseNumber, ArgumentReader, and OpenHost, which
 * loads the plug-ins and sets listeners before opening the host. MountImage warns when a tape is
 * cut short or has records marked bad. The StatusLineShown flag connects the terminal status line
 * to everything else: each writer to standard error clears the line first.
 */
#include "Command.h"

#include "CHost.h"
#include "CPluginLoader.h"
#include "NameQuoting.h"

#include "vnservice/CEventLog.h"
#include "vnservice/ErrorGenerators.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <unistd.h>
#include <variant>

namespace reelfs
{
namespace
{
// Set by ShowStatusLine and reset by ClearStatusLine, so the escape sequence that clears the line
// is written only when a status line is actually on screen.
bool StatusLineShown = false;

// Every command, in the order the usage text lists them.
const Command* const Commands[] = {&MkTapeCommand,  &ScanCommand, &LsCommand,
                                   &RestoreCommand, &SetCommand,  &VolumesCommand};

// With a problem, prints it and the two usage lines to `out` and answers ExitUsage. Without one,
// it adds the full help and answers ExitSuccess. RunCommand passes std::cerr for problems and
// std::cout for --help, so only the help goes to standard output.
int MainUsage(std::ostream& out, std::string_view problem)
{
    if (!problem.empty())
        out << "reelfs: " << problem << '\n';
    out << "usage: reelfs [--home DIR] [-v] COMMAND ...\n"
           "       reelfs COMMAND --help | --help | --version\n";
    if (!problem.empty())
        return ExitUsage;
    out << "Takes in the tapes of other archive systems from SIMH tape images (.tap): recognises a tape's "
           "layout,\n"
           "catalogues its files, lists them and restores them.\n"
           "commands:\n";
    for (const Command* command : Commands)
        out << "  " << command->Name << (*command->Usage ? " " : "") << command->Usage << "\n      "
            << command->Summary << '\n';
    out << "options:\n"
           "  --home DIR   the home folder, which holds the host's database (else $REELFS_HOME, else\n"
           "               ~/.local/share/reelfs)\n"
           "  -v           print the events the plug-ins post and the statuses they log to standard error\n"
           "Every catalogued path begins with 0/, the volume's root: the archive's dir/file is 0/dir/file.\n"
           "A file that runs on over several tapes: scan each tape, name each one's next volume with\n"
           "reelfs set TAPE.tap NextVolume=IDENTITY, then restore from the first tape with --with NEXT.tap "
           "for each\n"
           "next one. reelfs COMMAND --help tells more of each command.\n"
           "Exit status: 0 on success; 1 when an operation fails (the message names the error number and "
           "its\n"
           "text), the output cannot be written or memory runs out; 2 when the command line does not fit.\n"
           "Stopped by SIGINT, SIGTERM or SIGHUP, a command removes the file it was writing under a "
           "temporary\n"
           "name (a scan or set leaves the volume's catalogue and settings as they were) and ends by that\n"
           "signal; one whose file has begun to take its name goes on to its end and succeeds.\n";
    return ExitSuccess;
}

// True when the command's arguments ask for its help, before any "--" that ends the options.
bool AsksForHelp(std::span<const std::string> args)
{
    for (const std::string& arg : args)
    {
        // Anything after "--" is an operand, so a file named --help is not taken as a request for
        // help.
        if (arg == "--")
            return false;
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

void PrintEvent(const CEvent& event)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%X", event.Code);
    // Clears the status line first, so the event starts on its own line and not after the progress
    // text.
    ClearStatusLine();
    std::cerr << "event " << code << ": ";
    if (const auto* number = std::get_if<std::uint64_t>(&event.Value))
        std::cerr << *number << '\n';
    else
        std::cerr << QuoteMessage(WideParameter(std::get<WString>(event.Value))) << '\n';
}

// A command whose output did not all reach standard output has failed, whatever else it did.
int CheckOutput(int exit)
{
    // errno is zeroed so that a nonzero value after the flush can be put down to the write; if it
    // stays zero, the message leaves the reason out.
    errno = 0;
    std::cout.flush();
    if (std::cout.good())
        return exit;
    ClearStatusLine();
    std::cerr << "reelfs: cannot write to standard output" << (errno ? ": " : "")
              << (errno ? std::strerror(errno) : "") << '\n';
    return ExitFailure;
}

// Global options are read only up to the first operand, which is taken as the command name.
// Everything after it, options included, goes to that command untouched. For example, reelfs -v ls
// -v x sets Verbose once and runs ls with the arguments -v x.
int RunCommand(std::span<const std::string> args)
{
    ArgumentReader reader(args);
    GlobalOptions options;
    while (auto option = reader.TakeOption())
    {
        if (*option == "--home")
        {
            // TakeValue takes the next argument whatever it begins with, so --home -x names a
            // folder called -x.
            auto home = reader.TakeValue();
            if (!home)
                return MainUsage(std::cerr, "--home needs a folder");
            options.Home = *home;
        }
        else if (*option == "-v")
            options.Verbose = true;
        else if (*option == "-h" || *option == "--help")
            return MainUsage(std::cout, "");
        else if (*option == "--version")
        {
            std::cout << "reelfs " << REELFS_VERSION << '\n';
            return ExitSuccess;
        }
        else
            return MainUsage(std::cerr, "unknown option " + *option);
    }
    // Also reached by reelfs --, because TakeOption swallows the "--" and leaves nothing.
    if (reader.AtEnd())
        return MainUsage(std::cerr, "no command given");
    const std::string& name = reader.TakeOperand();
    for (const Command* command : Commands)
    {
        if (name != command->Name)
            continue;
        // Recorded so that OpenHost can name the process as the holder of the home database.
        options.Command = command->Name;
        // Help is checked before the command runs, so reelfs ls FILE --help prints the help
        // without touching FILE.
        if (AsksForHelp(reader.Rest()))
        {
            std::cout << "usage: reelfs [--home DIR] [-v] " << command->Name << ' ' << command->Usage << '\n'
                      << command->Help;
            return ExitSuccess;
        }
        return command->Run(options, reader.Rest());
    }
    return MainUsage(std::cerr, "unknown command " + name);
}
} // namespace

int Main(std::span<const std::string> args)
{
    try
    {
        // CheckOutput runs only after a normal return; if an exception is thrown, ExceptionFailure
        // reports it instead.
        return CheckOutput(RunCommand(args));
    }
    catch (...)
    {
        return ExceptionFailure();
    }
}

// Rethrows the exception in flight to sort it by type: a failed allocation, a standard exception
// with its text, a bare uint32_t taken as an OS error number, or anything else. A bare throw with
// no exception in flight calls std::terminate, so this may only run inside a catch handler.
int ExceptionFailure()
{
    ClearStatusLine();
    std::cerr << "reelfs: ";
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "not enough memory: the work needs more than this process may have";
    }
    catch (const std::exception& error)
    {
        std::cerr << "unexpected failure: " << error.what();
    }
    // The catalogue reports what it cannot read by throwing its Win32 error number.
    catch (std::uint32_t error)
    {
        std::cerr << CErrorNumber::OsError("Main", __LINE__, error).ToString();
    }
    catch (...)
    {
        std::cerr << "unexpected failure";
    }
    std::cerr << '\n';
    return ExitFailure;
}

int UsageFailure(const Command& command, std::string_view problem)
{
    std::cerr << "reelfs: " << QuoteMessage(problem) << "\nusage: reelfs [--home DIR] [-v] " << command.Name
              << ' ' << command.Usage << '\n';
    return ExitUsage;
}

int Failure(const CStatus& status)
{
    std::cerr << "reelfs: " << QuoteMessage(status.ToString()) << '\n';
    return ExitFailure;
}

// from_chars accepts only unsigned decimal digits, with no sign or spaces, and fails on overflow;
// the whole text must also be used up. With min 1 and max 16, "16" gives 16, while "17", "0",
// "8x", "+8" and "" give nothing.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t min, std::uint64_t max)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min ||
        value > max)
        return std::nullopt;
    return value;
}

std::string RefuseOption(const std::string& option)
{
    return "unknown option " + option;
}

int OpenHost(const GlobalOptions& options, CHost& host)
{
    // The folder comes from the REELFS_PLUGIN_DIR macro. Load problems and an empty folder are
    // printed, but they do not stop the host from opening.
    const std::string folder = CPluginLoader::FindFolder(REELFS_PLUGIN_DIR);
    CPluginLoader::CResult plugins = CPluginLoader::LoadFolder(folder);
    for (const std::string& problem : plugins.Problems)
        std::cerr << "reelfs: " << problem << '\n';
    if (plugins.Loaded.empty())
        std::cerr << "reelfs: no file-system plug-ins in " << folder << '\n';
    // Events and logged statuses go to standard error with -v, else nowhere: the host keeps what has no
    // listener, and a scan of a million files posts a million events.
    if (options.Verbose)
    {
        host.System.EventSink.SetListener(&PrintEvent);
        CEventLog::SetSink(
            [](const CStatus& status)
            {
                ClearStatusLine();
                std::cerr << "logged " << QuoteMessage(status.ToStringWithSource()) << '\n';
            });
        host.Detail = [](const std::string& text)
        {
            ClearStatusLine();
            std::cerr << "reelfs: " << QuoteMessage(text) << '\n';
        };
    }
    else
    {
        host.System.EventSink.SetListener([](const CEvent&) {});
        CEventLog::SetSink([](const CStatus&) {});
    }
    // Notices are printed with or without -v; only events, logged statuses and Detail text depend
    // on it.
    host.Notice = [](const std::string& text)
    {
        ClearStatusLine();
        std::cerr << "reelfs: note: " << QuoteMessage(text) << '\n';
    };
    host.System.Database.SetHolderName("reelfs " + options.Command);
    // The wait shows as a status line only on a terminal; elsewhere no wait listener is set here.
    if (::isatty(STDERR_FILENO) == 1)
        host.System.Database.SetWaitListener(
            [](const CDatabase::CWait& wait)
            {
                if (wait.Ended)
                    ClearStatusLine();
                else
                    ShowStatusLine("waiting for the home database, held by " +
                                   (wait.Holder.empty() ? std::string("another command") : wait.Holder) +
                                   ": " + std::to_string(wait.Waited.count() / 1000) + " s");
            });
    // An empty --home falls back to CSystem::DefaultHomeFolder. A failure to open is printed and
    // answered as ExitFailure.
    CStatus status = host.Open(options.Home.empty() ? CSystem::DefaultHomeFolder() : options.Home);
    return status.Failed() ? Failure(status) : ExitSuccess;
}

int OpenHostAndMount(const GlobalOptions& options, CHost& host, const std::string& image,
                     CSet<CVolume, 1>::pointer& volume)
{
    // A nonzero exit from OpenHost has already been reported, so it is passed on unchanged.
    if (int exit = OpenHost(options, host))
        return exit;
    CStatus status = MountImage(host, image, volume);
    return status.Failed() ? Failure(status) : ExitSuccess;
}

int OpenHostAndImage(const GlobalOptions& options, CHost& host, const std::string& image,
                     CSet<CMedium, 1>::pointer& medium, CTapeImage::IndexKeeping keeping)
{
    if (int exit = OpenHost(options, host))
        return exit;
    CStatus status = host.OpenImage(image, medium, keeping);
    return status.Failed() ? Failure(status) : ExitSuccess;
}

int MountForChange(CHost& host, const CSet<CMedium, 1>::pointer& medium, CSet<CVolume, 1>::pointer& volume)
{
    // Begin comes before the mount, so whatever recognition reads is inside the transaction. On
    // success the transaction is left open for the caller. If Begin or the mount fails, the
    // transaction is rolled back here before the failure is printed.
    CStatus status = host.System.Database.Begin();
    if (status.IsSuccess())
        status = MountImage(host, medium, volume);
    if (status.Failed())
    {
        host.System.Database.Rollback();
        return Failure(status);
    }
    return ExitSuccess;
}

int OpenHostAndMountForChange(const GlobalOptions& options, CHost& host, const std::string& image,
                              CSet<CVolume, 1>::pointer& volume)
{
    CSet<CMedium, 1>::pointer medium;
    // Opens the image with the default index keeping, AtOpen.
    if (int exit = OpenHostAndImage(options, host, image, medium))
        return exit;
    return MountForChange(host, medium, volume);
}

CStatus MountImage(CHost& host, const std::string& image, CSet<CVolume, 1>::pointer& volume)
{
    CSet<CMedium, 1>::pointer medium;
    CStatus status = host.OpenImage(image, medium);
    // Mounting goes through the medium overload, so both overloads give the same warnings.
    return status.Failed() ? status : MountImage(host, medium, volume);
}

CStatus MountImage(CHost& host, const CSet<CMedium, 1>::pointer& medium, CSet<CVolume, 1>::pointer& volume)
{
    // Both checks run only after a successful mount, and neither changes the returned status: a
    // cut tape or records marked bad give a warning, not a failure.
    CStatus status = host.Mount(medium, volume);
    if (status.IsSuccess())
        if (CStatus cut = volume->CheckTapeWhole(0); cut.Failed())
        {
            ClearStatusLine();
            std::cerr << "reelfs: warning: " << QuoteMessage(cut.ToString()) << '\n';
        }
    // If MountedImage gives no tape image, the check for records marked bad is skipped.
    if (const CTapeImage* tape = status.IsSuccess() ? CHost::MountedImage(*volume) : nullptr)
        if (const std::string marked = tape->GetMarkedBadText(); !marked.empty())
        {
            ClearStatusLine();
            std::cerr << "reelfs: warning: " << QuoteMessage("tape image " + tape->GetPath() + ": " + marked)
                      << '\n';
        }
    return status;
}

void ShowStatusLine(const std::string& text)
{
    // A carriage return followed by erase-to-end-of-line puts the new text over the old in place;
    // the flush shows it at once.
    std::cerr << "\r\033[K" << text << std::flush;
    StatusLineShown = true;
}

// Decided once per line: when standard error is not a terminal, Update never shows anything.
ProgressLine::ProgressLine() : Shown(::isatty(STDERR_FILENO) == 1) {}

// A default time point means nothing has been shown yet, so the first call is due. After that, a
// call is due only once 250 ms have passed since the last shown update. For example, calls at 0,
// 100 and 300 ms show at 0 and 300.
bool ProgressLine::IsDue()
{
    const auto now = std::chrono::steady_clock::now();
    if (Last != std::chrono::steady_clock::time_point{} && now - Last < std::chrono::milliseconds(250))
        return false;
    Last = now;
    return true;
}

std::string BytesOf(std::uint64_t done, std::uint64_t total)
{
    // A zero total shows 100% instead of dividing by zero. The multiplication by 100 comes before
    // the division, so 512 of 2048 gives 25.
    return std::to_string(done) + " of " + std::to_string(total) + " bytes (" +
           std::to_string(total ? done * 100 / total : 100) + "%)";
}

void ClearStatusLine()
{
    if (StatusLineShown)
        std::cerr << "\r\033[K" << std::flush;
    // The flag is reset either way, so a second clear writes nothing.
    StatusLineShown = false;
}

// The first "--" is swallowed and ends the options for good; any later "--" is an operand. A
// one-character text such as "-", or one not beginning with '-', is an operand and is left in
// place. For -b 512 -- -x, -b is returned, then nothing for 512.
std::optional<std::string> ArgumentReader::TakeOption()
{
    if (!OptionsEnded && !AtEnd() && Args[Next] == "--")
    {
        OptionsEnded = true;
        ++Next;
    }
    if (OptionsEnded || AtEnd() || Args[Next].size() < 2 || Args[Next][0] != '-')
        return std::nullopt;
    return Args[Next++];
}

std::optional<std::string> ArgumentReader::TakeValue()
{
    if (AtEnd())
        return std::nullopt;
    return Args[Next++];
}

// Each pass takes either an option or an operand. The AtEnd check after an empty TakeOption is
// needed because TakeOption may have swallowed a final "--", leaving nothing to take. It stops at
// the first problem onOption answers, leaving the remaining arguments untaken.
std::string ArgumentReader::TakeAll(std::vector<std::string>& operands,
                                    const std::function<std::string(const std::string& option)>& onOption)
{
    while (!AtEnd())
    {
        if (auto option = TakeOption())
        {
            if (std::string problem = onOption(*option); !problem.empty())
                return problem;
        }
        else if (!AtEnd())
            operands.push_back(TakeOperand());
    }
    return {};
}

} // namespace reelfs
