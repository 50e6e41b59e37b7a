#include "FileSystems/MxfReelFS/CMXFOnTapeFile.h"

#include "FileSystems/TapeFS/FileSystemErrors.h"
#include "mxf/Diagnostics.h"
#include "mxf/Hex.h"
#include "vnservice/CArchiveFileSystemOperation.h"
#include "vnservice/CBlockBuffer.h"
#include "vnservice/COperationStatus.h"
#include "vnservice/CVolume.h"
#include "win/Allocation.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// The part of a file that a read only checks: the drive hands it no byte.
class CCheckedPart : public CBlockBuffer::CStream
{
public:
    CStatus Write(const std::uint8_t*, std::size_t) override { return CStatus::Success(); }
    bool OnlyChecks() const override { return true; }
};
} // namespace

CMXFOnTapeFile::CMXFOnTapeFile(CArchiveFileSystemOperation* operation, std::uint32_t blockSize,
                               CBlockBuffer* blockBuffer)
    : Operation(operation), Volume(static_cast<CVolume*>(operation->TargetResource)), BlockSize(blockSize),
      BlockBuffer(blockBuffer)
{
}

bool CMXFOnTapeFile::Truncate(std::int64_t)
{
    return false;
}

int CMXFOnTapeFile::Seek(std::uint64_t position)
{
    Position = position;
    return 0;
}

std::int64_t CMXFOnTapeFile::SeekEnd()
{
    Position = FileLength;
    return static_cast<std::int64_t>(FileLength);
}

std::int64_t CMXFOnTapeFile::FileSize()
{
    return FileLength == 0 ? -1 : static_cast<std::int64_t>(FileLength);
}

std::int64_t CMXFOnTapeFile::Write(const mxf::DataChunkPtr&)
{
    return -1;
}

std::int64_t CMXFOnTapeFile::Write(const mxf::DataChunk&)
{
    return -1;
}

std::int64_t CMXFOnTapeFile::Write(const std::uint8_t*, std::uint64_t)
{
    return -1;
}

std::uint64_t CMXFOnTapeFile::CacheLimit() const
{
    return std::max<std::uint64_t>(4, CacheBytes / std::max<std::uint32_t>(BlockSize, 1));
}

void CMXFOnTapeFile::MakeRoom()
{
    while (Cache.size() >= CacheLimit() && !UseOrder.empty())
    {
        Cache.erase(UseOrder.front());
        UseOrder.pop_front();
    }
}

void CMXFOnTapeFile::Forget(std::uint64_t index)
{
    const auto found = Cache.find(index);
    if (found == Cache.end())
        return;
    if (index != 0)
        UseOrder.erase(found->second.Use);
    Cache.erase(found);
}

CMXFOnTapeFile::CachedBlock* CMXFOnTapeFile::Cached(std::uint64_t index)
{
    const auto found = Cache.find(index);
    if (found == Cache.end())
        return nullptr;
    if (index != 0)
        UseOrder.splice(UseOrder.end(), UseOrder, found->second.Use);
    return &found->second;
}

