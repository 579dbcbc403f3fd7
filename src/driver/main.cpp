/*
 * Prepares the arguments and standard streams, then returns the compiler run's exit status.
 */
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    qvx::ProgramArguments arguments(argc, argv);
    if (!qvx::PrepareStandardStreams()) return 1;
    return qvx::RunCompiler(arguments.Count(), arguments.Values());
}
