// The bodies of the fuzz targets, each taking one input as bytes. libFuzzer
// runs them through fuzz/entry.cpp; the ordinary test suite runs them on the
// seeds and on every input a fuzzer ever found a fault with. A body returns
// for any input; a broken promise (different output for different thread
// counts, a written file that does not read back) aborts.
#pragma once

#include <cstdint>
#include <span>

namespace qvx::fuzz {

// The bytes as a .MAP file, compiled beside a folder of small archives.
void FuzzMapReader(std::span<const uint8_t> input);
// The first byte says how many of the following bytes are texture names (one
// a line); the rest is a WAD3 archive searched for them.
void FuzzWadLookup(std::span<const uint8_t> input);
// The bytes as a preview bitmap, sampled when they decode.
void FuzzBmpReader(std::span<const uint8_t> input);
// The bytes choose a map (entities, brush shapes, numbers, texture axes),
// which is compiled on one thread and on several.
void FuzzMapGrammar(std::span<const uint8_t> input);
// The first two bytes say where the text is split to read brushes ahead on
// several threads (split_read.h); the rest is a .MAP file, which must read as
// it reads without them.
void FuzzSplitRead(std::span<const uint8_t> input);

}  // namespace qvx::fuzz