CMXFOnTapeFile::CachedBlock* CMXFOnTapeFile::NewBlock(std::uint64_t index)
{
    MakeRoom();
    if (AllocationFault::ShouldFail())
        return nullptr;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[BlockSize]);
    if (!buffer)
        return nullptr;
    // The block's place in the order is made first and moved in once the entry stands, so that memory
    // running out on the way leaves no half-made entry.
    try
    {
        std::list<std::uint64_t> use;
        if (index != 0)
            use.push_back(index);
        const auto entry =
            Cache
                .emplace(index,
                         CachedBlock{std::move(buffer), index != 0 ? use.begin() : UseOrder.end(), BlockSize})
                .first;
        UseOrder.splice(UseOrder.end(), use);
        return &entry->second;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

CMXFOnTapeFile::BlockTarget CMXFOnTapeFile::CacheBlock(std::uint64_t index)
{
    CachedBlock* block = Cached(index);
    if (!block)
        block = NewBlock(index);
    if (!block)
        return {nullptr, nullptr};
    return {block->Buffer.get(), &block->Bytes};
}

CMXFOnTapeFile::CachedBlock* CMXFOnTapeFile::FillBlock(std::uint64_t index, CStatus& failure)
{
    CachedBlock* block = NewBlock(index);
    if (!block)
        return nullptr;
    BlockBuffer->Clear();
    CStatus status = BlockBuffer->Append(block->Buffer.get(), BlockSize, nullptr);
    // The drive says how many bytes it delivered: fewer than a block only from the short last record of
    // the tape file; a short record before others fails.
    if (status.IsSuccess())
        status =
            Volume
                ->ReadBlocksOperation(Operation, BlockSize, Operation->ReplicaIndex, 1, FirstBlock + index, 0,
                                      BlockSize, BlockBuffer, 0, false, &block->Bytes)
                .AwaitCompletion();
    if (status.IsSuccess())
        return block;
    // A later read asks the drive again; the drive's status goes no further than this short read.
    failure = status.NotPropagated();
    Forget(index);
    return nullptr;
}

bool CMXFOnTapeFile::HoldsMisfitRecord(std::uint64_t blocks)
{
    if (blocks == 0)
        return false;
    // The first byte of the last block, from the file's first block with the bytes before it skipped: the
    // drive finds every record it passes over whole or fails naming the first that is not, then checks
    // the last one.
    CCheckedPart part;
    BlockBuffer->Clear();
    CStatus status = BlockBuffer->Append(&part);
    if (status.IsSuccess())
        status = Volume
                     ->ReadBlocksOperation(Operation, BlockSize, Operation->ReplicaIndex, 1, FirstBlock,
                                           (blocks - 1) * BlockSize, 1, BlockBuffer, 0, false, nullptr)
                     .AwaitCompletion();
    BlockBuffer->Clear();
    return IsMisfitRecord(status);
}

std::int64_t CMXFOnTapeFile::Copy(std::uint8_t* destination, std::uint64_t size, CStatus& failure)
{
    std::int64_t total = 0;
    while (size > 0)
    {
        const std::uint64_t index = Position / BlockSize;
        const std::uint64_t offset = Position % BlockSize;
        const CachedBlock* block = Cached(index);
        if (!block)
            block = FillBlock(index, failure);
        // A short block is the tape file's last: nothing of the file lies past its bytes.
        if (!block || offset >= block->Bytes)
            return -1;
        const std::uint64_t n = std::min<std::uint64_t>(size, block->Bytes - offset);
        std::memcpy(destination, block->Buffer.get() + offset, n);
        Position += n;
        destination += n;
        size -= n;
        total += static_cast<std::int64_t>(n);
    }
    return total;
}

std::int64_t CMXFOnTapeFile::TryRead(std::uint8_t* destination, std::uint64_t size)
{
    CStatus failure;
    return Copy(destination, size, failure);
}

std::uint64_t CMXFOnTapeFile::Read(std::uint8_t* buffer, std::uint64_t size)
{
    if (size == 0)
        return 0;
    const std::uint64_t at = Position;
    CStatus failure;
    const std::int64_t got = Copy(buffer, size, failure);
    if (got < 0)
    {
        // Only a read that the reading of the file needs keeps a block the drive cannot give whole, to say
        // why; a look past what it needs (TryRead) leaves no trace.
        if (IsDamagedBlock(failure) && DamagedBlock.IsSuccess())
            DamagedBlock = failure;
        mxf::DiagnosticDamage("Error reading file \"%s\" at 0x%s - %s\n", Name.c_str(),
                              mxf::HexText64(at, 8).c_str(), "the tape block could not be read");
        return 0;
    }
    return static_cast<std::uint64_t>(got);
}
