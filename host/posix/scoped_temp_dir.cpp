#include "host/posix/scoped_temp_dir.h"

#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/posix/posix_time.h"

namespace host {

ScopedTempDir::ScopedTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kzr_host_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
    }
    path_ = buffer.data();
    std::error_code error;
    previous_ = std::filesystem::current_path(error).string();
    if (chdir(path_.c_str()) != 0) {
        ADD_FAILURE() << "chdir into " << path_ << " failed";
    }
}

ScopedTempDir::~ScopedTempDir() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
        ADD_FAILURE() << "chdir back to " << previous_ << " failed";
    }
    if (!path_.empty()) {
        std::error_code ignored;
        // Directories a test made read-only have to be writable to be emptied.
        for (const auto& item : std::filesystem::recursive_directory_iterator(path_, ignored)) {
            if (item.is_directory(ignored) && !item.is_symlink(ignored)) {
                std::filesystem::permissions(item.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
            }
        }
        std::filesystem::remove_all(path_, ignored);
    }
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> directory_names(const std::string& path) {
    std::vector<std::string> names;
    DIR* stream = opendir(path.c_str());
    if (stream == nullptr) {
        return names;
    }
    while (const dirent* record = readdir(stream)) {
        const std::string name = record->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(stream);
    return names;
}

void run_without_root(const std::function<void()>& body) {
    if (geteuid() != 0) {
        body();
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        // The parent's directory may be closed to that user.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0 ||
            chdir("/") != 0) {
            _exit(2);
        }
        {
            const ScopedTempDir own_directory;
            body();
        }
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the case run without root failed (2: setuid failed)";
}

ScopedUtc::ScopedUtc() {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) {
        saved_tz_ = tz;
    }
    setenv("TZ", "UTC", 1);
    tzset();
    forget_local_days();
}

ScopedUtc::~ScopedUtc() {
    if (had_tz_) {
        setenv("TZ", saved_tz_.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    forget_local_days();
}

}  // namespace host
