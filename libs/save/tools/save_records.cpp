// quillon_save_records FILE: the records of a save file, one a line (src/listing.hpp),
// on standard output; a file that cannot be read or is no readable save is named on
// standard error with the reason, and the program exits with 1.
#include "listing.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: quillon_save_records FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fmt::print(stderr, "quillon_save_records: {}: cannot open\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto lines = quillon_save::list_save_records(file);
    if (!lines) {
        fmt::print(stderr, "quillon_save_records: {}: {}\n", argv[1], lines.error().display());
        return 1;
    }
    for (const std::string& line : *lines) fmt::print("{}\n", line);
    return 0;
}
