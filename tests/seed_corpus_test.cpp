// Every input of the fuzzer's seed corpus, run in memory: odd headers at
// every depth, and any input the fuzzer once failed on, which is added to
// the corpus so that this test keeps it fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "run_in_memory.h"
#include "state/rnz_format.h"

namespace velmorn::testing {
namespace {

namespace fs = std::filesystem;

TEST(SeedCorpus, EveryInputRunsToAValidEnd) {
    int inputs = 0;
    for (const auto& entry : fs::directory_iterator(VELMORN_FUZZ_SEEDS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().filename().string());
        const auto run = run_in_memory(bytes);
        if (run.outcome == run_outcome::complete) {
            EXPECT_TRUE(run.page_image.size() == rnz::mono.file_bytes() || run.page_image.size() == rnz::gray.file_bytes())
                << run.page_image.size();
        } else {
            EXPECT_TRUE(run.page_image.empty());
            EXPECT_EQ(run.console.substr(run.console.size() - 34), "usage : velmorn bmp-file rnz-file\n");
        }
        ++inputs;
    }
    EXPECT_GE(inputs, 20) << "seed corpus missing from " << VELMORN_FUZZ_SEEDS;
}

}  // namespace
}  // namespace velmorn::testing
