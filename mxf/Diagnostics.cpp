#include "mxf/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

namespace mxf
{

namespace
{
// Initial-exec, so that the plug-in that holds the library gets no dynamic TLS block on any thread.
[[gnu::tls_model("initial-exec")]] thread_local bool ReportingDamage = false;

// Marks the calling thread as reporting damage for its lifetime, so that a hook that throws leaves the
// reports after it as they are.
class DamageReport
{
public:
    DamageReport() { ReportingDamage = true; }
    ~DamageReport() { ReportingDamage = false; }
    DamageReport(const DamageReport&) = delete;
    DamageReport& operator=(const DamageReport&) = delete;
};
} // namespace

ReportKind CurrentReportKind()
{
    return ReportingDamage ? ReportKind::Damage : ReportKind::Error;
}

void DiagnosticDamage(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // A longer message (the full name of a set nested deep) is made on the heap; where memory has run out,
    // what fitted is said.
    std::string longer;
    if (length >= static_cast<int>(sizeof text))
        try
        {
            longer.resize(static_cast<std::size_t>(length));
            std::vsnprintf(longer.data(), longer.size() + 1, format, again);
        }
        catch (const std::bad_alloc&)
        {
            longer.clear();
        }
    va_end(again);
    const DamageReport damage;
    DiagnosticError("%s", longer.empty() ? text : longer.c_str());
}

} // namespace mxf
