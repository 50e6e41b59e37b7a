/*
 * Records each message the mxf diagnostic functions format into one shared recorder under a mutex,
 * sorted into notes, errors and damages, so tests can clear them before a case and read copies
 * after. Errors raised while the report kind is Damage land in both lists.
 */
#include "RecordingDiagnostics.h"

#include "mxf/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace mxftest
{

namespace
{

struct Recorder
{
    std::mutex Lock;
    std::vector<std::string> Notes;
    std::vector<std::string> Errors;
    std::vector<std::string> Damages;
};

Recorder& Record()
{
    // Allocated once and never deleted, so the recorder stays usable during static destruction.
    static auto* recorder = new Recorder;
    return *recorder;
}

void Keep(std::vector<std::string> Recorder::*list, const char* format, va_list arguments)
{
    va_list copy;
    va_copy(copy, arguments);
    // Measures on a copy first because a va_list is consumed once read; a negative result leaves
    // the text empty.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The extra byte lets vsnprintf put its terminator in the string's own null slot.
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    Recorder& recorder = Record();
    std::lock_guard guard(recorder.Lock);
    (recorder.*list).push_back(std::move(text));
}

} // namespace

void ClearDiagnostics()
{
    Recorder& recorder = Record();
    std::lock_guard guard(recorder.Lock);
    recorder.Notes.clear();
    recorder.Errors.clear();
    recorder.Damages.clear();
}

std::vector<std::string> Notes()
{
    Recorder& recorder = Record();
    std::lock_guard guard(recorder.Lock);
    return recorder.Notes;
}

std::vector<std::string> Errors()
{
    Recorder& recorder = Record();
    std::lock_guard guard(recorder.Lock);
    return recorder.Errors;
}

std::vector<std::string> Damages()
{
    Recorder& recorder = Record();
    std::lock_guard guard(recorder.Lock);
    return recorder.Damages;
}

} // namespace mxftest

namespace mxf
{

void DiagnosticNote(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    mxftest::Keep(&mxftest::Recorder::Notes, format, arguments);
    va_end(arguments);
}

void DiagnosticError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Keep consumes the arguments, so the damage record needs its own copy.
    va_list copy;
    va_copy(copy, arguments);
    mxftest::Keep(&mxftest::Recorder::Errors, format, arguments);
    if (CurrentReportKind() == ReportKind::Damage)
        mxftest::Keep(&mxftest::Recorder::Damages, format, copy);
    va_end(copy);
    va_end(arguments);
}

} // namespace mxf
