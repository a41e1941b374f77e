#pragma once
// Keeps an account's secrets out of the launcher's log: every line that passes the
// filter has each secret replaced by a mask, whoever wrote it (the launcher's own
// steps or the game, whose command line carries the token).
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/events.hpp"

namespace kivo {

inline constexpr std::string_view SECRET_MASK = "<скрыто>";
// Shorter texts are not taken for secrets: the offline token "0" and the like would
// otherwise blank out ordinary digits of every line.
inline constexpr std::size_t MIN_SECRET_LENGTH = 8;

// The account's texts that must never be shown: its token and refresh token.
std::vector<std::string> account_secrets(const Account& account);

// `text` with every occurrence of every secret masked (longer secrets first, so that
// one secret holding another is masked whole).
std::string censor_secrets(std::string_view text, const std::vector<std::string>& secrets);

// The secrets of one launch; a refreshed account adds its new tokens while the launch's
// lines keep flowing. Safe to use from any thread.
class SecretCensor {
 public:
  void add(const Account& account);
  std::string apply(std::string_view text) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> secrets_;
};

// A sink that masks the censor's secrets and hands the line on to `inner`.
LogSink censoring_log_sink(LogSink inner, std::shared_ptr<const SecretCensor> censor);

}  // namespace kivo
