#pragma once
// Errors are values: a failing operation returns its error text, which the
// command layer hands to the page unchanged.
#include <expected>
#include <string>

namespace kivo {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace kivo
