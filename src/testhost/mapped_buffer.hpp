#pragma once
// A page socket's read buffer: one message in pages of its own, grown by
// moving its mapping (mremap) instead of copying it. A socket message comes in
// many frames; a buffer that doubles and copies holds twice the message while
// it grows, this one only the pages written. Meets the dynamic buffer
// requirements of the socket's reads.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include <boost/asio/buffer.hpp>

namespace kivo::testhost {

class MappedBuffer {
 public:
  using const_buffers_type = boost::asio::const_buffer;
  using mutable_buffers_type = boost::asio::mutable_buffer;

  explicit MappedBuffer(std::size_t max = std::numeric_limits<std::size_t>::max()) : max_(max) {}
  MappedBuffer(MappedBuffer&& o) noexcept
      : base_(std::exchange(o.base_, nullptr)), size_(std::exchange(o.size_, 0)), cap_(std::exchange(o.cap_, 0)),
        prepared_(std::exchange(o.prepared_, 0)), max_(o.max_) {}
  MappedBuffer& operator=(MappedBuffer&& o) noexcept {
    if (this != &o) {
      release();
      base_ = std::exchange(o.base_, nullptr);
      size_ = std::exchange(o.size_, 0);
      cap_ = std::exchange(o.cap_, 0);
      prepared_ = std::exchange(o.prepared_, 0);
      max_ = o.max_;
    }
    return *this;
  }
  MappedBuffer(const MappedBuffer&) = delete;
  MappedBuffer& operator=(const MappedBuffer&) = delete;
  ~MappedBuffer() { release(); }

  std::size_t size() const { return size_; }
  std::size_t max_size() const { return max_; }
  std::size_t capacity() const { return cap_; }
  const_buffers_type data() const { return {base_, size_}; }
  const_buffers_type cdata() const { return data(); }

  mutable_buffers_type prepare(std::size_t n) {
    if (n > max_ - size_) throw std::length_error("the message is larger than the socket takes");
    if (n > cap_ - size_) grow(size_ + n);
    prepared_ = n;
    return {static_cast<char*>(base_) + size_, n};
  }
  void commit(std::size_t n) {
    size_ += std::min(n, prepared_);
    prepared_ = 0;
  }
  void consume(std::size_t n) {
    n = std::min(n, size_);
    std::memmove(base_, static_cast<char*>(base_) + n, size_ - n);
    size_ -= n;
  }

 private:
  void grow(std::size_t need) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Doubling the reservation costs nothing: only written pages are resident.
    std::size_t want = std::max({need, cap_ * 2, std::size_t(64) << 10});
    want = (want + page - 1) / page * page;
    void* p = base_ ? ::mremap(base_, cap_, want, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = p;
    cap_ = want;
  }
  void release() {
    if (base_) ::munmap(base_, cap_);
    base_ = nullptr;
    size_ = cap_ = prepared_ = 0;
  }

  void* base_ = nullptr;
  std::size_t size_ = 0, cap_ = 0, prepared_ = 0;
  std::size_t max_;
};

}  // namespace kivo::testhost
