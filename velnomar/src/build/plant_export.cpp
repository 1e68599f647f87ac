#include "velnomar/build/plant_export.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "common/fnv1a.h"
#include "sacd/base/bytes.h"
#include "sacd/base/path_query.h"
#include "sacd/base/placed_file.h"
#include "sacd/base/posix_file.h"
#include "sacd/fs/byte_source.h"
#include "sacd/fs/iso9660.h"
#include "sacd/plant/dataframe.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::build {

namespace fs = std::filesystem;
namespace me = master_export;

namespace {

constexpr std::uint64_t kMasterTocLsn = 510;
constexpr std::uint64_t kPlantFirstAreaTocLsn = 512;
constexpr std::size_t kIoBuffer = 8192;
constexpr std::uint64_t kCancelEvery = 64;
constexpr std::uint64_t kProgressEverySectors = 4096;
constexpr std::uint64_t kFrameGroup = 16;
constexpr std::string_view kImageName = "DVDIMAGE.DAT";
constexpr std::string_view kImageTempName = kMasterImageTempName;
constexpr std::string_view kPassportName = "DVDID.DAT";
constexpr std::string_view kPassportTempName = kMasterPassportTempName;

std::uint32_t be32(const sacd::Bytes& b, std::size_t at) { return sacd::raw::u32be(b.data() + at); }

bool starts_with(const sacd::Bytes& b, std::string_view sig) {
  return b.size() >= sig.size() && std::memcmp(b.data(), sig.data(), sig.size()) == 0;
}

void put_text(std::span<std::uint8_t> out, std::size_t at, std::string_view text) {
  std::memcpy(out.data() + at, text.data(), text.size());
}

std::string hex8(std::uint64_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  for (std::size_t k = 0; k < 8; ++k) s[7 - k] = kDigits[(v >> (4 * k)) & 0xF];
  return s;
}

std::string text_of(const fs::path& p) { return sacd::escape_name_for_terminal(p.string()); }

// The longest name the folder takes; the system's usual limit when it does not say.
std::size_t longest_name_in(const fs::path& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : std::size_t{NAME_MAX};
}

// 64-bit FNV-1a of a name's bytes: the same name gives the same value in every
// run and every version.
std::uint64_t name_hash(std::string_view name) {
  common::Fnv1a h;
  h.add(name);
  return h.value();
}

// The class of a failure the standard library reports for `path`.
messages::IoReason reason_of(const std::error_code& ec, const fs::path& path) {
  return sacd::IoError{ec.value(), false, sacd::IoOp::Write, path.string()}.io_class();
}

// Why DVDIMAGE.DAT was not written, with the file that refused: the image
// being read, or the frames' temporary being written.
MasterExportError master_image_error(const DvdImageError& error, const fs::path& image) {
  switch (error.kind) {
    case DvdImageFailure::Cancelled: return MasterExportError(master_export::MasterImageWriteFailed{.cancelled = true});
    // The image this run built is no whole number of sectors, or is the target:
    // it is not what the export can read.
    case DvdImageFailure::SameFile:
    case DvdImageFailure::NotWholeSectors: return MasterExportError(master_export::ImageNotReReadable{});
    case DvdImageFailure::Io: break;
  }
  const sacd::IoError& io = error.io;
  const bool reading = io.path == image.string();
  return MasterExportError(master_export::MasterImageWriteFailed{
      .path = text_of(io.path), .reason = io.io_class(), .reading = reading});
}

// Whether a flag range holds the sector; the list is short (one per area).
bool flagged(const std::vector<FlagRange>& ranges, std::uint64_t n) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const FlagRange& r) { return r.start <= n && n <= r.end; });
}

}  // namespace

std::optional<std::vector<FlagRange>> read_disc_areas(const sacd::SectorSource& source) {
  const auto master = sacd::read_sector(source, kMasterTocLsn);
  if (!master || !starts_with(*master, "SACDMTOC")) return std::nullopt;
  if (!sacd::read_sector(source, kMasterTocLsn + 1)) return std::nullopt;
  std::vector<FlagRange> ranges;
  bool two = false;
  bool multi = false;
  for (const std::size_t at : {std::size_t{64}, std::size_t{72}}) {
    const std::uint32_t lsn = be32(*master, at);
    if (lsn == 0 || lsn < kPlantFirstAreaTocLsn) continue;
    const auto toc = sacd::read_sector(source, lsn);
    if (!toc) continue;
    bool* seen = starts_with(*toc, "TWOCHTOC") ? &two : starts_with(*toc, "MULCHTOC") ? &multi : nullptr;
    if (seen == nullptr || *seen) continue;
    *seen = true;
    ranges.push_back(FlagRange{be32(*toc, 72), be32(*toc, 76)});
  }
  return ranges;
}

