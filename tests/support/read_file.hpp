#pragma once
// A file's whole content as bytes, for the test helpers that share it.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kivo::test {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace kivo::test
