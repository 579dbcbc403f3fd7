// The compiler run: names from the arguments or the prompts, preview, parse,
// write, release. Returns the process exit status.
#pragma once

namespace qvx {

int RunCompiler(int argc, char** argv);

}  // namespace qvx
