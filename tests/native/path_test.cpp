/*
 * Checks how Path joins, splits and displays paths, with attention to the edges: an empty left
 * side adds no separator, and the parent of /x is the root itself.
 */
#include <gtest/gtest.h>

#include "base/path.h"

namespace corvane {
namespace {

TEST(Path, JoinsWithOneSeparator)
{
    EXPECT_EQ((Path("/tmp") / "CorvaneOnlineSetup.log").native(), "/tmp/CorvaneOnlineSetup.log");
    EXPECT_EQ((Path("/tmp/") / "CorvaneOnlineSetup.log").native(), "/tmp/CorvaneOnlineSetup.log");
    EXPECT_EQ((Path("") / "a").native(), "a");
}

TEST(Path, ParentAndFileName)
{
    EXPECT_EQ(Path("/tmp/CorvaneOnlineSetup/42").parent().native(), "/tmp/CorvaneOnlineSetup");
    EXPECT_EQ(Path("/tmp/CorvaneOnlineSetup/42/").parent().native(), "/tmp/CorvaneOnlineSetup");
    EXPECT_EQ(Path("/x").parent().native(), "/");
    EXPECT_EQ(Path("/tmp/CorvaneSetup.exe").file_name(), "CorvaneSetup.exe");
}

TEST(Path, DisplayFormReplacesBytesThatAreNotUtf8)
{
    EXPECT_EQ(display_path(Path("/tmp/caf\xC3\xA9")), "/tmp/café");
    // E9 is é in Latin-1 but an incomplete sequence in UTF-8, so one U+FFFD takes its place.
    EXPECT_EQ(display_path(Path("/tmp/caf\xE9")), "/tmp/caf\uFFFD");
}

}  // namespace
}  // namespace corvane
