// One libFuzzer program per harness: NQV_FUZZ_HARNESS names it (tests/fuzz/CMakeLists.txt).
#include "Harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nqv::fuzz::NQV_FUZZ_HARNESS(data, size);
    return 0;
}
