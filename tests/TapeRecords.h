// Tape images for the tests, written record by record by the system's own image writer: tape files of
// records as a writer cut them, each tape file closed by a file mark. Images of damaged tapes (records
// marked bad, erase gaps) are made from these by the tests that need them.
#pragma once

#include "vnservice/CTapeImageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The records a writer cuts `bytes` into: `block` bytes each, the last one as long as what is left, or
// zero-padded to a whole block when `padLast`.
inline std::vector<std::string> CutRecords(std::string_view bytes, std::size_t block, bool padLast)
{
    std::vector<std::string> records;
    for (std::size_t at = 0; at < bytes.size(); at += block)
    {
        records.emplace_back(bytes.substr(at, block));
        if (padLast)
            records.back().resize(block, '\0');
    }
    return records;
}

// Writes a tape image at `path`: the records of each tape file, each tape file followed by a file mark,
// the last one too unless `markAfterLast` is false (records that end the image).
inline void WriteRecords(const std::string& path, const std::vector<std::vector<std::string>>& tapeFiles,
                         bool markAfterLast = true)
{
    CTapeImageWriter writer;
    ASSERT_TRUE(writer.Begin(path).IsSuccess());
    for (std::size_t i = 0; i < tapeFiles.size(); ++i)
    {
        for (const std::string& record : tapeFiles[i])
            ASSERT_TRUE(
                writer.WriteRecord(record.data(), static_cast<std::uint32_t>(record.size())).IsSuccess());
        if (markAfterLast || i + 1 < tapeFiles.size())
        {
            ASSERT_TRUE(writer.WriteMark().IsSuccess());
        }
    }
    ASSERT_TRUE(writer.Finish().IsSuccess());
}

// Writes a tape image at `path` holding each of `files` (their bytes) as a tape file of `block`-byte records
// (CutRecords), each followed by a mark.
inline void WriteTapeFiles(const std::string& path, std::size_t block, const std::vector<std::string>& files,
                           bool padLast)
{
    std::vector<std::vector<std::string>> tapeFiles;
    for (const std::string& file : files)
        tapeFiles.push_back(CutRecords(file, block, padLast));
    WriteRecords(path, tapeFiles);
}
