/*
 * Collects an account's tokens and replaces them in log lines. The sink from censoring_log_sink()
 * calls SecretCensor::apply() on each line, so tokens added later by add() take effect from the
 * next line on; one mutex guards the list for both.
 */
#include "launch/log_censor.hpp"

#include <algorithm>

namespace kivo {

std::vector<std::string> account_secrets(const Account& account) {
  std::vector<std::string> secrets;
  for (const std::string* s : {&account.token, &account.refresh_token}) {
    if (s->size() >= MIN_SECRET_LENGTH && std::find(secrets.begin(), secrets.end(), *s) == secrets.end())
      secrets.push_back(*s);
  }
  return secrets;
}

std::string censor_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<std::string_view> longest_first(secrets.begin(), secrets.end());
  std::stable_sort(longest_first.begin(), longest_first.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string out(text);
  for (std::string_view secret : longest_first) {
    // An empty text matches at every position, so the loop below would insert masks without end.
    if (secret.empty()) continue;
    // The search resumes behind the inserted mask, so it ends even if a secret occurs in the
    // mask's own text.
    for (std::size_t pos = out.find(secret); pos != std::string::npos; pos = out.find(secret, pos + SECRET_MASK.size()))
      out.replace(pos, secret.size(), SECRET_MASK);
  }
  return out;
}

void SecretCensor::add(const Account& account) {
  std::lock_guard lock(mutex_);
  for (std::string& s : account_secrets(account)) {
    if (std::find(secrets_.begin(), secrets_.end(), s) == secrets_.end()) secrets_.push_back(std::move(s));
  }
}

std::string SecretCensor::apply(std::string_view text) const {
  std::lock_guard lock(mutex_);
  return censor_secrets(text, secrets_);
}

LogSink censoring_log_sink(LogSink inner, std::shared_ptr<const SecretCensor> censor) {
  return [inner = std::move(inner), censor = std::move(censor)](std::string line) {
    if (inner) inner(censor->apply(line));
  };
}

}  // namespace kivo
