// The I/O floor of a run: the least any program spends that reads an
// electrical output file as zelk does (once for the framing of its records,
// once whole) and writes as many bytes as zelk's outputs hold.
//
//   bench_floor FILE OUTPUT BYTES
//
// 1. Walks the record framing once through a 64 KB window: the length words
//    of each segment are read from the window; a segment that runs past the
//    window is passed over by position (the next window starts at its
//    trailing length word).
// 2. Reads the whole file once in 1 MB preads.
// 3. Writes BYTES bytes to OUTPUT, made new, in 256 KB writes.
//
// Every buffer lies as the file offsets it holds do within a cache line:
// on some processors the system copies a read at a quarter of its speed
// where they lie apart (zelk's reads are placed alike; the write block is
// placed the same way, though writes showed no such cost).
//
// Prints the records and the data bytes they hold (the length words left
// out); exits with status 1 when the framing is damaged or a read or write
// fails, 2 for a bad command line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kWindow = 64 * 1024;
constexpr std::size_t kPiece = 1024 * 1024;
constexpr std::size_t kWrite = 256 * 1024;
constexpr std::size_t kLine = 64;

// A buffer of n bytes whose first byte lies at `at` mod kLine.
struct Buffer {
  explicit Buffer(std::size_t n) : bytes(n + kLine) {}
  char* at(std::uint64_t offset) {
    const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
    return bytes.data() + static_cast<std::size_t>((offset - address) % kLine);
  }
  std::vector<char> bytes;
};

[[noreturn]] void fail(const char* what, const char* name) {
  std::fprintf(stderr, "bench_floor: %s %s: %s\n", what, name, errno ? std::strerror(errno) : "damaged framing");
  std::exit(1);
}

// Reads up to n bytes at offset `at`; fewer only at the end of the file.
std::size_t readAt(int fd, char* into, std::size_t n, std::uint64_t at, const char* name) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t k = ::pread(fd, into + got, n - got, static_cast<off_t>(at + got));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) fail("cannot read", name);
    if (k == 0) break;
    got += static_cast<std::size_t>(k);
  }
  return got;
}

struct Framing {
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
};

Framing walkFraming(int fd, std::uint64_t size, const char* name) {
  Buffer buffer(kWindow);
  char* window = buffer.at(0);
  std::uint64_t from = 0;  // file offset of window[0]
  std::size_t length = 0;  // bytes of the window read
  // The 4 bytes at `at`, from the window, read anew at `at` where it does
  // not hold them.
  auto word = [&](std::uint64_t at) {
    if (at < from || at + 4 > from + length) {
      from = at;
      window = buffer.at(at);
      length = readAt(fd, window, kWindow, at, name);
      if (length < 4) {
        errno = 0;
        fail("record framing of", name);
      }
    }
    std::int32_t v;
    std::memcpy(&v, window + (at - from), 4);
    return v < 0 ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  };
  Framing f;
  std::uint64_t p = 0;
  bool inRecord = false;
  while (p < size) {
    std::int32_t lead;
    const std::int64_t len = word(p);
    std::memcpy(&lead, window + (p - from), 4);
    const std::uint64_t trail = p + 4 + static_cast<std::uint64_t>(len);
    if (trail + 4 > size || word(trail) != len) {
      errno = 0;
      fail("record framing of", name);
    }
    f.bytes += static_cast<std::uint64_t>(len);
    inRecord = lead < 0;
    if (!inRecord) ++f.records;
    p = trail + 4;
  }
  if (inRecord) {
    errno = 0;
    fail("record framing of", name);
  }
  return f;
}

void readWhole(int fd, std::uint64_t size, const char* name) {
  Buffer piece(kPiece);
  std::uint64_t at = 0;
  while (at < size) {
    const std::size_t got = readAt(fd, piece.at(0), kPiece, at, name);
    if (got == 0) break;
    at += got;
  }
  if (at != size) {
    errno = 0;
    fail("short read of", name);
  }
}

void writeBytes(const char* name, std::uint64_t bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create", name);
  Buffer buffer(kWrite);
  char* const block = buffer.at(0);
  std::memset(block, ' ', kWrite);
  while (bytes > 0) {
    const std::size_t n = bytes < kWrite ? static_cast<std::size_t>(bytes) : kWrite;
    std::size_t done = 0;
    while (done < n) {
      const ssize_t k = ::write(fd, block + done, n - done);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) fail("cannot write", name);
      done += static_cast<std::size_t>(k);
    }
    bytes -= n;
  }
  if (::close(fd) != 0) fail("cannot close", name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_floor FILE OUTPUT BYTES\n");
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long outBytes = std::strtoull(argv[3], &end, 10);
  if (errno != 0 || end == argv[3] || *end != '\0') {
    std::fprintf(stderr, "bench_floor: BYTES must be a count of bytes, not %s\n", argv[3]);
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", argv[1]);
  struct stat sb;
  if (::fstat(fd, &sb) != 0) fail("cannot examine", argv[1]);
  const auto size = static_cast<std::uint64_t>(sb.st_size);

  const Framing f = walkFraming(fd, size, argv[1]);
  readWhole(fd, size, argv[1]);
  ::close(fd);
  writeBytes(argv[2], outBytes);
  std::printf("records %llu, data bytes %llu\n", static_cast<unsigned long long>(f.records),
              static_cast<unsigned long long>(f.bytes));
  return 0;
}
