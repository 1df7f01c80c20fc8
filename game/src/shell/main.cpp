// The process entry of quillon_demo: hands the arguments after the program name, as
// raw bytes, to the demo's entry.
#include "quillon_demo/entry.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return quillon_demo::demo_main(args);
}
