#pragma once

#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    // Made in parent when given, else in $TMPDIR or /tmp.
    explicit TempDir(const char* prefix = "hoptest", const char* parent = nullptr);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + relative.
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

    // Writes a file below the folder (parents created); returns its full path.
    std::string WriteFile(const std::string& relative, const std::string& content) const;
    std::string MakeDir(const std::string& relative) const;

private:
    std::string m_path;
};

// Removes a folder tree (no symbolic links followed).
void RemoveTree(const std::string& path);
// Reads a whole file; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// The names in a folder, hidden and temporary ones included, sorted; none when it cannot
// be read.
std::vector<std::string> FolderEntries(const std::string& folder);

} // namespace testing_support
