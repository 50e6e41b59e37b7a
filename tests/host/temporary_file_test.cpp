// Files written under a temporary name: one that is committed takes its name, and the permissions of any
// file made there, one dropped is removed, and a handler's RemoveAll removes every one still held. Each
// file the process holds takes one of a fixed number of places, which a commit or a drop gives back. A
// signal that comes as a file is being made is handled at once, and the thread's signals are as they
// were after Create, whether it made a file or not. A signal that comes as a file takes its name is
// handled once it has it and the commit listener has been told.
#include "vnservice/CTemporaryFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// Set by a test: the next call that blocks SIGUSR1 on a thread raises it first, as a signal that comes
// just then.
std::atomic<bool> RaiseOnBlock{false};
volatile std::sig_atomic_t Handled = 0;

// What the rename of a test does besides renaming, and what the listener and the handler saw.
enum class RenameDoes
{
    SignalBefore,
    SignalAfter,
    SignalAndFail,
};
RenameDoes Renaming = RenameDoes::SignalBefore;
const char* Target = nullptr;
volatile std::sig_atomic_t Told = 0;
volatile std::sig_atomic_t HandledInPlace = -1;
volatile std::sig_atomic_t HandledTold = -1;
} // namespace

// Stands in front of the C library's, for every caller in the process.
extern "C" __attribute__((visibility("default"))) int pthread_sigmask(int how, const sigset_t* set,
                                                                      sigset_t* old)
{
    using Call = int (*)(int, const sigset_t*, sigset_t*);
    static const Call next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "pthread_sigmask"));
    if (set && how != SIG_UNBLOCK && sigismember(set, SIGUSR1) == 1 && RaiseOnBlock.exchange(false))
        ::raise(SIGUSR1);
    return next(how, set, old);
}

namespace
{
std::map<std::string, std::string> Contents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        contents[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return contents;
}

// RemoveAll is for a process about to end, whose table places it keeps: it runs in a child process, and
// the objects of this one give their places back.
TEST(TemporaryFile, committed_files_take_their_name_and_every_other_goes)
{
    TempFolder temp("reelfs-temporary-");
    const std::filesystem::path folder = temp.Path();
    const mode_t mask = ::umask(027);
    std::vector<std::unique_ptr<CTemporaryFile>> held;
    for (int i = 0; i < CTemporaryFile::MaxOpen; ++i)
    {
        held.push_back(std::make_unique<CTemporaryFile>());
        const int descriptor = held.back()->Create(folder / ("f" + std::to_string(i)));
        ASSERT_GE(descriptor, 0) << i;
        EXPECT_TRUE(
            held.back()->GetPath().starts_with((folder / ("f" + std::to_string(i) + ".reelfs-")).string()));
        EXPECT_EQ(::write(descriptor, "data", 4), 4);
        ::close(descriptor);
    }
    // No place is left until one is given back, by a commit or by dropping a file.
    CTemporaryFile extra;
    EXPECT_EQ(extra.Create(folder / "extra"), -1);
    EXPECT_EQ(errno, EMFILE);
    std::ofstream(folder / "f0") << "the file before";
    ASSERT_TRUE(held[0]->Commit());
    EXPECT_TRUE(held[0]->GetPath().empty());
    held[1].reset();
    // An object that makes another file drops the one it held.
    for (const std::string name : {"extra", "more"})
    {
        const int descriptor = extra.Create(folder / name);
        ASSERT_GE(descriptor, 0) << name;
        ::close(descriptor);
    }
    auto names = Contents(folder);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(CTemporaryFile::MaxOpen));
    EXPECT_FALSE(names.lower_bound("extra")->first.starts_with("extra"));

