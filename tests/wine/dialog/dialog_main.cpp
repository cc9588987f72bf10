// The test program is also its own child: started with "--dialog-child" it
// opens the dialog for the parent test instead of running the tests. With
// "--configure" it is the release check's probe of a packaged Zav.dll.
#include <cstring>

#include <gtest/gtest.h>

#include "dialog_child.h"
#include "dialog_probe.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--dialog-child") == 0) return DialogChildMain();
    if (argc > 1 && std::strcmp(argv[1], "--configure") == 0) return ConfigureProbeMain();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
