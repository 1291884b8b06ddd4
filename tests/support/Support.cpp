/*
 * Makes a randomly named folder, trying up to 100 names before it throws, and deletes it with its
 * contents on destruction.
 */
#include "tests/support/Support.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace testsupport {
TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto p = std::filesystem::temp_directory_path() / ("nuvo-test-" + std::to_string(rd()));
    std::error_code ec;
    // False when the name is already taken, so the destructor deletes a folder this object created
    // itself.
    if (std::filesystem::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
}  // namespace testsupport
