/*
 * Counts bytes held against a budget, reporting damage once when it is first spent. A Scope
 * installs its budget for the thread only where none is in force, so nested scopes charge the
 * outer one and only the installing scope clears it.
 */
#include "mxf/MemoryBudget.h"

#include "mxf/Diagnostics.h"

#include <string>

namespace mxf
{

namespace
{
// Initial-exec, so that the plug-in that holds the library gets no dynamic TLS block on any thread.
[[gnu::tls_model("initial-exec")]] thread_local MemoryBudget* ThreadBudget = nullptr;
} // namespace

bool MemoryBudget::Take(std::uint64_t bytes)
{
    const bool wasSpent = Spent();
    // Saturates instead of wrapping, so a huge charge still leaves the budget spent.
    Held = bytes > UINT64_MAX - Held ? UINT64_MAX : Held + bytes;
    if (Spent() && !wasSpent)
        DiagnosticDamage("Header metadata needs more than %s bytes of memory to hold; refused as damaged\n",
                         std::to_string(Limit).c_str());
    return !Spent();
}

void MemoryBudget::GiveBack(std::uint64_t bytes)
{
    // Clamps at zero, so giving back more than is held never wraps.
    Held -= bytes < Held ? bytes : Held;
}

MemoryBudget* MemoryBudget::Current()
{
    return ThreadBudget;
}

void MemoryBudget::TakeFromCurrent(std::uint64_t bytes)
{
    if (ThreadBudget)
        ThreadBudget->Take(bytes);
}

bool MemoryBudget::CurrentSpent()
{
    return ThreadBudget && ThreadBudget->Spent();
}

MemoryBudget::Scope::Scope(MemoryBudget& budget)
    : InForce(ThreadBudget ? ThreadBudget : &budget), Installed(!ThreadBudget)
{
    ThreadBudget = InForce;
}

MemoryBudget::Scope::~Scope()
{
    if (Installed)
        ThreadBudget = nullptr;
}

} // namespace mxf
