// Helpers for the host tests: a temporary directory that a test works in,
// a fixed time zone, and file contents.
//
// The test chdirs into it for its lifetime and back afterwards; whatever it
// holds is removed then, so no test depends on the working directory it was
// started in or leaves anything behind.
#ifndef KZR_HOST_SCOPED_TEMP_DIR_H
#define KZR_HOST_SCOPED_TEMP_DIR_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class ScopedTempDir {
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

// Local time is UTC for its lifetime, and the time zone as it was afterwards,
// so that date words do not depend on where the tests run.
class ScopedUtc {
public:
    ScopedUtc();
    ~ScopedUtc();
    ScopedUtc(const ScopedUtc&) = delete;
    ScopedUtc& operator=(const ScopedUtc&) = delete;

private:
    bool had_tz_ = false;
    std::string saved_tz_;
};

// Writes a file with exactly these bytes (relative to the current directory).
void write_file(const std::string& path, std::string_view bytes);
// The bytes of a file, or "<missing>" when it cannot be read.
[[nodiscard]] std::string read_file(const std::string& path);
// The names in a directory, "." and ".." aside, in readdir order.
[[nodiscard]] std::vector<std::string> directory_names(const std::string& path);

// Runs `body` as a user that permissions bind: at once when this process is
// not root, else in a child that has dropped root for the user nobody, whose
// failures count as the test's. The child works in a fresh temporary
// directory of its own.
void run_without_root(const std::function<void()>& body);

}  // namespace host

#endif  // KZR_HOST_SCOPED_TEMP_DIR_H
