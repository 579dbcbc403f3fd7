// STUB
#include "driver/driver.h"

namespace qvx {
int RunCompiler(int, char**) { return 0; }
}  // namespace qvx
