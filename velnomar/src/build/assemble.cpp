/*
 * Writes a finished disc layout out as an image file: the regions go one after another in layout
 * order, each copied from the source, taken from memory or emitted from a structure. The bytes go
 * to a scratch file that is synced, closed and only then renamed to the temporary image name, so a
 * failed write never gets that name. Failures travel as ImageReadError through all the steps, and
 * assemble_image turns them into the build's own errors at the end.
 */
#include "velnomar/build/assemble.h"

#include <algorithm>
#include <cerrno>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "build_work.h"
#include "sacd/structures/field_table.h"
#include "sacd/text/text_helpers.h"
#include "structure_support.h"

namespace velnomar::build {

namespace {

using sacd::ImageReadError;

// The largest piece read from the source at once: a span of 2.5 MiB goes out as 1, 1 and 0.5 MiB.
constexpr std::size_t kCopyBytes = std::size_t{1} << 20;

std::unexpected<ImageReadError> io(sacd::IoError e) {
  return std::unexpected(ImageReadError(sacd::image_read::Io{std::move(e)}));
}
std::unexpected<ImageReadError> malformed(std::string text) {
  return std::unexpected(ImageReadError::malformed(std::move(text)));
}

// Brings a file operation's result into the error type used here, so that VN_TRY can pass it on. A
// void result has no value to move out, hence the compile-time branch.
template <typename T>
std::expected<T, ImageReadError> io_checked(sacd::IoResult<T> r) {
  if (!r) return io(std::move(r.error()));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*r);
}

// The image must never be written over its own input: any spelling of the
// path and any hard link is caught (sacd::one_file). A path that does not
// exist yet has nothing to compare.
AssembleResult refuse_same_file(const std::string& source, const std::string& temp_image,
                                const std::string& scratch) {
  // The scratch name is checked as well, because it is the file that is created and written;
  // comparing the final name alone would not catch a source lying under it.
  const std::pair<const std::string*, const char*> targets[] = {
      {&temp_image, "dest"}, {&scratch, "dest's \".partial\" scratch file"}};
  for (const auto& [path, name] : targets) {
    if (!sacd::one_file(source, *path)) continue;
    sacd::IoError e{EINVAL, false, sacd::IoOp::Open, *path};
    // The text also steers assemble_image: an Io error with a message is shown in technical form,
    // one without is reported as a plain file failure.
    e.message = fmt::format("assemble: source and {} refer to the same file - refusing to truncate the input", name);
    return io(std::move(e));
  }
  return {};
}

// Appends to the image from byte 0, so the order of calls is the order on disc. finish() must
// follow the last region, as bytes may still wait in the writer's buffer. It keeps a reference to
// the source, which must outlive it.
class RegionWriter {
 public:
  RegionWriter(const sacd::File& source, sacd::File& out) : source_(source), writer_(out, 0, 64 * 1024) {}

  AssembleResult put(sacd::ByteView bytes) { return io_checked(writer_.write(bytes)); }

  // `len` bytes of the source from byte `offset`; a source that ends early is an I/O error.
  AssembleResult copy(std::uint64_t offset, std::uint64_t len) {
    // Allocated at the first copy and reused for later spans; a layout without source bytes never
    // needs it.
    if (copy_buffer_.empty()) copy_buffer_.resize(kCopyBytes);
    while (len > 0) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(len, kCopyBytes));
      const std::span<std::uint8_t> chunk(copy_buffer_.data(), piece);
      VN_TRY(io_checked(source_.pread_exact(chunk, offset)));
      VN_TRY(put(chunk));
      offset += piece;
      len -= piece;
    }
    return {};
  }

  AssembleResult region(const sacd::Region& r) {
    if (const auto* span = std::get_if<sacd::region::SourceSpan>(&r)) return copy(span->offset, span->len);
    if (const auto* b = std::get_if<sacd::region::Bytes>(&r)) {
      // Regions are appended without alignment, so an odd length here would move every later
      // region off its sector boundary.
      if (b->bytes.size() % kDiscSectorBytes != 0) {
        return malformed(fmt::format("transformed FS region is {} bytes, not a {}-byte sector multiple",
                                     b->bytes.size(), kDiscSectorBytes));
      }
      return put(b->bytes);
    }
    if (const auto* p = std::get_if<sacd::region::BytesWithPadding>(&r)) return padded(*p);
    // The three types handled above have returned by now. Of the others, one whose record has
    // emit() is serialised and written, and one without is refused.
    return std::visit(
        [this](const auto& typed) -> AssembleResult {
          if constexpr (requires { typed.record.emit(); }) {
            VN_TRY_ASSIGN(const sacd::Bytes bytes, sacd::emit_bytes(typed.record));
            return put(bytes);
          } else {
            return malformed("region has no emitter");
          }
        },
        r);
  }

  AssembleResult finish() { return io_checked(writer_.flush()); }

 private:
  AssembleResult padded(const sacd::region::BytesWithPadding& p) {
    // Offset zero is accepted only when there is no padding; with a length it would copy the very
    // start of the source.
    if (p.padding_offset == 0 && p.padding_len != 0) {
      return malformed("streamed-tail padding has a zero source offset but non-zero length");
    }
    if (p.bytes.size() % kDiscSectorBytes != 0) {
      return malformed(fmt::format("streamed-tail FS window is {} bytes, not a {}-byte sector multiple", p.bytes.size(),
                                   kDiscSectorBytes));
    }
    // The window is written before the padding extent is checked. A refusal below ends the whole
    // write, and the partial scratch file is not renamed.
    VN_TRY(put(p.bytes));
    if (p.padding_len == 0) return {};
    VN_TRY_ASSIGN(const std::uint64_t source_len, io_checked(source_.size()));
    std::uint64_t end = 0;
    if (__builtin_add_overflow(p.padding_offset, p.padding_len, &end)) {
      return malformed("streamed-tail padding extent overflows u64");
    }
    // The end is exclusive: offset 4096 with length 2048 gives 6144, which still passes for a
    // source of 6144 bytes.
    if (end > source_len) {
      return malformed(fmt::format("streamed-tail padding [{}..{}) runs past the source length {}", p.padding_offset,
                                   end, source_len));
    }
    return copy(p.padding_offset, p.padding_len);
  }

  const sacd::File& source_;
  sacd::FileWriter writer_;
  std::vector<std::uint8_t> copy_buffer_;
};

}  // namespace

