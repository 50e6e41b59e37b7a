// The MXF library's two diagnostic hooks, as this plug-in defines them. Notes are not kept; errors only
// on a thread that captures them. What the library reports otherwise reaches the host through the
// statuses of the handlers.
#include "FileSystems/MxfReelFS/MxfDiagnostics.h"

#include "mxf/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace
{
// The first error and the first report of damage on a capturing thread.
struct Reports
{
    std::string First;
    std::string Damage;
};

std::mutex CaptureLock;
std::map<std::thread::id, Reports> Captured;

// Keeps the report on one line; the parser's reports run over several ("... at line 3:\nmismatched
// tag\n"). Reports also come from destructors, and while a failed allocation unwinds: keeping one never
// throws, and what fitted is kept; the memory that ran out is reported by whoever asked for it.
void Keep(std::string& kept, const char* text)
{
    try
    {
        for (const char* c = text; *c; ++c)
            if (*c != '\n')
                kept += *c;
            else if (c[1] != '\0' && c[1] != '\n')
                kept += ' ';
    }
    catch (const std::bad_alloc&)
    {
    }
}
} // namespace

CDiagnosticCapture::CDiagnosticCapture()
{
    std::lock_guard lock(CaptureLock);
    Captured[std::this_thread::get_id()] = {};
}

CDiagnosticCapture::~CDiagnosticCapture()
{
    std::lock_guard lock(CaptureLock);
    Captured.erase(std::this_thread::get_id());
}

std::string CDiagnosticCapture::FirstError() const
{
    std::lock_guard lock(CaptureLock);
    const auto found = Captured.find(std::this_thread::get_id());
    return found == Captured.end() ? std::string() : found->second.First;
}

std::string CDiagnosticCapture::FirstDamage() const
{
    std::lock_guard lock(CaptureLock);
    const auto found = Captured.find(std::this_thread::get_id());
    return found == Captured.end() ? std::string() : found->second.Damage;
}

namespace mxf
{

void DiagnosticNote(const char*, ...) {}

void DiagnosticError(const char* format, ...)
{
    std::lock_guard lock(CaptureLock);
    const auto found = Captured.find(std::this_thread::get_id());
    if (found == Captured.end())
        return;
    Reports& reports = found->second;
    const bool damage = CurrentReportKind() == ReportKind::Damage && reports.Damage.empty();
    if (!reports.First.empty() && !damage)
        return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (reports.First.empty())
        Keep(reports.First, text);
    if (damage)
        Keep(reports.Damage, text);
}

} // namespace mxf
