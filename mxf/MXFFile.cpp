// Opening, positioning, reading and writing of MXF files on disk, behind adopted handles and in memory.
#include "mxf/MXFFile.h"

#include "mxf/Diagnostics.h"
#include "mxf/Hex.h"

#include "crt/LowIO.h"

#include <algorithm>
#include <cstring>

namespace mxf
{

// Calling Close here closes a handle this object opened, and leaves an adopted handle to whoever
// passed it in.
MXFFile::~MXFFile()
{
    // Not the virtual Close: a subclass is gone by now.
    MXFFile::Close();
}

bool MXFFile::Open(const std::string& path, bool readOnly)
{
    if (IsOpen)
        Close();
    // The flags and Name are set before the open can fail. A failed open therefore leaves a closed
    // disk file that reports the path as its name.
    IsMemoryFile = false;
    IsExternalHandle = false;
    Name = path;
    Handle = crt::Open(path.c_str(), readOnly ? crt::OpenMode::ReadOnly : crt::OpenMode::ReadWrite);
    // Close has already cleared IsOpen, so after a failed open every later read and write is
    // refused.
    if (Handle < 0)
        return false;
    IsOpen = true;
    // FindRunIn leaves the position on the first partition key. When it returns false, the file
    // stays open at physical byte 0.
    return FindRunIn();
}

bool MXFFile::OpenNew(const std::string& path)
{
    if (IsOpen)
        Close();
    IsMemoryFile = false;
    IsExternalHandle = false;
    Name = path;
    Handle = crt::Open(path.c_str(), crt::OpenMode::CreateNew);
    if (Handle < 0)
        return false;
    IsOpen = true;
    // Close never resets RunInSize. Without this line, a run-in found in a file opened earlier
    // would shift every position in the new file.
    RunInSize = 0;
    return true;
}

bool MXFFile::OpenMemory(const DataChunkPtr& buffer, std::uint64_t offset)
{
    if (IsOpen)
        Close();
    IsMemoryFile = true;
    IsExternalHandle = false;
    Name = "Memory File";
    RunInSize = 0;
    // A null buffer is replaced by a new empty chunk, so writes can grow a memory file from
    // nothing.
    Buffer = buffer ? buffer : DataChunkPtr(new DataChunk);
    if (Buffer->GetGranularity() == 0)
        Buffer->SetGranularity(0x10000);
    // BufferOffset is the file position of the buffer's first byte, and BufferPosition is an
    // absolute position. With offset 1000, position 1010 is byte 10 of the buffer.
    BufferOffset = offset;
    BufferPosition = offset;
    IsOpen = true;
    return true;
}

bool MXFFile::OpenHandle(int handle)
{
    if (IsOpen)
        Close();
    IsMemoryFile = false;
    IsExternalHandle = true;
    Name = "Existing Open File";
    Handle = handle;
    // A negative handle is stored but fails the open. IsOpen stays false, so Close never touches
    // that handle.
    if (handle < 0)
        return false;
    IsOpen = true;
    return FindRunIn();
}

bool MXFFile::Close()
{
    if (IsOpen)
    {
        // An adopted handle is left open for its owner to close. A memory file only drops its
        // buffer.
        if (IsMemoryFile)
            Buffer = nullptr;
        else if (!IsExternalHandle)
            crt::Close(Handle);
    }
    IsOpen = false;
    return true;
}

bool MXFFile::Truncate(std::int64_t position)
{
    if (!IsOpen)
        return true;
    if (IsMemoryFile)
        return false;
    if (IsExternalHandle)
        return true;
    // The position comes straight from the handle, so unlike Tell() it includes the run-in. The
    // cut is made at that physical offset.
    if (position == -1)
        position = crt::Tell(Handle);
    return position >= 0 && crt::ChangeSize(Handle, position) == 0;
}

std::uint64_t MXFFile::Tell()
{
    if (!IsOpen)
        return 0;
    // Memory files get RunInSize 0 when opened, so their Tell is the absolute position including
    // BufferOffset. For a disk file with an 8-byte run-in and the handle at byte 24, Tell returns
    // 16.
    if (IsMemoryFile)
        return BufferPosition - RunInSize;
    return static_cast<std::uint64_t>(crt::Tell(Handle)) - RunInSize;
}

int MXFFile::Seek(std::uint64_t position)
{
    if (!IsOpen)
        return 0;
    if (IsMemoryFile)
    {
        // A memory seek always succeeds, even past the buffer's end. Reads there return nothing,
        // and a write there grows the buffer up to the position.
        BufferPosition = position + RunInSize;
        return 0;
    }
    return crt::Seek(Handle, static_cast<std::int64_t>(position + RunInSize), crt::Origin::Start) < 0 ? -1
                                                                                                      : 0;
}

std::int64_t MXFFile::SeekEnd()
{
    if (!IsOpen)
        return 0;
    if (IsMemoryFile)
    {
        DiagnosticError("MXFFile::SeekEnd() not supported on memory files\n");
        // The end of a memory file is the buffer size plus BufferOffset.
        BufferPosition = Buffer->Size() + BufferOffset;
        return static_cast<std::int64_t>(Tell());
    }
    return crt::Seek(Handle, 0, crt::Origin::End) < 0 ? -1 : 0;
}

bool MXFFile::Eof()
{
    if (!IsOpen)
        return true;
    if (IsMemoryFile)
    {
        DiagnosticError("MXFFile::Eof() not supported on memory files\n");
        // Answered anyway, from the position, so that a caller's loop still ends.
        return BufferPosition - BufferOffset >= Buffer->Size();
    }
    return crt::Eof(Handle) != 0;
}

std::int64_t MXFFile::FileSize()
{
    if (!IsOpen || IsMemoryFile)
        return -1;
    // The length comes from the handle and includes the run-in; BytesLeft subtracts it.
    return crt::FileLength(Handle);
}

std::uint64_t MXFFile::Read(std::uint8_t* buffer, std::uint64_t size)
{
    if (size == 0)
        return 0;
    // A closed memory file has no buffer left: it reads as a closed disk file does.
    if (IsMemoryFile && IsOpen)
        return MemoryRead(buffer, size);
    // The qualified call keeps a subclass's TryRead out of Read's path.
    const std::int64_t got = MXFFile::TryRead(buffer, size);
    // A negative count means a read error or a closed file. It is reported as damage at the
    // current position, and 0 is returned, so callers see a short read.
    if (got < 0)
    {
        DiagnosticDamage("Error reading file \"%s\" at 0x%s - %s\n", Name.c_str(),
                         HexText64(Tell(), 8).c_str(), IsOpen ? crt::ErrorText() : "file is not open");
        return 0;
    }
    return static_cast<std::uint64_t>(got);
}

std::int64_t MXFFile::TryRead(std::uint8_t* buffer, std::uint64_t size)
{
    // Clipping to the bytes left makes a read at the end return 0 quietly, instead of raising
    // MemoryRead's diagnostic.
    if (IsMemoryFile && IsOpen)
        size = std::min(size, BytesLeft());
    if (size == 0)
        return 0;
    if (IsMemoryFile && IsOpen)
        return static_cast<std::int64_t>(MemoryRead(buffer, size));
    return IsOpen ? crt::Read(Handle, buffer, size) : -1;
}

DataChunkPtr MXFFile::Read(std::uint64_t size)
{
    return ReadValueBytes(size);
}

DataChunkPtr MXFFile::ReadValueBytes(std::uint64_t length)
{
    // The whole length is never allocated up front: it comes from the file and may be anything. Where the
    // size of the file is known the read stops at its end; elsewhere the chunk doubles as bytes come, so
    // that the copying stays linear, and ends with the bytes that came.
    length = std::min(length, BytesLeft());
    DataChunkPtr chunk(new DataChunk);
    std::uint64_t done = 0;
    // The first piece is 64 KiB, and each later piece equals everything read so far. For length
    // 300000 the chunk grows to 65536, 131072, 262144 and then 300000.
    std::uint64_t piece = 1 << 16;
    while (done < length)
    {
        const std::uint64_t want = std::min(piece, length - done);
        chunk->Resize(done + want);
        const std::uint64_t got = Read(chunk->Data() + done, want);
        done += got;
        // A short read means the file has ended or failed. The loop stops, and the chunk is
        // trimmed to the bytes that arrived.
        if (got < want)
            break;
        piece = done;
    }
    chunk->Resize(done);
    return chunk;
}

bool MXFFile::ZerosToEnd()
{
    std::uint8_t piece[4096];
    for (;;)
    {
        // Each step reads at most 4096 bytes, and never past a known end.
        const std::uint64_t want = std::min<std::uint64_t>(sizeof piece, BytesLeft());
        if (want == 0)
            return true;
        const std::int64_t got = TryRead(piece, want);
        // Only the bytes actually read are checked. A read error counts as not zeros.
        if (got < 0 || std::any_of(piece, piece + got, [](std::uint8_t byte) { return byte != 0; }))
            return false;
        // A file whose size is not known ends where a read comes short.
        if (static_cast<std::uint64_t>(got) < want)
            return true;
    }
}

std::uint64_t MXFFile::BytesLeft()
{
    if (IsMemoryFile && IsOpen && Buffer)
    {
        const std::uint64_t index = BufferPosition - BufferOffset;
        // A position before the buffer, or at or past its end, leaves nothing.
        return BufferPosition >= BufferOffset && index < Buffer->Size() ? Buffer->Size() - index : 0;
    }
    const std::int64_t size = FileSize();
    // An unknown size gives all ones, so a std::min taken against BytesLeft sets no limit.
    if (size < 0)
        return ~std::uint64_t{0};
    // The run-in is taken off the physical size to match Tell. With size 1000, run-in 100 and Tell
    // 850, 50 bytes are left; a size below the run-in gives an end of 0.
    const std::uint64_t end = static_cast<std::uint64_t>(size) - std::min<std::uint64_t>(size, RunInSize);
    const std::uint64_t at = Tell();
    return at < end ? end - at : 0;
}

std::int64_t MXFFile::Write(const DataChunkPtr& data)
{
    // A null chunk writes nothing and returns 0.
    return data ? Write(data->Data(), data->Size()) : 0;
}

std::int64_t MXFFile::Write(const DataChunk& data)
{
    return Write(data.Data(), data.Size());
}

std::int64_t MXFFile::Write(const std::uint8_t* buffer, std::uint64_t size)
{
    if (!IsOpen)
        return -1;
    // A memory write grows the buffer as needed and writes every byte.
    if (IsMemoryFile)
        return static_cast<std::int64_t>(MemoryWrite(buffer, size));
    return crt::Write(Handle, buffer, size);
}

int MXFFile::Flush()
{
    // Closed files and memory files have nothing to commit, and report 0.
    if (!IsOpen || IsMemoryFile)
        return 0;
    return crt::Commit(Handle);
}

std::uint64_t MXFFile::MemoryWrite(const std::uint8_t* buffer, std::uint64_t size)
{
    if (!Buffer)
    {
        DiagnosticError("Cannot currently write to a memory file that is not open\n");
        return 0;
    }
    // Before BufferOffset the index would wrap around as an unsigned value, so the write is
    // refused.
    if (BufferPosition < BufferOffset)
    {
        DiagnosticError("Cannot currently write to a memory file before the buffer start\n");
        return 0;
    }
    const std::uint64_t index = BufferPosition - BufferOffset;
    // The buffer grows to cover the whole write, including any gap between its old end and the
    // position.
    if (index + size > Buffer->Size())
        Buffer->Resize(index + size);
    if (size)
        std::memcpy(Buffer->Data() + index, buffer, size);
    BufferPosition += size;
    return size;
}

std::uint64_t MXFFile::MemoryRead(std::uint8_t* buffer, std::uint64_t size)
{
    if (!Buffer)
    {
        DiagnosticError("Cannot currently read from a memory file that is not open\n");
        return 0;
    }
    if (BufferPosition < BufferOffset)
    {
        DiagnosticError("Cannot currently read from a memory file before the buffer start\n");
        return 0;
    }
    const std::uint64_t index = BufferPosition - BufferOffset;
    if (index >= Buffer->Size())
    {
        DiagnosticError("Cannot currently read beyond the end of a memory file buffer\n");
        return 0;
    }
    // The copy stops at the buffer's end, so it may be shorter than size.
    const std::uint64_t count = std::min(size, Buffer->Size() - index);
    std::memcpy(buffer, Buffer->Data() + index, count);
    BufferPosition += count;
    return count;
}

} // namespace mxf
