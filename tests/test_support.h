// Small helpers shared by the tests: a scratch folder and whole-file reads and writes; on POSIX
// systems also a small file system, another user and the environment.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// A test of what only POSIX systems have (FIFOs, signals, users, /dev/fd): on Windows it is
// reported as skipped, with its reason.
#define SKIPPED_ON_WINDOWS(suite, name, reason)                                                    \
    TEST(suite, name) {                                                                            \
        GTEST_SKIP() << reason;                                                                    \
    }

namespace sec2qlm::testing {

class TempDir {
public:
    TempDir() {
#ifndef _WIN32
        std::string pattern = (std::filesystem::temp_directory_path() / "sec2qlm-test-XXXXXX");
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
#else
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            auto candidate = std::filesystem::temp_directory_path() /
                             ("sec2qlm-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate))
                path_ = candidate;
        }
        if (path_.empty())
            throw std::runtime_error("no scratch folder");
#endif
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        // Folders that a test shut must open again for their files to be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const {
        return path_;
    }
    std::string file(std::string_view name) const {
        return (path_ / name).string();
    }

    // Every name in the folder, hidden ones included, so stray temporary files show.
    std::set<std::string> names() const {
        return namesIn(path_);
    }
    static std::set<std::string> namesIn(const std::filesystem::path& folder) {
        std::set<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            result.insert(entry.path().filename().string());
        return result;
    }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Descriptors, the same on both: a pipe, whole writes, closing, a file opened for writing only.
inline bool makePipe(int fds[2]) {
#ifdef _WIN32
    return ::_pipe(fds, 1 << 16, _O_BINARY) == 0;
#else
    return ::pipe(fds) == 0;
#endif
}

inline bool writeWhole(int fd, std::string_view bytes) {
#ifdef _WIN32
    return ::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) ==
           static_cast<int>(bytes.size());
#else
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
#endif
}

inline void closeDescriptor(int fd) {
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
}

inline int openWriteOnly(const std::string& path) {
#ifdef _WIN32
    return ::_open(path.c_str(), _O_WRONLY | _O_BINARY);
#else
    return ::open(path.c_str(), O_WRONLY);
#endif
}

// Every byte value once, in order: the input that shows any byte being changed on the way.
inline std::string allByteValues() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    return bytes;
}

#ifndef _WIN32
// A file system of a few KiB, to fill up: a tmpfs mounted on a folder of its own, open to every
// user. Only root may mount one; usable() tells whether it could be had.
class SmallFileSystem {
public:
    explicit SmallFileSystem(std::size_t kib) {
        ::chmod(dir_.path().c_str(), 0755);
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0777";
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.c_str()) == 0;
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    ~SmallFileSystem() {
        if (mounted_)
            ::umount2(dir_.path().c_str(), MNT_DETACH);
    }

    bool usable() const { return mounted_; }
    std::string file(std::string_view name) const { return dir_.file(name); }
    const std::filesystem::path& path() const { return dir_.path(); }

    // Writes filler until the file system has no room left.
    void fill() const {
        const std::string block(1024, 'f');
        std::ofstream out(dir_.file(".filler"), std::ios::binary);
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())))
            out.flush();
    }

private:
    TempDir dir_;
    bool mounted_ = false;
};

// Sets an environment variable for as long as it lives and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value)
        : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Runs `body` in a child process as a user whom file permissions stop: the current one, or
// nobody when the tests run as root (as CI does), which permissions do not stop. The body
// returns what went wrong, empty when nothing did. Nothing when no such user can be had.
inline std::optional<std::string> runUnprivileged(const std::function<std::string()>& body) {
    const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (::geteuid() == 0 && !nobody)
        return std::nullopt;
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (nobody && (::setgroups(0, nullptr) != 0 ||
                       ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
                       ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0))
            ::_exit(2);
        const std::string failures = body();
        const bool sent = ::write(fds[1], failures.data(), failures.size()) ==
                          static_cast<ssize_t>(failures.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(fds[1]);
    std::string failures;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        failures.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return failures;
}
#endif

} // namespace sec2qlm::testing
