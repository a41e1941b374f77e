// An inflater of our own for Deflate64 ("enhanced deflate", ZIP method 9),
// which no packaged library reads. It differs from Deflate in three places:
// a 64 KiB window, length code 285 meaning base 3 with 16 extra bits, and the
// distance codes 30 and 31 (14 extra bits each). The same code also inflates
// plain Deflate, which the tests use to check it against zlib.
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/zip_internal.hpp"

namespace kivo::zip::detail {
namespace {

// Indexed by symbol minus 257. Symbol 266 gives index 9: base 13 and one extra bit, so length 13
// or 14.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The base is the smallest distance of a code and the extra bits are added to it: code 10 covers
// 33 + 0 to 33 + 15, and code 11 starts at 49.
constexpr std::array<std::uint32_t, 32> kDistBase = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block sends its 3-bit code lengths; those it leaves off the end
// stay zero.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// The largest distance, 49153 + 16383 = 65536, just fits. The size must stay a power of two for
// the mask to wrap positions.
constexpr std::size_t kWindow = 65536;
constexpr std::size_t kWindowMask = kWindow - 1;

// A canonical Huffman code decoded by one table lookup on max_bits bits.
// Each slot holds (symbol << 4) | code length; 0 marks a bit pattern that no
// code uses.
struct Huffman {
  std::vector<std::uint16_t> table;
  int max_bits = 0;

  // Fills the table from one code length per symbol, 0 meaning unused; lengths must not exceed 15.
  // An over-subscribed set is refused, while an incomplete one is accepted and its unused patterns
  // stay 0, which decode() reports as an error.
  bool build(const std::uint8_t* lengths, int count) {
    int bl_count[16] = {};
    for (int i = 0; i < count; ++i) ++bl_count[lengths[i]];
    bl_count[0] = 0;
    int left = 1;
    max_bits = 0;
    for (int len = 1; len <= 15; ++len) {
      left <<= 1;
      // Counts the codes still free at this length; below zero, two symbols would have to share a
      // bit pattern.
      left -= bl_count[len];
      if (left < 0) return false;  // over-subscribed
      if (bl_count[len]) max_bits = len;
    }
    // With no codes at all the table still gets two empty slots, so a lookup fails cleanly instead
    // of indexing an empty vector.
    if (max_bits == 0) max_bits = 1;
    table.assign(std::size_t{1} << max_bits, 0);
    int next_code[16] = {};
    int code = 0;
    for (int len = 1; len <= 15; ++len) {
      // First code of each length. Lengths {2, 1, 3, 3} give first codes 0, 10 and 110 in binary
      // for lengths 1, 2 and 3.
      code = (code + bl_count[len - 1]) << 1;
      next_code[len] = code;
    }
    for (int sym = 0; sym < count; ++sym) {
      int len = lengths[sym];
      if (len == 0) continue;
      unsigned c = static_cast<unsigned>(next_code[len]++);
      unsigned rev = 0;
      // Codes are sent from their top bit but the bit buffer is read from the lowest, so the code
      // is mirrored to serve as an index.
      for (int i = 0; i < len; ++i) rev |= ((c >> i) & 1u) << (len - 1 - i);
      auto entry = static_cast<std::uint16_t>((sym << 4) | len);
      // The bits above a short code belong to what follows, so every value of them must lead to
      // the same entry: mirrored code 01 in an 8-slot table fills slots 1 and 5.
      for (std::size_t i = rev; i < table.size(); i += std::size_t{1} << len) table[i] = entry;
    }
    return true;
  }
};

class Inflater final : public Decoder {
 public:
  // Reads from a ByteSource, or from a plain span when source is null.
  Inflater(ByteSource* source, std::span<const std::uint8_t> data, bool deflate64)
      : source_(source), pos_(data.data()), end_(data.data() + data.size()), deflate64_(deflate64) {
    window_.reset(new std::uint8_t[kWindow]);
  }

