// What the process needs before the run opens any file.
#pragma once

namespace qvx {

// Standard input, output and error that were closed when the program started
// are opened on /dev/null, so that no file the run opens takes their numbers
// (a map output that took number 1 would receive the console lines). A
// console line that cannot be written (a closed or broken pipe) is lost
// without ending the run. False when /dev/null cannot be opened: the run must
// not go on.
bool PrepareStandardStreams();

}  // namespace qvx
