// The two hooks through which the MXF library reports notes and errors. The library declares them and the
// application defines them; a hook sees one printf-style message ending in a line feed and cannot change
// what the reporting operation does next. Hooks may be called from any thread that uses the library.
#pragma once

namespace mxf
{

[[gnu::format(printf, 1, 2)]] void DiagnosticNote(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void DiagnosticError(const char* format, ...);

// What an error report tells of the file being read. Damage: bytes that a length promised are missing
// from the file, no key or length stands where one must, or the metadata would cost more than any real
// ones (nested too deep, past the size or memory read at most). Error: every other report, among them
// those of a value read inside an item whose bytes are all there (a local tag the primer lacks, a batch
// whose count disagrees with its bytes, a number of another width than its type): a writer's quirk that
// costs the bytes around it nothing.
enum class ReportKind
{
    Error,
    Damage,
};

// The kind of the report that DiagnosticError is being given on the calling thread.
ReportKind CurrentReportKind();
// Reports damage: the message goes to DiagnosticError while CurrentReportKind() says Damage.
[[gnu::format(printf, 1, 2)]] void DiagnosticDamage(const char* format, ...);

} // namespace mxf
