/*
 * Gives a fragment its name within the archive and writes the bytes a read delivers to the
 * fragment's descriptor, counting each one against Length.
 */
#include "vnservice/CVantrelFragmentImpl.h"

#include "vnservice/ErrorGenerators.h"
#include "vnservice/HostErrors.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

CFileName CVantrelFragmentImpl::GetArchiveFileName() const
{
    const WString& path = FileName.GetText();
    // A catalogue path "0/a/b" becomes "a/b"; "0" alone or "0x/b" are kept whole.
    if (path.size() >= 2 && path[0] == u'0' && path[1] == u'/')
        return CFileName(path.substr(2));
    return FileName;
}

CStatus CVantrelFragmentImpl::CDescriptorStream::Write(const std::uint8_t* data, std::size_t size)
{
    // Checked before anything is written, so a write that would pass Length delivers no part of
    // itself.
    if (Delivered + size > Length)
        return CErrorGenMessage("Fragment", __LINE__, HostErrorDrive, {"more bytes than the fragment holds"});
    // A stream that only checks drops what the file system writes itself (a sparse file's expanded data).
    if (CheckOnly)
    {
        Delivered += size;
        return CStatus::Success();
    }
    // ::write may take fewer bytes than asked: of 10 bytes, 4 taken leaves 6 for the next pass.
    while (size > 0)
    {
        ssize_t done = ::write(Descriptor, data, size);
        if (done < 0)
        {
            // A signal cut the write short before it wrote anything; it is tried again.
            if (errno == EINTR)
                continue;
            return CErrorGenMessage("Fragment", __LINE__, HostErrorOsError,
                                    {std::string("cannot write the fragment: ") + std::strerror(errno)});
        }
        data += done;
        size -= static_cast<std::size_t>(done);
        Delivered += static_cast<std::uint64_t>(done);
    }
    return CStatus::Success();
}
