#include "driver/driver.h"
#include "driver/standard_streams.h"

int main(int argc, char** argv)
{
    if (!qvx::PrepareStandardStreams()) return 1;
    return qvx::RunCompiler(argc, argv);
}