  // Resumable: a block or match cut off by a full output buffer goes on from the saved state in
  // the next call. Fewer than n bytes come back only when the final block has ended, and an error
  // drops the count of bytes written in that call.
  Decoded<std::size_t> read(std::uint8_t* out, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      if (match_left_ > 0) {
        std::size_t take = std::min<std::size_t>(match_left_, n - done);
        // The subtraction may wrap below zero, which the mask corrects. Distance 65536 lands on
        // wpos_ itself, the oldest byte, which is read before it is overwritten.
        std::size_t from = (wpos_ - match_dist_) & kWindowMask;
        // Copied byte by byte because a match may overlap its own output: distance 1 with length 5
        // repeats the last byte five times.
        for (std::size_t i = 0; i < take; ++i) {
          std::uint8_t b = window_[from];
          from = (from + 1) & kWindowMask;
          window_[wpos_] = b;
          wpos_ = (wpos_ + 1) & kWindowMask;
          out[done++] = b;
        }
        match_left_ -= take;
        total_ += take;
        continue;
      }
      switch (state_) {
        case State::kDone:
          return done;
        case State::kHeader: {
          // The flag is set when the last block begins, so it ends the stream only on the return
          // here after that block.
          if (final_) {
            state_ = State::kDone;
            break;
          }
          final_ = bits(1) != 0;
          unsigned type = bits(2);
          if (type == 0) {
            // Stored block: skip to a byte boundary, then LEN and its complement.
            drop(bit_count_ % 8);
            unsigned len = bits(16);
            unsigned nlen = bits(16);
            if ((len ^ 0xffffu) != nlen) return fault("invalid stored block lengths");
            stored_left_ = len;
            state_ = State::kStored;
          } else if (type == 1) {
            if (fixed_lit_.table.empty()) build_fixed();
            lit_ = &fixed_lit_;
            dist_ = &fixed_dist_;
            state_ = State::kCodes;
          } else if (type == 2) {
            if (auto st = read_dynamic(); !st) return std::unexpected(st.error());
            lit_ = &dyn_lit_;
            dist_ = &dyn_dist_;
            state_ = State::kCodes;
          } else {
            return fault("invalid block type");
          }
          if (auto st = check(); !st) return std::unexpected(st.error());
          break;
        }
        case State::kStored: {
          while (stored_left_ > 0 && done < n) {
            auto b = static_cast<std::uint8_t>(bits(8));
            put(out, done, b);
            --stored_left_;
          }
          if (auto st = check(); !st) return std::unexpected(st.error());
          if (stored_left_ == 0) state_ = State::kHeader;
          break;
        }
        case State::kCodes: {
          // Stops at a match as well, so that check() below rejects a length or distance made of
          // padding bits before the copy starts.
          while (done < n && match_left_ == 0) {
            int sym = decode(*lit_);
            if (sym < 0) return fault("invalid literal/length code");
            if (sym < 256) {
              put(out, done, static_cast<std::uint8_t>(sym));
              continue;
            }
            if (sym == 256) {
              state_ = State::kHeader;
              break;
            }
            sym -= 257;
            // The fixed code also assigns patterns to 286 and 287, which have no entry in the
            // length tables.
            if (sym >= 29) return fault("invalid literal/length code");
            std::size_t length;
            // Gives lengths 3 to 65538, so one match can be longer than the window.
            if (sym == 28 && deflate64_) {
              length = 3 + bits(16);
            } else {
              length = kLengthBase[static_cast<std::size_t>(sym)] + bits(kLengthExtra[static_cast<std::size_t>(sym)]);
            }
            int dsym = decode(*dist_);
            if (dsym < 0 || dsym >= (deflate64_ ? 32 : 30)) return fault("invalid distance code");
            std::size_t dist =
                kDistBase[static_cast<std::size_t>(dsym)] + bits(kDistExtra[static_cast<std::size_t>(dsym)]);
            // Keeps a match from reaching before the first output byte, into window bytes that
            // were never written.
            if (dist > total_) return fault("invalid distance too far back");
            match_left_ = length;
            match_dist_ = dist;
          }
          if (auto st = check(); !st) return std::unexpected(st.error());
          break;
        }
      }
    }
    return done;
  }

