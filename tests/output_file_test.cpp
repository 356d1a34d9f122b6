// The writer of output files on its own, in this process: what another
// program does between the writing of the temporary file and its rename,
// through the writer's seam.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/output_file.h"
#include "driver/output_target.h"
#include "program_runner.h"

namespace velmorn::testing {
namespace {

namespace fs = std::filesystem;

class OutputFileSeam : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmorn-seam-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        write_file(dir / "art.rnz", std::string("old page image"));
    }
    void TearDown() override { fs::remove_all(dir); }

    // Commits `bytes` to art.rnz, which already holds a file, with `seam`.
    commit_outcome commit_with(commit_seam seam) {
        const std::string path = (dir / "art.rnz").string();
        output_target target;
        EXPECT_FALSE(check_output(path.c_str(), {}, target).refused());
        output_file file(".velmorn-");
        EXPECT_FALSE(file.open(path.c_str(), std::move(target)).refused());
        const std::string bytes = "new page image";
        return file.commit(bytes.data(), bytes.size(), ::close, seam);
    }

    // The folder's files, each "NAME=CONTENTS" on a line of its own, in
    // order, a temporary file's name shown as <temporary>.
    std::string listing() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            found.push_back((name.rfind(".velmorn-", 0) == 0 ? "<temporary>" : name) + "=" +
                            read_file(entry.path()));
        }
        std::sort(found.begin(), found.end());
        std::string listed;
        for (const auto& line : found) listed += line + "\n";
        return listed;
    }

    fs::path dir;
};

// Another program moves its file "theirs" onto the temporary name at the
// stage given.
template <commit_stage at>
void put_theirs_at_the_temporary_name(int folder, const char* temporary_name, commit_stage stage) {
    if (stage == at) ::renameat(folder, "theirs", folder, temporary_name);
}

// What another program does between the write and the rename. A file
// that takes the temporary file's name before its check is never renamed
// onto the path: the run fails, the path keeps what it held, and the other
// program's file stays where it put it. One that takes it in the instant
// between the check and the rename is renamed onto the path, as no system
// call can refuse it; the look at the path just after finds it, and the
// run fails saying so. Either way nothing of the program's own is left.
TEST_F(OutputFileSeam, OnlyTheProgramsOwnFileIsRenamedOntoThePath) {
    struct between {
        const char* name;
        commit_seam seam;
        commit_failure failure;
        std::string words;
        std::string left;
    };
    const between cases[] = {
        {"nothing", [](int, const char*, commit_stage) {}, commit_failure::none, "",
         "art.rnz=new page image\ntheirs=their file\n"},
        {"a file under the temporary name before its check", put_theirs_at_the_temporary_name<commit_stage::named>,
         commit_failure::temporary_replaced,
         "another program put a file of its own in place of the temporary file, and the path keeps what it held",
         "<temporary>=their file\nart.rnz=old page image\n"},
        {"a file under the temporary name after its check", put_theirs_at_the_temporary_name<commit_stage::checked>,
         commit_failure::path_replaced,
         "the path now holds another file, which another program put there as it was written",
         "art.rnz=their file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
        write_file(dir / "art.rnz", std::string("old page image"));
        write_file(dir / "theirs", std::string("their file"));
        const commit_outcome outcome = commit_with(c.seam);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(commit_failure_words(outcome), c.words);
        EXPECT_EQ(listing(), c.left);
    }
}

// A close that fails, as close does where a file system reports a write
// only then, is a failed write like any other: a new file is not left at
// the path, an old one stays, and a device written in place stays a
// device. The device is a null device of the test's own, written by this
// very process, so that nothing can replace the machine's.
int close_that_fails(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}

TEST_F(OutputFileSeam, AFailedCloseIsAFailedWrite) {
    std::vector<std::string> targets = {(dir / "new.rnz").string(), (dir / "art.rnz").string()};
    std::string why_not;
    const auto null = device_of_its_own(dir, "null", 1, 3, why_not);
    if (null) targets.push_back(null->string());
    const std::string bytes = "new page image";
    for (const std::string& path : targets) {
        SCOPED_TRACE(path);
        output_target target;
        ASSERT_FALSE(check_output(path.c_str(), {}, target).refused());
        output_file file(".velmorn-");
        ASSERT_FALSE(file.open(path.c_str(), std::move(target)).refused());
        const commit_outcome outcome = file.commit(bytes.data(), bytes.size(), close_that_fails);
        EXPECT_EQ(outcome.failure, commit_failure::system);
        EXPECT_EQ(outcome.error, EIO);
    }
    EXPECT_FALSE(fs::exists(dir / "new.rnz"));
    EXPECT_EQ(read_file(dir / "art.rnz"), "old page image");
    if (null) {
        EXPECT_TRUE(fs::is_character_file(*null));
    }
    EXPECT_EQ(listing().find("<temporary>"), std::string::npos) << listing();
    if (!null) GTEST_SKIP() << "the device written in place not tried: " << why_not;
}

}  // namespace
}  // namespace velmorn::testing
