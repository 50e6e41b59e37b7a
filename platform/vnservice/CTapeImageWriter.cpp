/*
 * Writes a tape image entry by entry. Begin writes an existing non-regular path, such as a device
 * or pipe, directly, and any other path through a temporary file beside it. WriteRecord and
 * WriteMark frame each entry and hand its parts to Write, which loops until the system has taken
 * every byte. Finish closes the descriptor and gives a temporary file the image's name. Size
 * counts the bytes taken so far, so each failure names the byte where writing stopped.
 */
#include "vnservice/CTapeImageWriter.h"

#include "vnservice/ErrorGenerators.h"
#include "vnservice/HostErrors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>

namespace
{
// The high bit of a length word marks a record as bad, so a written record's length must fit in
// the other 31 bits.
constexpr std::uint32_t MaxRecordLength = 0x7FFFFFFF;

// Least significant byte first: 10240 (0x2800) becomes 00 28 00 00.
void PutLittleEndian32(unsigned char* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::string ErrnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}
} // namespace

CTapeImageWriter::~CTapeImageWriter()
{
    if (Fd >= 0)
        ::close(Fd);
}

CStatus CTapeImageWriter::Fault(int line, const std::string& what) const
{
    return CErrorGenMessage("TapeImage", line, HostErrorTapeImage, {Path, what});
}

CStatus CTapeImageWriter::Begin(const std::string& path)
{
    // A second Begin while a file is open would lose its descriptor, so it is refused.
    if (Fd >= 0)
        return Fault(__LINE__, "is still being written; " + path + " cannot be begun");
    Path = path;
    Size = 0;
    // A device or pipe takes the image as it comes; a file is written under a temporary name beside it,
    // so that a failed write leaves whatever was there before.
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    {
        // No O_CREAT or O_TRUNC: the path already exists and is written as it stands.
        Fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (Fd < 0)
            return Fault(__LINE__, "cannot be opened: " + ErrnoText(errno));
        return CStatus::Success();
    }
    Fd = Temporary.Create(path);
    if (Fd < 0)
        return Fault(__LINE__, "cannot be created: " + ErrnoText(errno));
    return CStatus::Success();
}

// Writes all the parts, in order, however the system splits the write.
CStatus CTapeImageWriter::Write(const iovec* parts, int count)
{
    if (Fd < 0)
        return Fault(__LINE__, "is not being written");
    iovec pending[4];
    // Copied because the parts are advanced in place as writes come back partial; count must be at
    // most 4.
    std::copy(parts, parts + count, pending);
    iovec* next = pending;
    while (count > 0)
    {
        ssize_t done = ::writev(Fd, next, count);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return Fault(__LINE__,
                         "cannot be written at byte " + std::to_string(Size) + ": " + ErrnoText(errno));
        Size += static_cast<std::uint64_t>(done);
        // A write of 100 bytes over a 4-byte length word and a 10240-byte record uses up the word
        // and leaves 96 taken from the record, whose part then starts 96 bytes in with 10144 left;
        // a part of zero length is passed over as soon as it is reached.
        auto left = static_cast<std::size_t>(done);
        while (count > 0 && left >= next->iov_len)
        {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0)
        {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return CStatus::Success();
}

CStatus CTapeImageWriter::WriteRecord(const void* data, std::uint32_t size)
{
    if (size == 0 || size > MaxRecordLength)
        return Fault(__LINE__, "cannot hold a record of " + std::to_string(size) + " bytes, at byte " +
                                   std::to_string(Size));
    unsigned char length[4];
    PutLittleEndian32(length, size);
    // One zero byte follows an odd-length record, keeping each entry an even number of bytes: a
    // 5-byte record takes 4 + 5 + 1 + 4 = 14.
    unsigned char pad = 0;
    iovec parts[4] = {
        {length, sizeof length},
        {const_cast<void*>(data), size},
        {&pad, size & 1u},
        {length, sizeof length},
    };
    return Write(parts, 4);
}

CStatus CTapeImageWriter::WriteMark()
{
    // A mark is a length word of 0, which is why WriteRecord refuses an empty record.
    unsigned char mark[4] = {0, 0, 0, 0};
    iovec part = {mark, sizeof mark};
    return Write(&part, 1);
}

CStatus CTapeImageWriter::Finish()
{
    if (Fd < 0)
        return Fault(__LINE__, "is not being written");
    int fd = Fd;
    // Cleared before the close so that a failed close is not followed by a second one in the
    // destructor.
    Fd = -1;
    if (::close(fd) != 0)
        return Fault(__LINE__, "cannot be closed: " + ErrnoText(errno));
    // An empty temporary path means Begin opened a device or pipe directly, which has no name to
    // be given.
    if (!Temporary.GetPath().empty() && !Temporary.Commit())
        return Fault(__LINE__, "cannot be given its name: " + ErrnoText(errno));
    return CStatus::Success();
}
