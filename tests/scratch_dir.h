// A scratch folder of a test's own under /tmp, removed with everything in it afterwards, for the
// tests that need the real file system.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

namespace fixtures {

class scratch_dir {
 public:
  scratch_dir() {
    char name[] = "/tmp/dbftools_test.XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~scratch_dir() {
    // Never throws: a folder that cannot be removed (a mount left inside it) is said, and the
    // test's own failure tells why.
    std::error_code failed;
    if (!path_.empty() && std::filesystem::remove_all(path_, failed) == static_cast<std::uintmax_t>(-1)) {
      std::cerr << "cannot remove " << path_ << ": " << failed.message() << "\n";
    }
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to the file at `relative`, making its folders.
  void write(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary) << content;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace fixtures
