#pragma once
// A small table of page files, compressed the way the build embeds them.
#include <brotli/encode.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/page_assets.hpp"

namespace kivo::test {

inline std::string brotli_encode(const std::string& data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Owns the paths and compressed bytes that the EmbeddedFile views point into.
class PageTable {
 public:
  using Files = std::vector<std::pair<std::string, std::string>>;
  explicit PageTable(Files files) {
    for (auto& [path, bytes] : files) {
      storage_.emplace_back(path, brotli_encode(bytes));
      plain_.push_back(bytes);
    }
    for (auto& [path, compressed] : storage_) table_.push_back({path, compressed});
  }
  PageTable(const PageTable&) = delete;
  PageTable& operator=(const PageTable&) = delete;
  std::span<const EmbeddedFile> files() const { return table_; }

 private:
  std::deque<std::pair<std::string, std::string>> storage_;
  std::vector<std::string> plain_;
  std::vector<EmbeddedFile> table_;
};

}  // namespace kivo::test
