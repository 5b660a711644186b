// Every stored fuzz input, the seed corpus and the inputs that once broke an invariant, replayed
// through its harness in the ordinary build: a regression they catch fails here without a fuzzer.
#include "Check.h"
#include "Harnesses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace nqv::fuzz {
namespace {

namespace fs = std::filesystem;

using Harness = void (*)(const std::uint8_t*, std::size_t);

struct Target {
    const char* folder;
    Harness harness;
};

const Target kTargets[] = {
    {"replies", runReplies},
    {"command_line", runCommandLine},
    {"sysfs", runSysfs},
    {"intel_hex", runIntelHex},
};

class StoredInputs : public ::testing::TestWithParam<Target> {};

TEST_P(StoredInputs, KeepEveryInvariant)
{
    setAbortOnViolation(false);
    int replayed = 0;
    for (const char* kind : {"corpus", "crashes"}) {
        const fs::path dir = fs::path(NQV_FUZZ_DIR) / kind / GetParam().folder;
        if (!fs::is_directory(dir))
            continue;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file())
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            SCOPED_TRACE(f.string());
            std::ifstream in(f, std::ios::binary);
            const std::string bytes(std::istreambuf_iterator<char>(in), {});
            GetParam().harness(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            for (const auto& v : takeViolations())
                ADD_FAILURE() << v;
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0) << "no stored inputs for " << GetParam().folder;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, StoredInputs, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.folder); });

} // namespace
} // namespace nqv::fuzz
