// A fresh directory that is the current one for a test's lifetime, removed
// with everything in it afterwards; on any host.
#ifndef KZR_HOST_WORK_DIRECTORY_H
#define KZR_HOST_WORK_DIRECTORY_H

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace host {

class WorkDirectory {
public:
    WorkDirectory() {
        namespace fs = std::filesystem;
        std::random_device random;
        path_ = fs::temp_directory_path() / ("kzr_work_" + std::to_string(random()));
        fs::create_directory(path_);
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
    ~WorkDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace host

#endif  // KZR_HOST_WORK_DIRECTORY_H
