#pragma once
// A fresh home folder for one test: HOME and USERPROFILE (and XDG_CONFIG_HOME, where
// the token key lives) point into a new temporary folder for the fixture's lifetime,
// and are restored, and the folder removed, afterwards.
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kivo::test {

// Sets or unsets one environment variable and restores its old value when destroyed.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    set(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { set(old_); }

  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivo-home-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    root_ = buf.data();
    env_.reserve(3);
    env_.emplace_back(std::make_unique<ScopedEnv>("HOME", root_.string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("USERPROFILE", root_.string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (root_ / ".config").string()));
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome() {
    env_.clear();
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }

  const std::filesystem::path& path() const { return root_; }
  // The data folder inside this home.
  std::filesystem::path data() const { return root_ / ".rezedarozada"; }

 private:
  std::filesystem::path root_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace kivo::test
