/*
 * Builds label texts for the Tedial tests, one LF-ended line per entry, and reads the two MXF
 * fixtures that the tests put on tapes.
 */
#include "TedialTape.h"

namespace tdtest
{
std::string Label(const std::vector<std::string_view>& lines)
{
    std::string text;
    // Each line, empty ones included, gets its own LF, so a non-empty label always ends with one.
    for (std::string_view line : lines)
        (text += line) += '\n';
    return text;
}

std::string ValidLabel(std::string_view name)
{
    return Label({"554362111000", "A", "B", name, "D", "25/12/2020 10:30"});
}

Bytes MxfFile()
{
    return ReadFixture("ffmpeg/tedial.mxf");
}

Bytes GStreamerFile()
{
    return ReadFixture("gstreamer-mxf/jpeg2000.mxf");
}
} // namespace tdtest
