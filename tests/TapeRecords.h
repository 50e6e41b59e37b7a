// Tape images for the tests, written record by record by the system's own image writer: tape files of
// records as a writer cut them, each tape file closed by a file mark. Images of damaged tapes (records
// marked bad, erase gaps) are made from these by the tests that need them. A step that fails ends the
// test (RequireSuccess).
#pragma once

#include "vnservice/CTapeImageWriter.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Ends the test when a step it cannot go on without fails: the test framework takes the exception for
// the test's failure, wherever the step was taken (in a fixture's helper that returns what it made too,
// where an assertion would only end the helper).
inline void RequireSuccess(const CStatus& status, const std::string& step)
{
    if (status.Failed())
        throw std::runtime_error(step + ": " + status.ToString());
}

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
    const std::string step = "cannot write the tape image " + path;
    CTapeImageWriter writer;
    RequireSuccess(writer.Begin(path), step);
    for (std::size_t i = 0; i < tapeFiles.size(); ++i)
    {
        for (const std::string& record : tapeFiles[i])
            RequireSuccess(writer.WriteRecord(record.data(), static_cast<std::uint32_t>(record.size())),
                           step);
        if (markAfterLast || i + 1 < tapeFiles.size())
            RequireSuccess(writer.WriteMark(), step);
    }
    RequireSuccess(writer.Finish(), step);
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
