#include <gtest/gtest.h>

#include "main/fatal_report.h"

namespace corvane {
namespace {

TEST(FatalReport, OneLineForm)
{
    EXPECT_EQ(one_line_message("plain message"), "plain message");
    EXPECT_EQ(one_line_message("ends with a line feed\n"), "ends with a line feed / ");
    EXPECT_EQ(one_line_message("a\n\nb"), "a /  / b");
    EXPECT_EQ(one_line_message("keeps\r\ncarriage returns"), "keeps\r / carriage returns");
}

TEST(FatalReport, InternalFaultTexts)
{
    const std::string message = internal_fault_message(Fault{"boom", "src/net/download.cpp:42"});
    EXPECT_EQ(message, "安装程序内部出错 / Setup hit an internal error.\n\nboom\nat src/net/download.cpp:42");
    EXPECT_EQ(one_line_message(message),
              "安装程序内部出错 / Setup hit an internal error. /  / boom / at src/net/download.cpp:42");
    EXPECT_EQ(fatal_box_text(message, "C:\\Temp\\CorvaneOnlineSetup.log"),
              "安装程序内部出错 / Setup hit an internal error.\n\nboom\nat src/net/download.cpp:42"
              "\n\n日志 / log file:\nC:\\Temp\\CorvaneOnlineSetup.log");
}

TEST(FatalReport, InvariantLocationIsTheCallersLine)
{
    const std::source_location here = std::source_location::current();
    EXPECT_EQ(fault_location(here), "tests/native/fatal_text_test.cpp:" + std::to_string(here.line()));
}

}  // namespace
}  // namespace corvane
