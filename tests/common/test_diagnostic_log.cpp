/*
 * Writes through the diagnostic log while its output is captured, and holds each captured line to
 * one fixed shape of time, process name, level and message, with two level names also checked on
 * their own.
 */
#include "common/diagnostic_log.hpp"

#include <gtest/gtest.h>
#include "tests/support/captured_log.hpp"

#include <regex>
#include <sstream>

namespace {

TEST(DiagnosticLog, LineFormatHasMillisecondsAfterCommaAndCapitalLevels) {
    slik::test::CapturedDiagnostics out;
    slik::diagnostic_log().debug("first");
    slik::diagnostic_log().warn("Provided d_layer is larger than maximum of database");
    slik::diagnostic_log().error("third");

    const std::string name = slik::process_name();
    // Groups 2 and 3 catch the level and the message. Group 1, the time, is matched for its shape
    // only, since its value differs on each run.
    const std::regex line(R"((\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3}) - )" + name +
                          R"( - (DEBUG|WARNING|ERROR) - (.*))");
    std::istringstream lines(out.str());
    std::vector<std::string> levels, messages;
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        levels.push_back(m[2]);
        messages.push_back(m[3]);
    }
    EXPECT_EQ(levels, (std::vector<std::string>{"DEBUG", "WARNING", "ERROR"}));
    EXPECT_EQ(messages[1], "Provided d_layer is larger than maximum of database");
}

TEST(DiagnosticLog, LevelNamesAreThoseOfTheEventLogToo) {
    EXPECT_STREQ(slik::level_name(spdlog::level::info), "INFO");
    EXPECT_STREQ(slik::level_name(spdlog::level::critical), "CRITICAL");
}

}  // namespace
