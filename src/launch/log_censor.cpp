#include "launch/log_censor.hpp"

#include <algorithm>
#include <memory>

namespace kivo {

std::vector<std::string> account_secrets(const Account& account) {
  std::vector<std::string> secrets;
  for (const std::string* s : {&account.token, &account.refresh_token}) {
    if (s->size() >= MIN_SECRET_LENGTH && std::find(secrets.begin(), secrets.end(), *s) == secrets.end())
      secrets.push_back(*s);
  }
  return secrets;
}

std::string censor_secrets(std::string_view line, const std::vector<std::string>& secrets) {
  std::vector<std::string_view> longest_first(secrets.begin(), secrets.end());
  std::stable_sort(longest_first.begin(), longest_first.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string out(line);
  for (std::string_view secret : longest_first) {
    if (secret.empty()) continue;
    for (std::size_t pos = out.find(secret); pos != std::string::npos; pos = out.find(secret, pos + SECRET_MASK.size()))
      out.replace(pos, secret.size(), SECRET_MASK);
  }
  return out;
}

LogSinkPtr censoring_log_sink(LogSinkPtr inner, std::vector<std::string> secrets) {
  return std::make_shared<const LogSink>([inner = std::move(inner), secrets = std::move(secrets)](std::string line) {
    if (inner) (*inner)(censor_secrets(line, secrets));
  });
}

}  // namespace kivo
