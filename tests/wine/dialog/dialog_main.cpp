// The test program is also its own child: started with "--dialog-child" it
// opens the dialog for the parent test instead of running the tests.
#include <cstring>

#include <gtest/gtest.h>

#include "dialog_child.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--dialog-child") == 0) return DialogChildMain(argc - 2, argv + 2);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
