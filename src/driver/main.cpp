#include "driver/driver.h"

int main(int argc, char** argv) { return qvx::RunCompiler(argc, argv); }