std::optional<std::vector<FlagRange>> read_disc_areas(const fs::path& image) {
  auto file = sacd::File::open_read(image.string());
  if (!file || !file->size()) return std::nullopt;
  return read_disc_areas(sacd::FileSectorSource(*file));
}

std::uint64_t master_frame_count(std::uint64_t sectors) {
  const std::uint64_t rest = sectors % kFrameGroup;
  return rest == 0 ? sectors : sectors + (kFrameGroup - rest);
}

std::expected<std::uint64_t, DvdImageError> write_dvdimage(const fs::path& image, const fs::path& target,
                                                            const std::vector<FlagRange>& ranges,
                                                            const std::atomic<bool>& cancel,
                                                            const MasterProgress& progress) {
  using Fail = DvdImageFailure;
  const auto failed = [](Fail kind) { return std::unexpected(DvdImageError{kind}); };
  const auto io_failed = [](sacd::IoError error) { return std::unexpected(DvdImageError{Fail::Io, std::move(error)}); };
  if (sacd::one_file(image.string(), target.string())) return failed(Fail::SameFile);
  auto in = sacd::File::open_read(image.string());
  if (!in) return io_failed(in.error());
  const auto size = in->size();
  if (!size) return io_failed(size.error());
  if (*size == 0 || *size % sacd::kDataFrameSectorSize != 0) return failed(Fail::NotWholeSectors);
  const std::uint64_t sectors = *size / sacd::kDataFrameSectorSize;

  fs::path temp = target;
  temp.replace_extension("iso.tmp");
  auto made = sacd::create_temp_file(temp.string());
  if (!made) return io_failed(made.error());
  sacd::TempFileGuard& guard = made->guard;
  sacd::File& out = made->file;
  auto tables = sacd::build_data_frame_tables();
  if (!tables) return io_failed(sacd::IoError{ENOMEM, false, sacd::IoOp::Write, temp.string()});

  sacd::FileWriter writer(out, 0, kIoBuffer);
  std::array<std::uint8_t, kIoBuffer> read_buffer{};
  std::array<std::uint8_t, sacd::kDataFrameSize> frame{};
  constexpr std::uint64_t kPerRead = kIoBuffer / sacd::kDataFrameSectorSize;
  for (std::uint64_t n = 0; n < sectors; n += kPerRead) {
    const std::uint64_t count = std::min(kPerRead, sectors - n);
    const std::span<std::uint8_t> chunk(read_buffer.data(), count * sacd::kDataFrameSectorSize);
    if (auto read = in->pread_exact(chunk, n * sacd::kDataFrameSectorSize); !read) return io_failed(read.error());
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint64_t lsn = n + k;
      if (lsn % kCancelEvery == 0 && cancel.load()) return failed(Fail::Cancelled);
      const std::span<const std::uint8_t, sacd::kDataFrameSectorSize> sector(
          chunk.data() + k * sacd::kDataFrameSectorSize, sacd::kDataFrameSectorSize);
      sacd::build_data_frame_2064(*tables, static_cast<std::uint32_t>(lsn), sector, flagged(ranges, lsn), frame);
      if (auto written = writer.write(frame); !written) return io_failed(written.error());
      if (lsn % kProgressEverySectors == 0 && progress) progress(lsn, sectors);
    }
  }
  static constexpr std::array<std::uint8_t, sacd::kDataFrameSectorSize> kZero{};
  std::uint64_t frames = sectors;
  for (; frames % kFrameGroup != 0; ++frames) {
    sacd::build_data_frame_2064(*tables, static_cast<std::uint32_t>(frames), kZero, false, frame);
    if (auto written = writer.write(frame); !written) return io_failed(written.error());
  }
  if (cancel.load()) return failed(Fail::Cancelled);
  auto placed = writer.flush();
  if (placed) placed = out.sync();
  if (placed) placed = out.set_mode(sacd::shared_file_mode());
  if (placed) placed = out.close();
  if (placed) placed = sacd::rename_noreplace(temp.string(), target.string());
  if (!placed) return io_failed(placed.error());
  guard.release();
  if (progress) progress(sectors, sectors);
  return frames;
}

