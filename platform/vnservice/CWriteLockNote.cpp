#include "vnservice/CWriteLockNote.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The state letter and start time (in clock ticks after boot) of a process, from /proc; false when there
// is no such process.
bool ReadProcess(long long process, char& state, unsigned long long& started)
{
    std::ifstream in("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    // The name in parentheses may hold spaces and parentheses of its own: the fields follow the last one.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 1));
    std::string skipped;
    fields >> state;
    // The start time is the 22nd field; the state is the 3rd.
    for (int field = 4; field < 22 && fields >> skipped; ++field)
    {
    }
    return static_cast<bool>(fields >> started);
}
} // namespace

std::string CWriteLockNote::CHolder::Describe() const
{
    if (State == HolderState::Unknown)
        return {};
    return Name + ", process " + std::to_string(Process) + (State == HolderState::Stopped ? ", stopped" : "");
}

void CWriteLockNote::Write() const
{
    char state = 0;
    unsigned long long started = 0;
    const long long self = ::getpid();
    if (Path.empty() || Name.empty() || !ReadProcess(self, state, started))
        return;
    // Written aside and renamed into place, so that a reader finds a whole note or none.
    const std::string aside = Path + "." + std::to_string(self);
    {
        std::ofstream out(aside, std::ios::trunc);
        out << self << ' ' << started << ' ' << Name << '\n';
        if (!out.flush())
        {
            std::remove(aside.c_str());
            return;
        }
    }
    if (std::rename(aside.c_str(), Path.c_str()) != 0)
        std::remove(aside.c_str());
}

void CWriteLockNote::Refresh() const
{
    if (!Path.empty() && !Name.empty())
        ::utimensat(AT_FDCWD, Path.c_str(), nullptr, 0);
}

void CWriteLockNote::Remove() const
{
    if (!Path.empty() && !Name.empty())
        std::remove(Path.c_str());
}

CWriteLockNote::CHolder CWriteLockNote::Read() const
{
    CHolder holder;
    std::ifstream in(Path);
    unsigned long long noted = 0;
    if (Path.empty() || !(in >> holder.Process >> noted) || holder.Process == ::getpid())
        return {};
    in >> std::ws;
    std::getline(in, holder.Name);
    struct stat info;
    if (::stat(Path.c_str(), &info) == 0)
        holder.Refreshed = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    char state = 0;
    unsigned long long started = 0;
    // A process of that id started at another time is another process: the holder is gone.
    if (!ReadProcess(holder.Process, state, started) || started != noted || state == 'Z' || state == 'X')
        return {};
    holder.State = state == 'T' || state == 't' ? HolderState::Stopped : HolderState::Working;
    return holder;
}
