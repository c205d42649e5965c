// A file of the host that passes every call on to the file it wraps, for tests that watch or
// disturb one kind of call on the real file system and leave the others as they are.
#pragma once

#include <memory>
#include <utility>

#include "platform/host.h"

namespace fixtures {

class delegating_file : public platform::host_file {
 public:
  explicit delegating_file(std::unique_ptr<platform::host_file> inner) : inner_(std::move(inner)) {}

  std::int64_t read(void* b, std::size_t n) override { return inner_->read(b, n); }
  bool seek(std::int64_t o, platform::seek_from f) override { return inner_->seek(o, f); }
  bool close() override { return inner_->close(); }
  std::int64_t read_at(void* b, std::size_t n, std::int64_t o) override { return inner_->read_at(b, n, o); }
  std::size_t write_at(const void* b, std::size_t n, std::int64_t o) override {
    return inner_->write_at(b, n, o);
  }
  std::int64_t size() override { return inner_->size(); }
  bool flush_to_disk() override { return inner_->flush_to_disk(); }
  platform::standard_streams streams_into_this() override { return inner_->streams_into_this(); }
  bool guarded(void (*work)(void*), void* context) override { return inner_->guarded(work, context); }
  platform::file_view view(std::int64_t offset, std::size_t count) override {
    return inner_->view(offset, count);
  }
  const platform::failure& last_failure() const override { return inner_->last_failure(); }

 private:
  std::unique_ptr<platform::host_file> inner_;
};

}  // namespace fixtures
