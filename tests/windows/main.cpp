// The Windows test program. Run with "--log-writer {tag} {threads} {entries}"
// it is instead the second process of the concurrent-log test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "log_writer.h"

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--log-writer") {
        corvane::testing::write_tagged_log_entries(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
