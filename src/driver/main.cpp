#include <new>

#include "console/activity.h"
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    try {
        qvx::ProgramArguments arguments(argc, argv);
        if (!qvx::PrepareStandardStreams()) return 1;
        return qvx::RunCompiler(arguments.Count(), arguments.Values());
    } catch (const std::bad_alloc&) {
        // Before the names are known: nothing more to say.
        qvx::Activity().Report("qvxc");
        return 1;
    }
}
