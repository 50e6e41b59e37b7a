// reelfs: the command-line host.
#include "Command.h"
#include "Interrupts.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Interrupt handling is set up first, before Main runs any command.
    reelfs::HandleInterrupts();
    try
    {
        // The program name in argv[0] is dropped; only the arguments reach Main.
        return reelfs::Main(std::vector<std::string>(argv + 1, argv + argc));
    }
    catch (...)
    {
        // An exception that escapes Main becomes an exit code instead of ending the program
        // uncaught.
        return reelfs::ExceptionFailure();
    }
}