    const pid_t child = ::fork();
    if (child == 0)
    {
        CTemporaryFile::RemoveAll();
        ::_exit(0);
    }
    int status = 1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Contents(folder), (std::map<std::string, std::string>{{"f0", "data"}}));
    struct stat info;
    ASSERT_EQ(::stat((folder / "f0").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ::umask(mask);
}

// A handler that ends the process runs RemoveAll, which waits for a file whose name is being written into
// the table: a signal on the thread that writes it would wait for ever. In a child process, which such
// a wait would keep from its end: an alarm ends it then.
TEST(TemporaryFile, a_signal_as_a_file_is_made_is_handled_at_once_and_signals_are_as_they_were_after)
{
    TempFolder temp("reelfs-temporary-");
    const std::filesystem::path folder = temp.Path();
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::alarm(10);
        struct sigaction action = {};
        action.sa_handler = [](int)
        {
            CTemporaryFile::RemoveAll();
            Handled = 1;
        };
        ::sigaction(SIGUSR1, &action, nullptr);
        sigset_t before;
        pthread_sigmask(SIG_SETMASK, nullptr, &before);
        auto unchanged = [&]
        {
            sigset_t now;
            pthread_sigmask(SIG_SETMASK, nullptr, &now);
            for (int signal = 1; signal < 32; ++signal)
                if (sigismember(&now, signal) != sigismember(&before, signal))
                    return false;
            return true;
        };
        int failed = 0;
        std::vector<std::unique_ptr<CTemporaryFile>> held;
        for (int i = 0; i <= CTemporaryFile::MaxOpen; ++i)
        {
            // The first is made as the signal comes; the last finds no place left.
            RaiseOnBlock = i == 0;
            held.push_back(std::make_unique<CTemporaryFile>());
            const int descriptor = held.back()->Create(folder / ("f" + std::to_string(i)));
            if ((descriptor >= 0) != (i < CTemporaryFile::MaxOpen) || !unchanged())
                failed |= 1;
            if (descriptor >= 0)
                ::close(descriptor);
        }
        if (!Handled || RaiseOnBlock)
            failed |= 2;
        // The handler ran before the file was made, which is held as any other.
        if (!std::filesystem::exists(held[0]->GetPath()))
            failed |= 4;
        held.clear();
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// The handler of a signal that comes as the rename runs, before or after it takes effect, runs once the
// file has its name and the listener has been told; after a rename that fails, with the listener not
// told and the file still held. In a child process, which the listener and the rename are set for.
TEST(TemporaryFile, a_signal_as_a_file_takes_its_name_is_handled_once_it_has_it)
{
    for (const RenameDoes does :
         {RenameDoes::SignalBefore, RenameDoes::SignalAfter, RenameDoes::SignalAndFail})
    {
        SCOPED_TRACE(static_cast<int>(does));
        TempFolder temp("reelfs-temporary-");
        const std::string target = (temp.Path() / "f").string();
        const pid_t child = ::fork();
        if (child == 0)
        {
            Renaming = does;
            Target = target.c_str();
            struct sigaction action = {};
            action.sa_handler = [](int)
            {
                struct stat info;
                HandledInPlace = ::stat(Target, &info) == 0 && info.st_size == 4;
                HandledTold = Told;
            };
            ::sigaction(SIGUSR1, &action, nullptr);
            CTemporaryFile::SetCommitListener([] { Told = 1; });
            CTemporaryFile::SetRenameCall(
                [](const char* from, const char* to)
                {
                    if (Renaming != RenameDoes::SignalAfter)
                        ::kill(::getpid(), SIGUSR1);
                    if (Renaming == RenameDoes::SignalAndFail)
                    {
                        errno = EXDEV;
                        return -1;
                    }
                    const int renamed = ::rename(from, to);
                    if (Renaming == RenameDoes::SignalAfter)
                        ::kill(::getpid(), SIGUSR1);
                    return renamed;
                });
            CTemporaryFile file;
            const int descriptor = file.Create(target);
            const bool written = descriptor >= 0 && ::write(descriptor, "data", 4) == 4;
            ::close(descriptor);
            const bool committed = file.Commit();
            const int error = errno;
            const bool fails = Renaming == RenameDoes::SignalAndFail;
            int failed = 0;
            if (!written || committed == fails || (fails && (error != EXDEV || file.GetPath().empty())))
                failed |= 1;
            if (HandledInPlace != !fails || HandledTold != !fails || Told != !fails)
                failed |= 2;
            ::_exit(failed);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
} // namespace