 private:
  enum class State { kHeader, kStored, kCodes, kDone };

  void put(std::uint8_t* out, std::size_t& done, std::uint8_t b) {
    window_[wpos_] = b;
    wpos_ = (wpos_ + 1) & kWindowMask;
    out[done++] = b;
    ++total_;
  }

  // Leaves pos_ equal to end_ when there is nothing more: after an error, for a plain span, or on
  // an empty chunk. The chunk's bytes are read in place, so they must stay valid until the next
  // call to the source.
  void fetch() {
    if (error_) return;
    if (source_ != nullptr) {
      auto chunk = source_->next();
      if (!chunk) {
        error_ = std::move(chunk.error());
        return;
      }
      pos_ = chunk->data();
      end_ = chunk->data() + chunk->size();
    }
  }

  // Tops the buffer up to at least 57 bits, a whole byte at a time, so bit_count_ % 8 is what
  // remains of the byte being read. The limit of 56 keeps the shifted byte inside 64 bits.
  void refill() {
    while (bit_count_ <= 56) {
      if (pos_ == end_) fetch();
      if (pos_ == end_) {
        // Past the end: feed zero bits and remember, so check() can tell.
        padding_ += 8;
        bit_count_ += 8;
        continue;
      }
      bit_buf_ |= static_cast<std::uint64_t>(*pos_++) << bit_count_;
      bit_count_ += 8;
    }
  }

  // Takes the next n bits, lowest first. Callers ask for at most 16, so one refill is enough.
  unsigned bits(int n) {
    if (n == 0) return 0;
    if (bit_count_ < n) refill();
    auto v = static_cast<unsigned>(bit_buf_ & ((std::uint64_t{1} << n) - 1));
    drop(n);
    return v;
  }

  void drop(int n) {
    bit_buf_ >>= n;
    bit_count_ -= n;
  }

  // Looks up max_bits bits but consumes only the length of the code found. Returns -1, consuming
  // nothing, for an unused pattern.
  int decode(const Huffman& h) {
    if (bit_count_ < h.max_bits) refill();
    std::uint16_t e = h.table[bit_buf_ & ((std::uint64_t{1} << h.max_bits) - 1)];
    int len = e & 15;
    if (len == 0) return -1;
    drop(len);
    return e >> 4;
  }

  // Fails once the decoder has used bits beyond the end of its input.
  Decoded<void> check() const {
    if (error_) return std::unexpected(*error_);
    // Padding sits above the real bits and is used last. With 3 real bits and 56 of padding the
    // count is 59; taking 4 leaves 55, below 56, so one padding bit was used.
    if (bit_count_ < padding_) return fail("compressed data ends too early");
    return {};
  }

  // A failed read or an early end comes before the given text, since the zero bits fed after
  // either can look like a bad code.
  std::unexpected<DecodeError> fault(const char* what) const {
    if (error_) return std::unexpected(*error_);
    if (bit_count_ < padding_) return std::unexpected(DecodeError("compressed data ends too early"));
    return std::unexpected(DecodeError(std::string(deflate64_ ? "Deflate64: " : "Deflate: ") + what));
  }

  // Needs all 288 and 32 symbols, even those no stream may use, because they take part in
  // numbering the codes.
  void build_fixed() {
    std::uint8_t lengths[288];
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < 288; ++i) lengths[i] = 8;
    fixed_lit_.build(lengths, 288);
    std::uint8_t dist[32];
    std::memset(dist, 5, sizeof dist);
    fixed_dist_.build(dist, 32);
  }

