#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "kit/SaveCell.h"
#include "tests/support/SavedFiles.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::kit {
namespace {

namespace fs = std::filesystem;

File::Date at(std::int64_t epochSeconds) {
    return File::Date(std::chrono::seconds(epochSeconds));
}

// Dates are shown in local time; the tests fix the time zone.
class SaveCellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) savedTZ_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (savedTZ_)
            ::setenv("TZ", savedTZ_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    core::TestEnvironment env;
    std::optional<std::string> savedTZ_;
};

TEST_F(SaveCellTest, RowTextsForSizesDatesAndTimes) {
    struct SizeCase {
        std::uintmax_t bytes;
        const char* text;
    };
    const SizeCase sizes[] = {
        {0, "0.00 bytes"},
        {1024, "1024.00 bytes"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {5'368'709'120, "5.00 GB"},
        {1'099'511'627'777, "1.00 TB"},
        // The unit stops at TB.
        {1'125'899'906'842'625, "1024.00 TB"},
        {1'152'921'504'606'846'976, "1048576.00 TB"},
    };
    for (const auto& c : sizes) EXPECT_EQ(SaveCell::sizeText(c.bytes), c.text) << c.bytes;

    // Five blanks between the date and the time.
    EXPECT_EQ(SaveCell::dateText(at(1614834367)), "03.04.2021     05:06");
    EXPECT_EQ(SaveCell::dateText(at(1703980799)), "12.30.2023     23:59");
    EXPECT_EQ(SaveCell::dateText(std::nullopt), "");

    // Played and left times come from whole seconds, rounded.
    struct ClockCase {
        double seconds;
        const char* text;
    };
    const ClockCase clocks[] = {
        {0, "00:00"},    {0.4, "00:00"},   {0.6, "00:01"},    {59.4, "00:59"},
        {59.6, "01:00"}, {125.2, "02:05"}, {3599.6, "60:00"}, {-3, "00:00"},
    };
    for (const auto& c : clocks) EXPECT_EQ(SaveCell::clockText(c.seconds), c.text) << c.seconds;
}

TEST_F(SaveCellTest, ARowShowsItsFileAndItsPreviewPosition) {
    const fs::path path = env.documents() / "voice take.wav";
    testing::writeTone(path, 2.0);  // 44 + 2 * 88200 bytes
    auto file = std::make_shared<File>(path, at(1614834367));
    SaveCell cell;
    cell.setFile(file);
    EXPECT_EQ(cell.lblFilename()->text(), "voice take.wav");
    EXPECT_EQ(cell.lblDate()->text(), "03.04.2021     05:06");
    EXPECT_EQ(cell.lblSizeDuration()->text(), "172.31 KB    0:02");
    EXPECT_EQ(cell.file(), file);

    cell.setFile(std::make_shared<File>(path, std::nullopt));
    EXPECT_EQ(cell.lblDate()->text(), "");
    // The row holds its record weakly.
    EXPECT_EQ(cell.file(), nullptr);

    // A file that is not sound: its size, and no duration.
    const fs::path text = env.documents() / "readme.mp3";
    testing::writeBytes(text, 1536);
    cell.setFile(std::make_shared<File>(text, at(0)));
    EXPECT_EQ(cell.lblSizeDuration()->text(), "1.50 KB    0:00");

    cell.setDuration(100);
    cell.setProgress(59.6);
    EXPECT_DOUBLE_EQ(cell.slider()->value(), static_cast<float>(59.6));
    EXPECT_EQ(cell.lblPlayed()->text(), "01:00");
    EXPECT_EQ(cell.lblLeft()->text(), "00:40");
    // Beyond the end the slider stops at its maximum.
    cell.setProgress(250);
    EXPECT_EQ(cell.lblPlayed()->text(), "01:40");
    EXPECT_EQ(cell.lblLeft()->text(), "00:00");
}

// The row reports to its delegate only when the user acts, and only with a live record.
TEST_F(SaveCellTest, ThePlayButtonAndTheSliderTellTheDelegate) {
    struct Recorder : SaveCellDelegate {
        std::vector<std::shared_ptr<File>> played;
        std::vector<double> moved;
        void didPlay(const std::shared_ptr<File>& file) override { played.push_back(file); }
        void didMove(double seconds) override { moved.push_back(seconds); }
    } recorder;
    auto file = std::make_shared<File>(env.documents() / "a.wav", at(0));
    SaveCell cell;
    cell.setFile(file);
    cell.btnPlay()->sendTap();  // no delegate yet: nothing
    cell.setPlayDelegate(&recorder);
    cell.btnPlay()->sendTap();
    ASSERT_EQ(recorder.played.size(), 1u);
    EXPECT_EQ(recorder.played[0], file);

    cell.setDuration(30);
    cell.setProgress(3);  // from code: nothing is sent
    EXPECT_TRUE(recorder.moved.empty());
    EXPECT_EQ(cell.slider()->handleInput("value", 12.5).kind, ui::InputResult::Kind::Handled);
    ASSERT_EQ(recorder.moved.size(), 1u);
    EXPECT_DOUBLE_EQ(recorder.moved[0], 12.5);
}

}  // namespace
}  // namespace sondrift::kit
