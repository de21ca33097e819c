#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

// The usable file names of a names list, one per line: no empty lines, "." or "..", or
// names holding '/'. Empty when the file cannot be read.
inline std::vector<std::string> ReadNameList(const std::string& file) {
    std::vector<std::string> names;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "." && line != ".." && line.find('/') == std::string::npos)
            names.push_back(line);
    return names;
}

} // namespace testing_support