  // Reads the code that encodes the lengths, then the literal and distance lengths, then builds
  // both tables for the block.
  Decoded<void> read_dynamic() {
    unsigned nlit = bits(5) + 257;
    unsigned ndist = bits(5) + 1;
    unsigned ncode = bits(4) + 4;
    if (nlit > 286 || ndist > (deflate64_ ? 32u : 30u)) return fault("too many length or distance symbols");
    std::uint8_t code_lengths[19] = {};
    for (unsigned i = 0; i < ncode; ++i) code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bits(3));
    Huffman code_code;
    if (!code_code.build(code_lengths, 19)) return fault("invalid code lengths set");
    std::uint8_t lengths[286 + 32] = {};
    unsigned i = 0;
    // Both sets are read as one run, so a repeat may cross from the literal lengths into the
    // distance lengths; only the total bounds it.
    while (i < nlit + ndist) {
      int sym = decode(code_code);
      if (sym < 0) return fault("invalid code lengths set");
      if (sym < 16) {
        lengths[i++] = static_cast<std::uint8_t>(sym);
        continue;
      }
      unsigned repeat;
      std::uint8_t value = 0;
      if (sym == 16) {
        if (i == 0) return fault("invalid bit length repeat");
        value = lengths[i - 1];
        repeat = 3 + bits(2);
      } else if (sym == 17) {
        repeat = 3 + bits(3);
      } else {
        repeat = 11 + bits(7);
      }
      if (i + repeat > nlit + ndist) return fault("invalid bit length repeat");
      while (repeat--) lengths[i++] = value;
      if (auto st = check(); !st) return st;
    }
    // Without symbol 256 the block could never end.
    if (lengths[256] == 0) return fault("missing end-of-block code");
    if (!dyn_lit_.build(lengths, static_cast<int>(nlit))) return fault("invalid literal/lengths set");
    if (!dyn_dist_.build(lengths + nlit, static_cast<int>(ndist))) return fault("invalid distances set");
    return check();
  }

  ByteSource* source_;
  const std::uint8_t* pos_;
  const std::uint8_t* end_;
  bool deflate64_;
  std::optional<DecodeError> error_;  // a failed read of the archive, kept for every later call

  std::uint64_t bit_buf_ = 0;
  int bit_count_ = 0;
  // Zero bits added past the end of input; never reduced, as check() compares it with bit_count_.
  int padding_ = 0;

  State state_ = State::kHeader;
  bool final_ = false;
  unsigned stored_left_ = 0;
  // These two point into the object's own tables, so it must stay in place once a block has begun.
  const Huffman* lit_ = nullptr;
  const Huffman* dist_ = nullptr;
  Huffman fixed_lit_, fixed_dist_, dyn_lit_, dyn_dist_;

  std::unique_ptr<std::uint8_t[]> window_;
  std::size_t wpos_ = 0;
  // All bytes produced so far, not wrapped like wpos_; it bounds the distances.
  std::size_t total_ = 0;
  std::size_t match_left_ = 0;
  std::size_t match_dist_ = 0;
};

}  // namespace

// The decoder keeps a pointer to the source, which must outlive it.
std::unique_ptr<Decoder> make_deflate64_decoder(ByteSource& source) {
  return std::make_unique<Inflater>(&source, std::span<const std::uint8_t>(), true);
}

Result<std::string> inflate_buffer(std::span<const std::uint8_t> data, bool deflate64) {
  Inflater inflater(nullptr, data, deflate64);
  std::string out;
  std::uint8_t buf[16384];
  for (;;) {
    auto n = inflater.read(buf, sizeof buf);
    if (!n) return fail(n.error().text);
    // Zero bytes for a non-empty buffer means the final block has ended; input after it is
    // ignored.
    if (*n == 0) break;
    out.append(reinterpret_cast<const char*>(buf), *n);
  }
  return out;
}

}  // namespace kivo::zip::detail
