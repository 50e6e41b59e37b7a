// Builds small tape images for the tests: files of records, each file closed by a mark. Record bytes
// are a pattern of the record's index and offset, so a test can tell which bytes it got. Images of
// damaged tapes, with records marked bad and erase gaps, are written word by word, as no writer of ours
// writes them.
#pragma once

#include "vnservice/CTapeMedium.h"

#include "TapeRecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

inline std::uint8_t PatternByte(std::size_t record, std::size_t offset)
{
    return static_cast<std::uint8_t>(record * 31 + offset * 7 + offset / 256);
}

// `layout` holds one length per record and 0 for a mark.
inline std::string BuildTape(const std::string& name, const std::vector<std::uint32_t>& layout)
{
    auto path = (std::filesystem::temp_directory_path() /
                 ("reelfs-drive-" + name + "-" + std::to_string(::getpid()) + ".tap"))
                    .string();
    std::vector<std::vector<std::string>> tapeFiles(1);
    for (std::size_t entry = 0; entry < layout.size(); ++entry)
    {
        if (layout[entry] == 0)
        {
            tapeFiles.emplace_back();
            continue;
        }
        std::string bytes(layout[entry], '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(PatternByte(entry, i));
        tapeFiles.back().push_back(std::move(bytes));
    }
    // Records after the last mark end the image.
    const bool closed = tapeFiles.back().empty();
    if (closed)
        tapeFiles.pop_back();
    WriteRecords(path, tapeFiles, closed);
    return path;
}

// In a layout for BuildDamagedTape: a record of `length` bytes that the drive read with an error, and
// an erase gap, which is no block of the tape.
constexpr std::uint32_t MarkedBad(std::uint32_t length)
{
    return 0x80000000 | length;
}
constexpr std::uint32_t EraseGap = 0xFFFFFFFE;

// As BuildTape, with MarkedBad records and EraseGap words among the records and marks; the bytes of each
// record follow the pattern of its block, a marked record's too.
inline std::string BuildDamagedTape(const std::string& name, const std::vector<std::uint32_t>& layout)
{
    auto path = (std::filesystem::temp_directory_path() /
                 ("reelfs-drive-" + name + "-" + std::to_string(::getpid()) + ".tap"))
                    .string();
    std::ofstream out(path, std::ios::binary);
    auto word = [&](std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out.put(static_cast<char>(value >> (8 * i)));
    };
    std::size_t block = 0;
    for (std::uint32_t entry : layout)
    {
        word(entry);
        if (entry == 0 || entry == EraseGap)
        {
            block += entry == 0;
            continue;
        }
        const std::uint32_t length = entry & 0x00FFFFFF;
        for (std::size_t i = 0; i < length; ++i)
            out.put(static_cast<char>(PatternByte(block, i)));
        if (length & 1)
            out.put('\0');
        word(entry);
        ++block;
    }
    return path;
}
