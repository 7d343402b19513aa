#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/core/Result.h"

using namespace sondrift::core;

namespace {

Result<int> parsed(const std::string& text) {
    if (text.empty()) return Error(ErrorKind::NotFound, "There is nothing to read.");
    return Result<int>::success(static_cast<int>(text.size()));
}

// Two steps: the failure of the first leaves at once, unchanged.
Result<std::string> doubled(const std::string& text, int* steps) {
    int length = SONDRIFT_TRY(parsed(text));
    ++*steps;
    SONDRIFT_TRY_ASSIGN(const int again, parsed(text + text));
    ++*steps;
    return Result<std::string>::success(std::to_string(length) + "/" + std::to_string(again));
}

Result<> checked(bool fine) {
    if (!fine) return Error::fromErrno(ENOSPC).within("The copy cannot be written");
    return Result<>::success();
}

Result<int> afterCheck(bool fine) {
    SONDRIFT_TRY(checked(fine));
    return Result<int>::success(1);
}

}  // namespace

TEST(ResultTest, AFailureKeepsItsKindAndWordsAllTheWayUp) {
    int steps = 0;
    auto good = doubled("abc", &steps);
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good.value(), "3/6");
    EXPECT_EQ(steps, 2);

    steps = 0;
    auto bad = doubled("", &steps);
    ASSERT_FALSE(bad);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(bad.errorKind(), ErrorKind::NotFound);
    EXPECT_EQ(bad.error(), "There is nothing to read.");

    auto full = afterCheck(false);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.reason().kind(), ErrorKind::NoSpace);
    EXPECT_EQ(full.error(), "The copy cannot be written: No space left on device");
    EXPECT_TRUE(afterCheck(true));
}

TEST(ResultTest, ErrorsOfTheSystemReadInTheSystemsOwnWords) {
    struct Case {
        int code;
        ErrorKind kind;
        const char* words;
    };
    for (const Case& c : {Case{ENOSPC, ErrorKind::NoSpace, "No space left on device"},
                          Case{EDQUOT, ErrorKind::NoSpace, "Disk quota exceeded"},
                          Case{EACCES, ErrorKind::NotAllowed, "Permission denied"},
                          Case{ENOENT, ErrorKind::NotFound, "No such file or directory"},
                          Case{EIO, ErrorKind::Failed, "Input/output error"}}) {
        const Error error = Error::fromErrno(c.code);
        EXPECT_EQ(error.kind(), c.kind) << c.words;
        EXPECT_EQ(error.message(), c.words);
        EXPECT_EQ(Error::fromSystem(std::make_error_code(std::errc(c.code))), error) << c.words;
    }
}

TEST(ResultTest, AFailureAlwaysSaysSomething) {
    EXPECT_EQ(Result<int>::failure("").error(), "failed");
    EXPECT_EQ(Result<int>::failure("").errorKind(), ErrorKind::Failed);
    EXPECT_EQ(Error(ErrorKind::NoSpace, "").message(), "No space left on device");
    const auto stopped = Result<>::cancelled();
    EXPECT_TRUE(stopped.isCancelled());
    EXPECT_EQ(stopped.error(), "cancelled");
    EXPECT_TRUE(Result<>::success().error().empty());
    EXPECT_FALSE(Result<>::failure(ErrorKind::TooShort, "Too short.").isCancelled());
}