AssembleResult write_regions(const sacd::DiscLayout& layout, const sacd::File& source, sacd::File& out) {
  RegionWriter writer(source, out);
  for (const sacd::Region& r : layout.regions) VN_TRY(writer.region(r));
  return writer.finish();
}

AssembleResult assemble(const sacd::DiscLayout& layout, const std::string& temp_image, sacd::FileLock* lock) {
  const std::string scratch = sacd::partial_scratch_path(temp_image).string();
  VN_TRY(refuse_same_file(layout.source, temp_image, scratch));
  VN_TRY_ASSIGN(const sacd::File source, io_checked(sacd::File::open_read(layout.source)));
  VN_TRY_ASSIGN(sacd::NewTempFile made, io_checked(sacd::create_temp_file(scratch)));
  sacd::TempFileGuard& scratch_guard = made.guard;
  sacd::File& out = made.file;
  // Marks the image as this running build's where the file system has locks.
  sacd::FileLock held = sacd::FileLock::hold(out).value_or(sacd::FileLock{});
  VN_TRY(write_regions(layout, source, out));
  // Synced before the rename, so that a crash should not leave the image name on a file whose data
  // never reached the disk. The close is checked too, since some file systems report a failed
  // write only then.
  VN_TRY(io_checked(out.sync()));
  VN_TRY(io_checked(out.close()));
  VN_TRY(io_checked(sacd::rename_noreplace(scratch, temp_image)));
  // Released only once the scratch name is gone; every earlier return leaves the scratch file to
  // its guard.
  scratch_guard.release();
  // The caller's lock is set on success only; after a failure it is as it was.
  if (lock != nullptr) *lock = std::move(held);
  return {};
}

namespace {

// What the assembly was doing when a file failed, by the failed operation and
// whether it met the audio (the source) or the image.
FileStep assembly_step(const sacd::IoError& e, const std::string& source) {
  // The path is compared first: a source that cannot be opened fails with Open, which the switch
  // would report as a failure to create the image.
  if (e.path == source || e.op == sacd::IoOp::Read) return FileStep::Read;
  switch (e.op) {
    case sacd::IoOp::Open: return FileStep::Create;
    case sacd::IoOp::Sync: return FileStep::Sync;
    case sacd::IoOp::Rename: return FileStep::Rename;
    default: return FileStep::WriteImage;
  }
}

}  // namespace

BuildResult<void> assemble_image(BuildWork& work, const std::string& temp_image) {
  auto done = assemble(work.layout, temp_image, &work.image_lock);
  if (done) return {};
  // A file that failed is named with its cause; a refusal of the regions
  // themselves (or of writing over the source) is a fault of the build, shown
  // in its technical form.
  if (const auto* io = done.error().get_if<sacd::image_read::Io>(); io != nullptr && io->error.message.empty()) {
    return std::unexpected(BuildError(build_error::BuildFileIo{assembly_step(io->error, work.layout.source),
                                                               messages::io_reason_kind(io->error), io->error.path}));
  }
  return std::unexpected(BuildError(build_error::BlockBuild{done.error().debug(), "assemble"}));
}

}  // namespace velnomar::build