MasterDate master_date_of(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto secs = duration_cast<seconds>(when.time_since_epoch()).count();
  if (secs <= 0) return MasterDate{};
  const year_month_day ymd{floor<days>(sys_seconds{seconds{secs}})};
  return MasterDate{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
}

std::array<std::uint8_t, kMasterPassportSize> compose_master_passport(std::string_view label, std::uint64_t frame_count,
                                                                      MasterDate date) {
  std::array<std::uint8_t, kMasterPassportSize> out{};
  put_text(out, 0, "DVD_DISC 1.0");
  char when[16] = {};
  std::snprintf(when, sizeof when, "%04d-%02u-%02u", std::clamp(date.year, 0, 9999), date.month % 100, date.day % 100);
  put_text(out, 16, std::string_view(when, 10));
  put_text(out, 32, label.substr(0, 64));
  put_text(out, 376, "SINGLE");
  put_text(out, 384, "LAYER0");
  put_text(out, 392, "12");
  put_text(out, 400, "PARALLEL");
  put_text(out, 408, hex8(sacd::kFirstPhysicalSector));
  put_text(out, 416, hex8(frame_count));
  put_text(out, 424, "00000000");
  put_text(out, 432, "1");
  put_text(out, 436, "2064ID/IED/RESERVED/EDC");
  put_text(out, 472, "NOENCRYP");
  put_text(out, 480, "000000010101");
  out[2048] = 0x01;
  out[2049] = 0x0F;
  out[2050] = 0x01;
  out[2051] = 0x00;
  sacd::raw::put_u32be(out.data() + 2052, sacd::kFirstPhysicalSector);
  constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t end = std::min<std::uint64_t>(kMax32, sacd::kFirstPhysicalSector + std::min(frame_count, kMax32));
  sacd::raw::put_u32be(out.data() + 2056, static_cast<std::uint32_t>(end - 1));
  put_text(out, 32768, "SACDINFO");
  out[32776] = 0x00;
  out[32777] = 0x01;
  return out;
}

sacd::IoResult<void> write_master_passport(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const std::string temp = with_tmp_suffix(path.string());
  auto made = sacd::create_temp_file(temp);
  if (!made) return std::unexpected(made.error());
  sacd::TempFileGuard& guard = made->guard;
  sacd::File& file = made->file;
  auto placed = file.pwrite_all(bytes, 0);
  if (placed) placed = file.sync();
  if (placed) placed = file.set_mode(sacd::shared_file_mode());
  if (placed) placed = file.close();
  if (placed) placed = sacd::rename_noreplace(temp, path.string());
  if (placed) guard.release();
  return placed;
}

fs::path master_staging_folder(const fs::path& out) {
  fs::path trimmed = out;
  // "out/" names the folder "out".
  if (!trimmed.has_filename() && trimmed.has_relative_path()) trimmed = trimmed.parent_path();
  if (!trimmed.has_filename() || trimmed.filename() == "." || trimmed.filename() == "..") {
    return fs::path(with_tmp_suffix(out.string()));
  }
  const fs::path parent = trimmed.parent_path();
  const std::string name = trimmed.filename().string();
  std::string staged = with_tmp_suffix(name);
  if (staged.size() > longest_name_in(parent)) {
    staged = fmt::format("{}.{:016x}.tmp", sacd::name_stem(name, sacd::kTempStemBytes), name_hash(name));
  }
  return parent / staged;
}

fs::path plant_folder_spelling(const fs::path& out) {
  std::string spelled = out.string();
  // "out/" and "out//" name the folder "out"; "/" stays itself.
  while (spelled.size() > 1 && spelled.ends_with('/')) spelled.pop_back();
  return spelled;
}

sacd::IoResult<fs::path> plant_folder_of(const fs::path& out) {
  auto resolved = sacd::resolve_output_path(plant_folder_spelling(out).string());
  if (!resolved) return std::unexpected(resolved.error());
  return fs::path(std::move(*resolved));
}

std::optional<MasterExportError> plant_master_refusal(const PlantExport& job) {
  using Err = MasterExportError;
  // 1-2: the run refused an existing folder before the build; one may have appeared since.
  const auto there = sacd::anything_at(plant_folder_spelling(job.out).string());
  if (!there) return Err(me::OutputFolderUncheckable{text_of(job.out), sacd::note_refusing_folder(there.error())});
  // A link at the path is followed to the folder it leads to, as an image's
  // output is: that folder is the one replaced, and the link stays.
  const auto folder = plant_folder_of(job.out);
  if (!folder) return Err(me::OutputFolderUncheckable{text_of(job.out), sacd::note_refusing_folder(folder.error())});
  const fs::path& out = *folder;
  const std::string dir = text_of(out);
  // A pipe, a device or a socket is never taken for a folder, nor a file for one to replace.
  if (auto refused = output_kind_refusal(out, job.overwrite)) return refused;
  if (*there && !job.overwrite) return Err(me::OutputFolderExists{dir});
  // 3: replacing the folder would delete the image being read.
  if (!job.image.empty() && image_inside_folder(out, job.image)) {
    return Err(me::ImageInsideOutputFolder{text_of(job.image), dir});
  }
  // 4: only a folder holding nothing but a master of ours may be replaced, and
  // never one holding a file the job reads.
  if (job.overwrite) {
    if (auto refused = folder_input_refusal(out, job.inputs, job.area_kinds)) return refused;
    auto names = list_output_folder(out);
    if (!names) return names.error();
    if (!names->empty()) return foreign_files_error(out, *names);
  }
  // 5: the staging folder is cleared before the master is written there: it
  // is looked at as the output folder is, so that no file the job reads is
  // cleared for its name, and a complete master of an interrupted run is the
  // user's to decide about. The temporaries a killed export left are its own.
  const fs::path staging = master_staging_folder(out);
  if (auto refused = folder_input_refusal(staging, job.inputs, job.area_kinds)) return refused;
  const auto image_there = sacd::anything_at((staging / kImageName).string());
  const auto passport_there = sacd::anything_at((staging / kPassportName).string());
  if (image_there && passport_there && *image_there && *passport_there) {
    return Err(me::InterruptedMasterFound{text_of(staging), dir});
  }
  auto staged = list_output_folder(staging, MasterFolder::Staging);
  if (!staged) return staged.error();
  if (!staged->empty()) return foreign_files_error(staging, *staged);
  return std::nullopt;
}

std::expected<std::uint64_t, MasterExportError> export_plant_master(const PlantExport& job) {
  using Err = MasterExportError;
  const fs::path& image = job.image;
  std::string dir = text_of(job.out);

  // 1-5: what the folders hold now.
  if (auto refused = plant_master_refusal(job)) return std::unexpected(std::move(*refused));
  const auto resolved = plant_folder_of(job.out);
  if (!resolved) return std::unexpected(Err(me::OutputFolderUncheckable{dir, sacd::note_refusing_folder(resolved.error())}));
  const fs::path& out = *resolved;
  dir = text_of(out);
  const fs::path staging = master_staging_folder(out);
  const std::string tmp = text_of(staging);
  // 6: which sectors to flag.
  const auto ranges = read_disc_areas(image);
  if (!ranges) return std::unexpected(Err(me::ImageNotReReadable{}));
  if (ranges->empty()) return std::unexpected(Err(me::NoAudioAreaInImage{}));
  // 7: the passport's label.
  std::uint64_t image_bytes = 0;
  std::string label;
  {
    auto file = sacd::File::open_read(image.string());
    if (!file) return std::unexpected(Err(me::VolumeLabelUnreadable{}));
    const auto size = file->size();
    if (!size) return std::unexpected(Err(me::VolumeLabelUnreadable{}));
    image_bytes = *size;
    auto source = sacd::ByteSource::from_file(std::move(*file));
    if (!source) return std::unexpected(Err(me::VolumeLabelUnreadable{}));
    const auto pvd = sacd::read_iso9660_pvd(*source);
    if (!pvd) return std::unexpected(Err(me::VolumeLabelUnreadable{}));
    label = pvd->volume_id;
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  if (std::all_of(label.begin(), label.end(), blank)) return std::unexpected(Err(me::VolumeLabelEmpty{}));
  // Frame IDs hold 24 bits: a longer image would wrap them, so it is refused
  // before anything is written.
  if (master_frame_count(image_bytes / sacd::kDataFrameSectorSize) > kMaxMasterFrames) {
    return std::unexpected(Err(me::TooManySectorsForPassport{}));
  }
  // 8: a fresh staging folder; a partial one of ours (a killed export's
  // temporaries included) is cleared first, never a file the job reads.
  {
    if (auto refused = folder_input_refusal(staging, job.inputs, job.area_kinds)) return std::unexpected(std::move(*refused));
    auto names = list_output_folder(staging, MasterFolder::Staging);
    if (!names) return std::unexpected(names.error());
    if (!names->empty()) return std::unexpected(foreign_files_error(staging, *names));
    remove_master_folder(staging, job.inputs, {kImageTempName, kPassportTempName});
  }
  // A program that ends at once takes the staging folder and what is in it
  // until the master there is complete: from then on the master is kept, and
  // the next run names it. Each name is registered before it is made.
  sacd::RemoveOnForcedStop staging_removal(staging.string(), sacd::RemoveOnForcedStop::Kind::Folder);
  sacd::RemoveOnForcedStop image_removal((staging / kImageName).string());
  {
    const sacd::TemporaryStep step;
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (!ec) {
      const bool folder = fs::is_directory(staging, ec);
      if (!ec && !folder) ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (ec) return std::unexpected(Err(me::StagingFolderFailed{tmp, reason_of(ec, staging)}));
  }
  auto drop_staging = [&] { remove_master_folder(staging, job.inputs, {kImageTempName, kPassportTempName}); };
  // 9-11: the two files.
  static const std::atomic<bool> kNeverCancelled{false};
  const auto frames =
      write_dvdimage(image, staging / kImageName, *ranges, job.cancel ? *job.cancel : kNeverCancelled, job.progress);
  if (!frames) {
    drop_staging();
    return std::unexpected(master_image_error(frames.error(), image));
  }
  if (*frames >= (std::uint64_t{1} << 32)) {
    drop_staging();
    return std::unexpected(Err(me::TooManySectorsForPassport{}));
  }
  const auto passport = compose_master_passport(label, *frames, job.date);
  sacd::IoResult<void> written;
  {
    // The passport completes the master: its arrival and the end of the
    // image's registration are one step.
    const sacd::TemporaryStep step;
    written = write_master_passport(staging / kPassportName, passport);
    if (written) {
      image_removal.drop();
      staging_removal.drop();
    }
  }
  if (!written) {
    drop_staging();
    return std::unexpected(Err(me::PassportWriteFailed{text_of(written.error().path), written.error().io_class()}));
  }
  // 12: the output folder may have gained files while the master was written,
  // and a file the job reads may have taken a plant file's name meanwhile.
  if (job.overwrite) {
    if (auto refused = folder_input_refusal(out, job.inputs, job.area_kinds)) {
      drop_staging();
      return std::unexpected(std::move(*refused));
    }
    auto names = list_output_folder(out);
    if (!names) return std::unexpected(names.error());
    if (!names->empty()) {
      return std::unexpected(Err(me::FolderGainedFiles{dir, first_names(*names), tmp}));
    }
    remove_master_folder(out, job.inputs);
  }
  // 13: into place. Anything that appeared in the output folder meanwhile keeps
  // it from being replaced, and the master stays in the staging folder.
  std::error_code ec;
  fs::rename(staging, out, ec);
  if (ec == std::errc::directory_not_empty || ec == std::errc::file_exists) {
    // Files appeared in the output folder after the last look: they are what
    // refused the move, and they are named.
    if (auto names = list_output_folder(out); names && !names->empty()) {
      return std::unexpected(Err(me::FolderGainedFiles{dir, first_names(*names), tmp}));
    }
  }
  if (ec) return std::unexpected(Err(me::MasterMoveFailed{tmp, dir, reason_of(ec, out)}));
  return *frames;
}

}  // namespace velnomar::build
