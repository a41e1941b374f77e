// Entry names and small format helpers: safe extraction paths, the CP437
// code page of names without the UTF-8 flag, DOS times, CRC-32.
#include <zlib.h>

#include <array>

#include "core/text.hpp"
#include "platform/zip_internal.hpp"

namespace kivo::zip {
namespace {

// Code points of the bytes 0x80..0xFF in code page 437.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

using text::append_utf8;

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Only an ASCII letter before the colon counts: "C:" and "c:x" are drives, "1:" is not.
bool is_drive(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Keeps empty parts, so that callers can recognise leading separators: "a//b/" gives "a", "", "b",
// "". An empty name gives one empty part. The views point into name and must not outlive its
// bytes.
std::vector<std::string_view> split(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || is_separator(name[i])) {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Days since 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day last, and grouped in eras of 400 years or 146097 days. For 1980-01-01: y becomes 1979,
// era 4, yoe 379, doy 306 and doe 138732, so 584388 + 138732 - 719468 = 3652.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // The table starts at byte 0x80: 0x81 reads index 1, U+00FC.
      append_utf8(out, kCp437High[c - 0x80]);
    }
  }
  return out;
}

// Passing the result of one call as crc for the next continues the checksum over data that arrives
// in pieces.
std::uint32_t crc32(std::span<const char> data, std::uint32_t crc) {
  return static_cast<std::uint32_t>(
      ::crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())));
}

std::int64_t dos_to_unix(std::uint16_t dos_date, std::uint16_t dos_time) {
  unsigned year = 1980u + (dos_date >> 9);
  unsigned month = (dos_date >> 5) & 0x0F;
  unsigned day = dos_date & 0x1F;
  // Zeroed or odd fields are pulled into range, so a date of 0 reads as 1980-01-01. A day past the
  // end of its month is not clamped and runs on: February 31, 1981 becomes March 3.
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  if (day < 1) day = 1;
  // The format stores seconds halved: 0x645C holds 12, 34 and 28, which is 12:34:56.
  std::int64_t secs = (dos_time >> 11) * 3600 + ((dos_time >> 5) & 0x3F) * 60 + (dos_time & 0x1F) * 2;
  return days_from_civil(year, month, day) * 86400 + secs;
}

void unix_to_dos(std::int64_t t, std::uint16_t& dos_date, std::uint16_t& dos_time) {
  // The format spans 1980-01-01 to 2107-12-31; times outside are clamped.
  const std::int64_t lo = days_from_civil(1980, 1, 1) * 86400;
  const std::int64_t hi = days_from_civil(2107, 12, 31) * 86400 + 86399;
  // Clamping keeps the year within its seven bits and t positive, so the plain division and
  // remainder below need no rounding for negative times. A time of 0 is stored as 1980-01-01, date
  // 0x0021.
  if (t < lo) t = lo;
  if (t > hi) t = hi;
  std::int64_t days = t / 86400;
  std::int64_t secs = t % 86400;
  // civil_from_days
  days += 719468;
  const std::int64_t era = days / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days gathered so far, so that dividing by 365 gives the year within the
  // era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March = 0, so 10 and 11 are January and February of the following
  // calendar year, which the y += below makes up for.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  dos_date = static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  // An odd second is rounded down: 57 is stored as 28 and reads back as 56.
  dos_time = static_cast<std::uint16_t>(((secs / 3600) << 11) | (((secs / 60) % 60) << 5) | ((secs % 60) / 2));
}

std::int64_t Entry::modified() const {
  if (unix_mtime) return *unix_mtime;
  return dos_to_unix(dos_date, dos_time);
}

std::optional<std::uint32_t> Entry::unix_mode() const {
  // The high byte names the system that made the entry, 3 being Unix; for others the upper
  // attribute bits are not taken as a mode. 0x81A40000 gives 0x81A4, a regular file with 0644.
  if ((version_made_by >> 8) != 3) return std::nullopt;
  std::uint32_t mode = external_attributes >> 16;
  if (mode == 0) return std::nullopt;
  return mode;
}

std::string EntryPath::joined() const {
  std::string out;
  for (const auto& p : parts) {
    // Testing out instead of an index works because parts are never empty.
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::filesystem::path EntryPath::under(const std::filesystem::path& root) const {
  std::filesystem::path out = root;
  // The u8string makes the bytes be read as UTF-8 whatever the platform's narrow encoding. Parts
  // hold no separator, so none can be an absolute path that would replace root.
  for (const auto& p : parts) out /= std::filesystem::path(std::u8string(p.begin(), p.end()));
  return out;
}

Result<EntryPath> safe_entry_path(std::string_view name) {
  auto refuse = [&](std::string_view why) {
    return fail("unsafe entry name \"" + text::utf8_lossy(name) + "\": " + std::string(why));
  };
  // Comes first because front() and back() below need at least one character.
  if (name.empty()) return refuse("empty name");
  if (name.find('\0') != std::string_view::npos) return refuse("NUL character");
  if (is_separator(name.front())) return refuse("absolute path");
  if (is_drive(name)) return refuse("drive letter");
  EntryPath out;
  out.is_dir = is_separator(name.back());
  for (std::string_view part : split(name)) {
    // "a/./b//c\" yields a, b, c with is_dir set, while "./" yields nothing and is refused after
    // the loop.
    if (part.empty() || part == ".") continue;
    if (part == "..") return refuse("\"..\" component");
    if (part.find(':') != std::string_view::npos) return refuse("\":\" in a component");
    out.parts.emplace_back(part);
  }
  if (out.parts.empty()) return refuse("no path component");
  return out;
}

EntryPath lenient_entry_path(std::string_view name) {
  if (auto nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
  EntryPath out;
  out.is_dir = !name.empty() && is_separator(name.back());
  // The drive goes before the parts are tested; otherwise the colon would cost the whole first
  // part. "C:x/y" becomes x/y.
  if (is_drive(name)) name.remove_prefix(2);
  auto parts = split(name);
  std::size_t first = 0;
  // A network prefix (//server/share) names no folder of ours.
  if (parts.size() >= 4 && parts[0].empty() && parts[1].empty()) first = 4;
  for (std::size_t i = first; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    // A dropped ".." does not remove the part before it: "a/../b" becomes "a/b".
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos) continue;
    out.parts.emplace_back(part);
  }
  return out;
}

}  // namespace kivo::zip
