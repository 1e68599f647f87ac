// The plant master export on small test images: the frames of DVDIMAGE.DAT
// (count, ID, flag inside each track area only, user bytes, zero frames), the
// passport's fields, and the export's refusals and what each leaves on disk:
// foreign names, staging folders of interrupted runs, a folder or link named
// like a plant file, a file the job reads under a plant file's name, labels,
// cancel, and the 24-bit frame ID limit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sacd/base/forced_stop.h"
#include "sacd/base/placed_file.h"
#include "velnomar/build/plant_export.h"
#include "velnomar/testkit/image_builder.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;
namespace ti = sacd::testimage;
using namespace velnomar::build;

// A frame carries one sector: 12 bytes ahead of the 2048 user bytes and 4 after them, 2064 in all.
constexpr std::size_t kSector = 2048;
constexpr std::size_t kFrame = 2064;

// Big-endian, as the addresses in the TOC sectors are stored. Nothing is checked, so the four
// bytes from `at` must lie inside `b`.
void put_be32(sacd::Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// A primary volume descriptor with the label (nullopt: none at all).
void put_label(sacd::Bytes& image, const std::optional<std::string>& label) {
  // ISO 9660 puts the primary volume descriptor in sector 16. The sector is cleared first, so with
  // no label there is no descriptor there at all, which is a different case from a label of
  // blanks.
  std::uint8_t* pvd = image.data() + 16 * kSector;
  std::memset(pvd, 0, kSector);
  if (!label) return;
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  // The volume identifier is a fixed field of 32 bytes at offset 40, padded with spaces; a longer
  // label is cut to fit.
  std::memset(pvd + 40, ' ', 32);
  std::memcpy(pvd + 40, label->data(), std::min<std::size_t>(32, label->size()));
}

// A test image three ways: the file the export reads, the same bytes for comparing frames, and the
// plan that tells where the areas ended up. A test that rewrites the file afterwards must not
// compare against `bytes`.
struct Image {
  std::string path;
  sacd::Bytes bytes;
  ti::ImagePlan plan;
};

// `patch` runs last, after the label is in place, so it can change any byte of the final image.
// The file name is fixed, so a second call with the same folder overwrites the first image.
Image make_image(const ts::TempDir& dir, ti::ImageSpec spec = {}, std::optional<std::string> label = "MY_DISC",
                 std::function<void(sacd::Bytes&, const ti::ImagePlan&)> patch = {}) {
  Image img;
  img.bytes = ti::build_image_bytes(spec, &img.plan);
  put_label(img.bytes, label);
  if (patch) patch(img.bytes, img.plan);
  img.path = dir.file("built.iso");
  ts::write_file(img.path, std::string(img.bytes.begin(), img.bytes.end()));
  return img;
}

struct Events {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  // The callback holds a pointer to this object, so the Events must stay where it is and outlive
  // the export.
  MasterProgress sink() {
    return [this](std::uint64_t d, std::uint64_t t) { seen.emplace_back(d, t); };
  }
};

// Runs an export with a fixed date, so its output does not depend on the day of the test. The
// job's list of input files stays empty; tests about those files build their own job.
std::expected<std::uint64_t, MasterExportError> run_export(const fs::path& out, bool overwrite, const Image& img,
                                                           const std::atomic<bool>* cancel = nullptr,
                                                           Events* events = nullptr) {
  PlantExport job;
  job.out = out;
  job.overwrite = overwrite;
  job.image = img.path;
  job.date = MasterDate{2026, 3, 7};
  job.cancel = cancel;
  if (events) job.progress = events->sink();
  return export_plant_master(job);
}

// The flag (0 or 1) of each frame, after checking each frame's ID and user bytes.
std::vector<int> frame_flags(const std::string& dat, const sacd::Bytes& image) {
  std::vector<int> flags;
  // Rounds down, so a partial frame at the end is not looked at here; the next check reports it.
  const std::size_t n = dat.size() / kFrame;
  EXPECT_EQ(dat.size() % kFrame, 0u);
  for (std::size_t i = 0; i < n; ++i) {
    const auto* f = reinterpret_cast<const std::uint8_t*>(dat.data() + i * kFrame);
    // The ID is the 24-bit big-endian number in bytes 1 to 3. The first frame has 0x30000 and each
    // one after it one more.
    const std::uint32_t id = std::uint32_t(f[1]) << 16 | std::uint32_t(f[2]) << 8 | f[3];
    EXPECT_EQ(id, 0x30000 + i) << "frame " << i;
    // Frames past the image's last sector must carry zeros. With 17 sectors, frame 16 is still
    // compared with the image and frames 17 to 31 must be zero.
    const bool zero = (i + 1) * kSector > image.size();
    const std::uint8_t* want = zero ? nullptr : image.data() + i * kSector;
    const bool same = zero ? std::all_of(f + 12, f + 2060, [](std::uint8_t b) { return b == 0; })
                           : std::memcmp(f + 12, want, kSector) == 0;
    EXPECT_TRUE(same) << "user bytes of frame " << i;
    // The flag is bit 6 of byte 6. Bit 7 is shifted down along with it, so a stray one there gives
    // 2 or 3 and fails the comparison with 0 or 1.
    flags.push_back(f[6] >> 6);
  }
  return flags;
}

// The frame count is rounded up to a multiple of 16: 16 sectors stay 16, 17 become 32 and a single
// one becomes 16. The writer is called directly here, without the folder handling of the whole
// export.
TEST(PlantExport, FrameCountsAndZeroFrames) {
  ts::TempDir dir;
  const std::atomic<bool> never{false};
  for (const auto& [sectors, frames] : {std::pair{16u, 16u}, std::pair{17u, 32u}, std::pair{1u, 16u}}) {
    SCOPED_TRACE(sectors);
    sacd::Bytes image(sectors * kSector);
    // A repeating pattern that is not all zero, so a sector of the image cannot pass for a zero
    // frame.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::string in = dir.file("in" + std::to_string(sectors));
    ts::write_file(in, std::string(image.begin(), image.end()));
    const fs::path out = dir.file("out" + std::to_string(sectors) + ".DAT");
    Events events;
    // The range 1 to 2 includes both ends. In the image of one sector it lies wholly in the added
    // zero frames, and those are never flagged.
    const auto written = write_dvdimage(in, out, {FlagRange{1, 2}}, never, events.sink());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, frames);
    const std::string dat = ts::read_file(out.string());
    EXPECT_EQ(dat.size(), frames * kFrame);
    std::vector<int> want(frames, 0);
    for (std::size_t n = 1; n <= 2 && n < sectors; ++n) want[n] = 1;
    EXPECT_EQ(frame_flags(dat, image), want);
    // Progress counts sectors of the image, not frames written: 17 sectors end at 17 of 17
    // although 32 frames were made. An image this short reports only its start and its end.
    EXPECT_EQ(events.seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, sectors}, {sectors, sectors}}));
    // The writer's temporary is named after the output with ".DAT" replaced by ".iso.tmp"; it must
    // be gone after a success.
    EXPECT_FALSE(fs::exists(dir.file("out" + std::to_string(sectors) + ".iso.tmp")));
  }
  // Not whole sectors, or the output on its own input: refused, nothing written.
  ts::write_file(dir.file("odd"), std::string(3000, 'x'));
  // 3000 bytes are one sector and a part of another. The image is refused, not padded.
  EXPECT_EQ(write_dvdimage(dir.file("odd"), dir.file("o.DAT"), {}, never, {}).error().kind, DvdImageFailure::NotWholeSectors);
  EXPECT_EQ(write_dvdimage(dir.file("in16"), dir.file("in16"), {}, never, {}).error().kind, DvdImageFailure::SameFile);
  EXPECT_FALSE(fs::exists(dir.file("o.DAT")));
}

// Checks the area search alone first and then the flags in the written file, so a failure tells a
// range read wrongly from a range applied wrongly.
TEST(PlantExport, FlagsExactlyTheTrackAreas) {
  struct Row {
    const char* name;
    ti::ImageSpec spec;
    std::function<void(sacd::Bytes&, const ti::ImagePlan&)> patch;
    // The expected ranges as a function of the plan, since the places of the areas are known only
    // once the image is built.
    std::vector<FlagRange> (*ranges)(const ti::ImagePlan&);
  };
  const Row rows[] = {
      {"one 2-channel area moved to 1000..1999",
       ti::ImageSpec{.areas = {ti::AreaSpec{}}, .tail_sectors = 1500},
       [](sacd::Bytes& b, const ti::ImagePlan& p) {
         // Works on a copy of the area's first TOC sector and writes it back: bytes 72 and 76 hold
         // the first and last sector of the track area. The Master TOC is at sector 510, so with
         // 1500 tail sectors the image reaches past 1999.
         sacd::Bytes toc(b.begin() + static_cast<std::ptrdiff_t>(p.areas[0].toc_1 * kSector),
                         b.begin() + static_cast<std::ptrdiff_t>((p.areas[0].toc_1 + 1) * kSector));
         put_be32(toc, 72, 1000);
         put_be32(toc, 76, 1999);
         std::memcpy(b.data() + p.areas[0].toc_1 * kSector, toc.data(), kSector);
       },
       [](const ti::ImagePlan&) { return std::vector<FlagRange>{{1000, 1999}}; }},
      {"hybrid: both areas",
       ti::ImageSpec{},
       {},
       [](const ti::ImagePlan& p) {
         // The default image has two areas, and the search must return both ranges in the order of
         // the areas in the plan.
         return std::vector<FlagRange>{{static_cast<std::uint32_t>(p.areas[0].start), static_cast<std::uint32_t>(p.areas[0].end)},
                                       {static_cast<std::uint32_t>(p.areas[1].start), static_cast<std::uint32_t>(p.areas[1].end)}};
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ts::TempDir dir;
    const Image img = make_image(dir, r.spec, "MY_DISC", r.patch);
    const std::vector<FlagRange> want = r.ranges(img.plan);
    EXPECT_EQ(read_disc_areas(fs::path(img.path)), want);
    const fs::path out = dir.file("master");
    const auto frames = run_export(out, false, img);
    ASSERT_TRUE(frames.has_value()) << frames.error().text();
    // The return value is the number of frames, zero frames included, not the number of sectors in
    // the image.
    EXPECT_EQ(*frames, master_frame_count(img.plan.total_sectors));
    EXPECT_EQ(ts::folder_names(out), (std::vector<std::string>{"DVDID.DAT", "DVDIMAGE.DAT"}));
    EXPECT_FALSE(fs::exists(dir.file("master.tmp")));
    const std::vector<int> flags = frame_flags(ts::read_file((out / "DVDIMAGE.DAT").string()), img.bytes);
    ASSERT_EQ(flags.size(), *frames);
    for (std::size_t n = 0; n < flags.size(); ++n) {
      // Both ends of a range are inside it, so 1000 to 1999 flags 1000 frames. The first condition
      // keeps the zero frames past the image out, whatever the range says.
      const bool inside = n < img.plan.total_sectors &&
                          std::any_of(want.begin(), want.end(), [&](const FlagRange& f) { return f.start <= n && n <= f.end; });
      // An assertion, not an expectation: one wrong range would otherwise print a message for each
      // of many frames.
      ASSERT_EQ(flags[n], inside ? 1 : 0) << "frame " << n;
    }
  }
}

// Pins the passport byte by byte for a master of 32 frames, then shows that nothing else in it is
// set.
TEST(PlantExport, PassportFields) {
  const auto p = compose_master_passport("MY_DISC", 32, MasterDate{2026, 3, 7});
  auto text = [&](std::size_t at, std::size_t len) { return std::string(reinterpret_cast<const char*>(p.data() + at), len); };
  EXPECT_EQ(p.size(), 36'864u);
  // The strings are built with an explicit length because they hold zeros, at which a plain C
  // string would end.
  EXPECT_EQ(text(0, 16), std::string("DVD_DISC 1.0\0\0\0\0", 16));
  EXPECT_EQ(text(16, 16), std::string("2026-03-07\0\0\0\0\0\0", 16));
  EXPECT_EQ(text(32, 8), std::string("MY_DISC\0", 8));
  EXPECT_EQ(text(376, 6) + text(384, 6) + text(392, 2) + text(400, 8), "SINGLELAYER012PARALLEL");
  // Two of the values are hexadecimal text: 00030000 is the ID of the first frame and 00000020 is
  // the frame count, 32.
  EXPECT_EQ(text(408, 8) + text(416, 8) + text(424, 8) + text(432, 1), "0003000000000020000000001");
  EXPECT_EQ(text(436, 23) + text(472, 8) + text(480, 12), "2064ID/IED/RESERVED/EDCNOENCRYP000000010101");
  // The same range in binary: first ID 0x030000 at byte 2052, last ID at byte 2056. With 32 frames
  // that is 0x030000 + 31 = 0x03001F.
  EXPECT_EQ(text(2048, 12), std::string("\x01\x0F\x01\x00\x00\x03\x00\x00\x00\x03\x00\x1F", 12));
  EXPECT_EQ(text(32768, 10), std::string("SACDINFO\x00\x01", 10));
  // Every byte outside the fields is zero.
  auto rest = p;
  // Blanks out each field listed and expects only zeros in what remains. A field added to the
  // passport needs its place and length added here, or this check fails.
  for (const auto& [at, len] : std::initializer_list<std::pair<std::size_t, std::size_t>>{
           {0, 12}, {16, 16}, {32, 64}, {376, 6}, {384, 6}, {392, 2}, {400, 8}, {408, 8}, {416, 8}, {424, 8},
           {432, 1}, {436, 23}, {472, 8}, {480, 12}, {2048, 12}, {32768, 10}}) {
    std::memset(rest.data() + at, 0, len);
  }
  EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; }));
  // A frame count past 32 bits keeps the last sector at the largest value less one.
  const auto huge = compose_master_passport("X", std::uint64_t{1} << 33, MasterDate{});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(huge.data() + 2056), 4), "\xFF\xFF\xFF\xFE");

  // The date: UTC, and a clock before 1970 dates the passport 1970-01-01.
  using namespace std::chrono;
  EXPECT_EQ(master_date_of(system_clock::time_point{} - hours(24 * 400)), (MasterDate{1970, 1, 1}));
  // One minute before midnight UTC still belongs to 31 December; a conversion through a local time
  // zone could move it into the next year.
  EXPECT_EQ(master_date_of(sys_days{year{2026} / 12 / 31} + hours(23) + minutes(59)), (MasterDate{2026, 12, 31}));
  EXPECT_EQ(master_date_of(sys_days{year{2000} / 2 / 29}), (MasterDate{2000, 2, 29}));
  // One second before 1970 falls on 31 December 1969 and is held at the first day as well.
  const auto old = compose_master_passport("X", 16, master_date_of(system_clock::time_point{} - seconds(1)));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(old.data() + 16), 10), "1970-01-01");
}

// What one export finds, does and leaves behind.
TEST(PlantExport, RefusalsAndWhatIsLeft) {
  // One run of the export: `before` sets up the disk, `label` goes into the image, and `error` is
  // the full expected text. `after` looks at the disk whether the run succeeded or not.
  struct Row {
    const char* name;
    bool overwrite;
    std::function<void(const fs::path& out, const fs::path& staging)> before;
    std::optional<std::string> label = "MY_DISC";
    std::string error;  // empty: success
    std::function<void(const fs::path& out, const fs::path& staging)> after = {};
  };
  using V = std::vector<std::string>;
  auto mk = [](const fs::path& p, const std::string& bytes = "x") { ts::write_file(p.string(), bytes); };
  // The master in place, and nothing of the staging folder left.
  const auto staging_cleared = [](const fs::path& o, const fs::path& s) {
    EXPECT_EQ(ts::folder_names(o), (V{"DVDID.DAT", "DVDIMAGE.DAT"}));
    EXPECT_FALSE(fs::exists(s));
  };
  const Row rows[] = {
      {"a lower-case master is ours and is replaced", true,
       [&](const fs::path& o, const fs::path&) {
         // The names of a finished master are matched without regard to case, so the lower-case
         // file counts as an earlier master. It is removed with the rest, and only the upper-case
         // names remain.
         fs::create_directory(o);
         mk(o / "dvdimage.dat", "old");
         mk(o / "DVDID.DAT", "old");
       },
       "MY_DISC", "",
       [](const fs::path& o, const fs::path& s) {
         EXPECT_EQ(ts::folder_names(o), (V{"DVDID.DAT", "DVDIMAGE.DAT"}));
         EXPECT_FALSE(fs::exists(s));
       }},
      {"an existing folder without overwrite", false, [](const fs::path& o, const fs::path&) { fs::create_directory(o); },
       "MY_DISC", "the output folder {O} already exists - choose another folder, or confirm replacing it"},
      {"notes.txt is foreign", true,
       [&](const fs::path& o, const fs::path&) {
         fs::create_directory(o);
         mk(o / "DVDIMAGE.DAT");
         // One foreign file blocks the whole replacement: the old DVDIMAGE.DAT beside it must
         // survive too, as the check afterwards shows.
         mk(o / "notes.txt");
       },
       "MY_DISC",
       "the folder {O} holds files this program did not write there (notes.txt) - move them out or choose an empty "
       "folder. Only a folder holding a master this program wrote before can be replaced.",
       [](const fs::path& o, const fs::path&) { EXPECT_EQ(ts::folder_names(o), (V{"DVDIMAGE.DAT", "notes.txt"})); }},
      {"seven foreign names: five and the count", true,
       [&](const fs::path& o, const fs::path&) {
         fs::create_directory(o);
         // Created out of order on purpose: the message lists the names sorted, the first five in
         // full and the others as a count, here 7 - 5 = 2.
         for (const char* n : {"g", "b", "e", "a", "f", "c", "d"}) mk(o / n);
       },
       "MY_DISC",
       "the folder {O} holds files this program did not write there (a, b, c, d, e, +2) - move them out or choose an "
       "empty folder. Only a folder holding a master this program wrote before can be replaced."},
      {"a folder named DVDIMAGE.DAT is not ours", true,
       [&](const fs::path& o, const fs::path&) {
         // A name alone does not make an entry the export's own; it must be a regular file.
         // Removing this folder would destroy what is inside it.
         fs::create_directories(o / "DVDIMAGE.DAT");
         mk(o / "DVDIMAGE.DAT" / "keep.me");
       },
       "MY_DISC",
       "the folder {O} holds files this program did not write there (DVDIMAGE.DAT) - move them out or choose an empty "
       "folder. Only a folder holding a master this program wrote before can be replaced.",
       [](const fs::path& o, const fs::path&) { EXPECT_EQ(ts::read_file((o / "DVDIMAGE.DAT" / "keep.me").string()), "x"); }},
      {"a link named DVDID.DAT is not ours", true,
       [&](const fs::path& o, const fs::path&) {
         fs::create_directory(o);
         mk(o.parent_path() / "elsewhere");
         // The link itself is looked at, not the file it leads to, so it is foreign even though
         // its target is a regular file.
         fs::create_symlink(o.parent_path() / "elsewhere", o / "DVDID.DAT");
       },
       "MY_DISC",
       "the folder {O} holds files this program did not write there (DVDID.DAT) - move them out or choose an empty "
       "folder. Only a folder holding a master this program wrote before can be replaced.",
       [](const fs::path& o, const fs::path&) { EXPECT_EQ(ts::read_file((o.parent_path() / "elsewhere").string()), "x"); }},
      {"a complete master in the staging folder is kept", false,
       [&](const fs::path&, const fs::path& s) {
         // Both files together mean that a run finished writing and was stopped before the move.
         // That work is kept, and a new run refuses to start until someone has dealt with it by
         // hand.
         fs::create_directory(s);
         mk(s / "DVDIMAGE.DAT");
         mk(s / "DVDID.DAT");
       },
       "MY_DISC",
       "a complete master from an interrupted run is kept at {S} - move or rename it onto {O} by hand, or delete it "
       "deliberately, then run again",
       [](const fs::path&, const fs::path& s) { EXPECT_EQ(ts::folder_names(s), (V{"DVDID.DAT", "DVDIMAGE.DAT"})); }},
      {"half a master in the staging folder is replaced", false,
       [&](const fs::path&, const fs::path& s) {
         // The passport is missing, so this run stopped before its end. The folder is not worth
         // keeping and is cleared.
         fs::create_directory(s);
         mk(s / "DVDIMAGE.DAT");
       },
       "MY_DISC", "", staging_cleared},
      // A killed export's own temporaries are its own: cleared with the rest.
      {"an interrupted write's temporaries in the staging folder are cleared", false,
       [&](const fs::path&, const fs::path& s) {
         fs::create_directory(s);
         // The two temporaries that the frame writer and the passport writer use. Their names are
         // known exactly, which lets a later run clear them without asking.
         for (const char* name : {"DVDIMAGE.iso.tmp", "DVDID.DAT.tmp"}) mk(s / name);
       },
       "MY_DISC", "", staging_cleared},
      {"a temporary's name in another case is not the export's", false,
       [&](const fs::path&, const fs::path& s) {
         // Unlike the finished files, temporaries are matched with their case: the export writes
         // them under one spelling only, so another spelling is someone else's file.
         fs::create_directory(s);
         mk(s / "dvdimage.iso.tmp");
       },
       "MY_DISC",
       "the folder {S} holds files this program did not write there (dvdimage.iso.tmp) - move them out or choose an "
       "empty folder. Only a folder holding a master this program wrote before can be replaced.",
       [](const fs::path&, const fs::path& s) { EXPECT_EQ(ts::folder_names(s), (V{"dvdimage.iso.tmp"})); }},
      {"a file where the folder is to be replaced is said as a file", true,
       [&](const fs::path& o, const fs::path&) { mk(o, "mine"); },
       "MY_DISC", "{O} is a file, not a folder, and nothing there is replaced - choose another output path",
       [](const fs::path& o, const fs::path&) { EXPECT_EQ(ts::read_file(o.string()), "mine"); }},
      {"a label of blanks", false, {}, "   ",
       "the image's volume label is empty, and a master passport without a label is unacceptable"},
      {"no volume descriptor", false, {}, std::nullopt,
       "the image's volume label could not be read, and a master passport without the right label is unacceptable"},
      // As an image's output is: the folder the link leads to is replaced,
      // its staging folder beside it, and the link stays.
      {"a link as the output folder is followed", true,
       [&](const fs::path& o, const fs::path&) {
         // The staging folder is expected at target.tmp, beside the folder the link leads to, and
         // not beside the link. The finished master can then be moved into place without touching
         // the link.
         fs::create_directory(o.parent_path() / "target");
         mk(o.parent_path() / "target" / "DVDIMAGE.DAT", "an older master");
         fs::create_directory_symlink(o.parent_path() / "target", o);
       },
       "MY_DISC", "",
       [](const fs::path& o, const fs::path&) {
         EXPECT_TRUE(fs::is_symlink(o));
         EXPECT_EQ(ts::folder_names(o.parent_path() / "target"), (V{"DVDID.DAT", "DVDIMAGE.DAT"}));
         EXPECT_NE(ts::read_file((o.parent_path() / "target" / "DVDIMAGE.DAT").string()), "an older master");
         EXPECT_FALSE(fs::exists(o.parent_path() / "target.tmp"));
       }},
  };
  // Each row gets its own folder and image, so what one row leaves on disk cannot affect the next.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ts::TempDir dir;
    const Image img = make_image(dir, ti::ImageSpec{.areas = {ti::AreaSpec{}}}, r.label);
    const fs::path out = dir.file("master");
    const fs::path staging = dir.file("master.tmp");
    if (r.before) r.before(out, staging);
    const auto frames = run_export(out, r.overwrite, img);
    if (r.error.empty()) {
      ASSERT_TRUE(frames.has_value()) << frames.error().text();
      EXPECT_EQ(*frames, master_frame_count(img.plan.total_sectors));
      // Ties the file on disk to the returned count: whole frames of 2064 bytes and nothing more.
      EXPECT_EQ(fs::file_size(out / "DVDIMAGE.DAT"), *frames * kFrame);
    } else {
      ASSERT_FALSE(frames.has_value());
      std::string want = r.error;
      // Puts the real paths in place of both marks. Each mark is three characters long, and the
      // search starts afresh after each replacement until none is left.
      for (const auto& [key, value] : {std::pair{"{O}", out.string()}, std::pair{"{S}", staging.string()}}) {
        for (std::size_t at; (at = want.find(key)) != std::string::npos;) want.replace(at, 3, value);
      }
      EXPECT_EQ(frames.error().text(), want);
      // A brace left in the Russian text would be a placeholder that the translation did not fill.
      EXPECT_EQ(frames.error().message(velnomar::messages::Lang::Russian).find('{'), std::string::npos);
    }
    if (r.after) r.after(out, staging);
    // The image is only read: it must still be there after each run, refused or not.
    EXPECT_TRUE(fs::exists(img.path));
  }
}

// A file the job reads in the output folder or in the staging folder is never
// taken for the export's own: the project file saved there as DVDID.DAT, an
// Edited Master named dvdimage.dat, a track's hard link named DVDIMAGE.DAT, or
// a track moved onto DVDIMAGE.DAT while the master is written (the look right
// before the old master is removed finds it). Each is refused naming it; its
// bytes stay, and nothing of the export is left.
TEST(PlantExport, AFileTheJobReadsIsNeverRemovedFromTheFolder) {
  using build_error::InputKind;
  using velnomar::project::AreaKind;
  // Records the file's identity on disk together with its path, at the time the job is made. The
  // identity is what finds a file that later appears under another name; it stays empty if it
  // could not be taken.
  const auto input = [](InputKind kind, const fs::path& path, std::uint64_t area = 0) {
    const auto id = sacd::file_identity(path.string());
    return ProjectInput{kind, path, area, 0, id ? std::optional(*id) : std::nullopt};
  };
  struct Row {
    const char* name;
    // Fills the output folder and the sources' folder; the job's inputs.
    std::function<std::vector<ProjectInput>(const fs::path& out, const fs::path& src)> before;
    bool during = false;  // the track moves onto DVDIMAGE.DAT while the master is written
    std::string what;     // "{O}" stands for the output folder
  };
  const std::string tail = " - replacing the folder would destroy it; choose a folder that holds none of the project's files";
  const Row rows[] = {
      {"the project file saved as DVDID.DAT",
       [&](const fs::path& o, const fs::path& src) {
         ts::write_file((o / "DVDID.DAT").string(), "{\"project\": true}");
         // The track in the sources' folder is listed first but lies outside the output folder, so
         // the message must name the project file and not simply the first input.
         return std::vector{input(InputKind::TrackFile, src / "01.dff"), input(InputKind::ProjectFile, o / "DVDID.DAT")};
       },
       false, "holds the project file ({O}/DVDID.DAT)"},
      {"an Edited Master named dvdimage.dat",
       [&](const fs::path& o, const fs::path&) {
         ts::write_file((o / "dvdimage.dat").string(), "FRM8 an edited master");
         // The 1 is the index into the job's `area_kinds`, whose second entry is the multichannel
         // area; the message takes its wording from there.
         return std::vector{input(InputKind::EditedMaster, o / "dvdimage.dat", 1)};
       },
       false, "holds the Edited Master of the multichannel area ({O}/dvdimage.dat)"},
      {"a track's hard link named DVDIMAGE.DAT",
       [&](const fs::path& o, const fs::path& src) {
         // The job knows this track only by its path in the sources' folder. It is recognised in
         // the output folder because both names lead to one file, and the message gives the name
         // found there.
         fs::create_hard_link(src / "01.dff", o / "DVDIMAGE.DAT");
         return std::vector{input(InputKind::TrackFile, src / "01.dff")};
       },
       false, "holds the audio file of track 1 in the stereo area ({O}/DVDIMAGE.DAT)"},
      {"a track moved onto DVDIMAGE.DAT while the master is written",
       [&](const fs::path&, const fs::path& src) { return std::vector{input(InputKind::TrackFile, src / "01.dff")}; },
       true, "holds the audio file of track 1 in the stereo area ({O}/DVDIMAGE.DAT)"},
  };
  // Each in the output folder, and in the staging folder the export clears
  // before it writes there.
  for (const bool staged : {false, true}) {
    for (const Row& r : rows) {
      // The late move goes onto the output folder's DVDIMAGE.DAT, so it has no counterpart in the
      // staging folder.
      if (staged && r.during) continue;
      SCOPED_TRACE(std::string(r.name) + (staged ? ", in the staging folder" : ""));
      ts::TempDir dir;
      const Image img = make_image(dir, ti::ImageSpec{.areas = {ti::AreaSpec{}}});
      const fs::path out = dir.file("master");
      const fs::path folder = staged ? fs::path(dir.file("master.tmp")) : out;
      const fs::path src = dir.file("src");
      fs::create_directories(out);
      fs::create_directories(folder);
      fs::create_directories(src);
      // An old passport makes the output folder look like an earlier master that may be replaced.
      // Written before the row's own setup, which overwrites it in the first row.
      ts::write_file((out / "DVDID.DAT").string(), "an old passport");
      ts::write_file((src / "01.dff").string(), "FRM8 a track");
      PlantExport job;
      job.out = out;
      job.overwrite = true;
      job.image = img.path;
      // `folder` is the output or the staging folder depending on the pass, so the same rows cover
      // both places where the export removes files.
      job.inputs = r.before(folder, src);
      job.area_kinds = {AreaKind::Stereo, AreaKind::Multichannel};
      job.progress = [&](std::uint64_t done, std::uint64_t total) {
        // The last progress call comes after the export's first look at the folder and before the
        // old master is removed. Only a second look, right before the removal, can find the track
        // that arrives in between.
        if (r.during && done == total) fs::rename(src / "01.dff", out / "DVDIMAGE.DAT");
      };
      // Names and bytes of a folder's files. Comparing such a snapshot from before the run with
      // one after it shows a removed, added or changed file alike.
      const auto contents = [](const fs::path& f) {
        std::map<std::string, std::string> files;
        for (const std::string& name : ts::folder_names(f.string())) files[name] = ts::read_file((f / name).string());
        return files;
      };
      std::map<std::string, std::string> kept = contents(folder);
      // The track arrives during the run, after the snapshot, so it is added by hand to what must
      // be there at the end.
      if (r.during) kept["DVDIMAGE.DAT"] = "FRM8 a track";
      const auto frames = export_plant_master(job);
      ASSERT_FALSE(frames.has_value());
      std::string want = "the output folder {O} " + r.what + tail;
      for (std::size_t at; (at = want.find("{O}")) != std::string::npos;) want.replace(at, 3, folder.string());
      EXPECT_EQ(frames.error().text(), want);
      EXPECT_EQ(frames.error().message(velnomar::messages::Lang::Russian).find('{'), std::string::npos);
      EXPECT_EQ(contents(folder), kept);
      if (staged) {
        // A refusal over the staging folder comes before the old master in the output folder is
        // touched.
        EXPECT_EQ(ts::read_file((out / "DVDID.DAT").string()), "an old passport");
      } else {
        EXPECT_FALSE(fs::exists(dir.file("master.tmp"))) << "nothing of the export is left";
      }
    }
  }
}

// Any folder name the file system takes gets a staging folder beside it: the
// name with ".tmp" while that fits, else a short name of its own that every
// run into that output finds again, so that a master an interrupted run
// completed is kept and named.
TEST(PlantExport, AStagingFolderForAnyOutputName) {
  ts::TempDir dir;
  std::string cyrillic = "x";
  for (int i = 0; i < 127; ++i) cyrillic += "д";  // 255 bytes; 40 bytes end inside a letter
  // 251 + 4 = 255 bytes, the longest name that still takes ".tmp" on a file system with the usual
  // limit of 255 bytes for a name.
  const std::string fits(251, 'm');
  EXPECT_EQ(master_staging_folder(dir.file(fits)), fs::path(dir.file(fits + ".tmp")));
  for (const std::string& name : {std::string(252, 'm'), std::string(255, 'm'), cyrillic}) {
    SCOPED_TRACE(name.size());
    const fs::path staging = master_staging_folder(dir.file(name));
    EXPECT_EQ(staging.parent_path(), fs::path(dir.path()));
    const std::string staged = staging.filename().string();
    const std::string stem(sacd::name_stem(name, 40));
    // Names too long for the suffix are cut to a stem of at most 40 bytes, followed by a dot, 16
    // characters and ".tmp". For 252 or 255 times 'm' that makes 40 + 1 + 16 + 4 = 61 bytes.
    EXPECT_TRUE(staged.starts_with(stem + ".") && staged.ends_with(".tmp")) << staged;
    EXPECT_EQ(staged.size(), stem.size() + 1 + 16 + 4) << staged;
    EXPECT_EQ(master_staging_folder(dir.file(name)), staging) << "the same for every run";
  }
  // The cut falls back to a whole letter: "x" and 19 letters of two bytes are 39 bytes, and a 20th
  // would need 41. Byte 40 is therefore already the dot.
  EXPECT_EQ(master_staging_folder(dir.file(cyrillic)).filename().string().substr(0, 40), "x" + cyrillic.substr(1, 38) + ".");
  // Names alike in their first 40 bytes and more still get folders of their own.
  EXPECT_NE(master_staging_folder(dir.file(std::string(255, 'm'))),
            master_staging_folder(dir.file(std::string(254, 'm') + "n")));

  // The whole export under the longest name, and the master an interrupted one left.
  const Image img = make_image(dir, ti::ImageSpec{.areas = {ti::AreaSpec{}}});
  for (const std::string& name : {std::string(255, 'm'), cyrillic}) {
    SCOPED_TRACE(name.size());
    const fs::path out = dir.file(name);
    const auto frames = run_export(out, false, img);
    ASSERT_TRUE(frames.has_value()) << frames.error().text();
    EXPECT_EQ(ts::folder_names(out), (std::vector<std::string>{"DVDID.DAT", "DVDIMAGE.DAT"}));
    // Nothing but the image and the output: the staging folder with the short name was moved or
    // removed, not forgotten.
    EXPECT_EQ(ts::folder_names(dir.path()), (std::vector<std::string>{"built.iso", name}));

    const fs::path staging = master_staging_folder(out);
    fs::create_directory(staging);
    // Copying the finished master to the staging place stands for a run that was stopped just
    // before its move.
    fs::copy(out, staging, fs::copy_options::recursive);
    // The permission to overwrite covers the output folder only; a complete master in the staging
    // folder is refused all the same.
    const auto again = run_export(out, true, img);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().text(), "a complete master from an interrupted run is kept at " + staging.string() +
                                        " - move or rename it onto " + out.string() +
                                        " by hand, or delete it deliberately, then run again");
    EXPECT_EQ(ts::folder_names(staging), (std::vector<std::string>{"DVDID.DAT", "DVDIMAGE.DAT"}));
    // Both are cleared because the next name starts with the same check that the folder holds only
    // the image and one output.
    fs::remove_all(staging);
    fs::remove_all(out);
  }
}

TEST(PlantExport, UnreadableOutputFolder) {
  // Permission bits do not stop root, so the folder would be readable and the test would fail for
  // no reason of the export's.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any folder";
  ts::TempDir dir;
  const Image img = make_image(dir, ti::ImageSpec{.areas = {ti::AreaSpec{}}});
  const fs::path out = dir.file("master");
  fs::create_directory(out);
  chmod(out.c_str(), 0);
  const auto frames = run_export(out, true, img);
  // Given back before the first assertion, since a failing one returns at once and would leave a
  // folder that the cleanup of the temporary folder cannot open.
  chmod(out.c_str(), 0700);
  ASSERT_FALSE(frames.has_value());
  EXPECT_TRUE(frames.error().is<master_export::OutputFolderUnreadable>());
}

TEST(PlantExport, CancelLeavesNothingAndProgressBeatsEvery4096) {
  ts::TempDir dir;
  // 10,000 sectors: a one-area image with a long tail.
  const Image img = make_image(dir, ti::ImageSpec{.areas = {ti::AreaSpec{}}, .write_audio = false, .tail_sectors = 0});
  sacd::Bytes big = img.bytes;
  // Padded with zeros to exactly 10,000 sectors. That is 625 * 16, so no zero frames are added and
  // the frame count equals the sector count.
  big.resize(10'000 * kSector);
  ts::write_file(img.path, std::string(big.begin(), big.end()));
  Events events;
  const auto frames = run_export(dir.file("master"), false, img, nullptr, &events);
  ASSERT_TRUE(frames.has_value()) << frames.error().text();
  EXPECT_EQ(*frames, 10'000u);
  // One call before the first sector, one after each 4096, and one at the end, here after a last
  // stretch of 10,000 - 8192 = 1808 sectors.
  EXPECT_EQ(events.seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                             {0, 10'000}, {4096, 10'000}, {8192, 10'000}, {10'000, 10'000}}));

  // Set before the writer looks: nothing is left, neither the staging folder
  // nor the writer's temporary.
  const std::atomic<bool> cancel{true};
  const auto cancelled = run_export(dir.file("second"), false, img, &cancel);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().text(), "writing the master image was cancelled - nothing was left behind");
  EXPECT_EQ(cancelled.error().message(velnomar::messages::Lang::Russian), "запись образа мастера отменена - ничего не осталось");
  EXPECT_FALSE(fs::exists(dir.file("second")));
  EXPECT_FALSE(fs::exists(dir.file("second.tmp")));
}

// A disk that refuses the master names the file it refused and why, in both
// languages, and nothing of the export is left: a full disk under the image's
// frames or under the passport, a read-only one, an output folder under a
// regular file or a FIFO, one that cannot be listed; and files that appear in
// the output folder before the move are named.
TEST(PlantExport, EveryFailureOfTheDiskGivesItsCauseAndThePlace) {
  // One failing disk operation and the message it must lead to. The fault is tied to one operation
  // on one path, so the export runs normally up to that point.
  struct Row {
    const char* name;
    sacd::IoOp op;
    int err;                // 0: no fault, the folder itself answers
    const char* path_part;  // of the file the fault hits, "{S}" standing for the staging folder, "{O}" for the output
    std::string en, ru;     // "{D}" stands for the row's folder
    const char* out_part = "master";  // the output folder, in the row's folder
    bool existing = false;            // the output folder is there, and its replacing confirmed
  };
  const Row rows[] = {
      {"a full disk under the image's frames", sacd::IoOp::Write, ENOSPC, "{S}/DVDIMAGE.iso.tmp",
       "could not write the master image - {S}/DVDIMAGE.iso.tmp: no space left on the disk; nothing was left behind",
       "не удалось записать образ мастера - {S}/DVDIMAGE.iso.tmp: на диске не осталось места; ничего не осталось"},
      {"a full disk under the passport", sacd::IoOp::Write, ENOSPC, "{S}/DVDID.DAT.tmp",
       "the master passport {S}/DVDID.DAT.tmp could not be written: no space left on the disk - the folder was not "
       "completed",
       "паспорт мастера {S}/DVDID.DAT.tmp записать не удалось: на диске не осталось места - папка не завершена"},
      {"a read-only disk under the frames' temporary", sacd::IoOp::Open, EROFS, "{S}/DVDIMAGE.iso.tmp",
       "could not write the master image - {S}/DVDIMAGE.iso.tmp: the disk or folder is read-only; nothing was left "
       "behind",
       "не удалось записать образ мастера - {S}/DVDIMAGE.iso.tmp: диск или папка доступны только для чтения; ничего не "
       "осталось"},
      {"an output folder under a regular file", sacd::IoOp::Stat, 0, "",
       "could not check whether the output folder {D}/afile/master already exists: {D}/afile is not a folder - nothing "
       "was written",
       "не удалось проверить, существует ли папка вывода {D}/afile/master: {D}/afile - не папка - ничего не записано",
       "afile/master"},
      {"an output folder under a FIFO", sacd::IoOp::Stat, 0, "",
       "could not check whether the output folder {D}/fifo/master already exists: {D}/fifo is not a folder - nothing "
       "was written",
       "не удалось проверить, существует ли папка вывода {D}/fifo/master: {D}/fifo - не папка - ничего не записано",
       "fifo/master"},
      {"an output folder that refuses to be listed", sacd::IoOp::Open, EACCES, "{O}",
       "the output folder {O} could not be read: permission denied by the folder {O} - an unreadable folder is never "
       "treated as an empty one",
       "папку вывода {O} не удалось прочитать: нет доступа к папке {O} - нечитаемая папка никогда не считается пустой",
       "master", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ts::TempDir dir;
    const Image img = make_image(dir, ti::ImageSpec{.areas = {ti::AreaSpec{}}});
    ts::write_file(dir.file("afile"), "a file, not a folder");
    // A FIFO in place of a parent folder: the export must tell that it is no folder without
    // opening it, because opening a FIFO can block until someone opens its other end.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const fs::path out = dir.file(r.out_part);
    if (r.existing) fs::create_directory(out);
    // Taken after the row's setup and before the run, so the comparison at the end shows exactly
    // what the export left behind.
    const auto before = ts::folder_names(dir.path());
    // Puts this row's real paths into a text. The same function serves the fault's path and the
    // expected messages, so all of them name the same file.
    const auto fill = [&](std::string text) {
      for (std::size_t at; (at = text.find("{S}")) != std::string::npos;) text.replace(at, 3, dir.file("master.tmp"));
      for (std::size_t at; (at = text.find("{O}")) != std::string::npos;) text.replace(at, 3, out.string());
      for (std::size_t at; (at = text.find("{D}")) != std::string::npos;) text.replace(at, 3, dir.path());
      return text;
    };
    // Set only for rows with an error number; the other rows fail on the folder itself. It lasts
    // to the end of the row and is gone before the next one.
    std::optional<sacd::ScopedIoFault> fault;
    if (r.err != 0) fault.emplace(r.op, r.err, fill(r.path_part));
    const auto frames = run_export(out, r.existing, img);
    ASSERT_FALSE(frames.has_value());
    if (fault) {
      // Without this a message that came from some other cause could pass although the export
      // never reached the faulty operation.
      EXPECT_TRUE(fault->fired());
    }
    EXPECT_EQ(frames.error().text(), fill(r.en));
    EXPECT_EQ(frames.error().message(velnomar::messages::Lang::Russian), fill(r.ru));
    EXPECT_EQ(ts::folder_names(dir.path()), before) << "nothing is left";
  }

  // Files that appear in the output folder while the master is written keep
  // it from being moved there: they are named, and the master is kept.
  ts::TempDir dir;
  const Image img = make_image(dir, ti::ImageSpec{.areas = {ti::AreaSpec{}}});
  const fs::path out = dir.file("master");
  PlantExport job;
  job.out = out;
  job.image = img.path;
  // Called several times, so it must not mind that the folder and the file exist already. The
  // folder is absent when the export first looks, which lets the run start, and is found occupied
  // at the move.
  job.progress = [&](std::uint64_t, std::uint64_t) {
    fs::create_directories(out);
    ts::write_file((out / "notes.txt").string(), "mine");
  };
  const auto frames = export_plant_master(job);
  ASSERT_FALSE(frames.has_value());
  const std::string tmp = dir.file("master.tmp");
  EXPECT_EQ(frames.error().text(), "the output folder " + out.string() +
                                       " gained files this export did not create (notes.txt) while the master was being "
                                       "written. Nothing was deleted, and the finished master is kept at " +
                                       tmp + " - clear the folder and move it there by hand; nothing needs rebuilding");
  // Here the staging folder stays, unlike after the failures above: the master is complete, and
  // only its place is taken.
  EXPECT_EQ(ts::folder_names(tmp), (std::vector<std::string>{"DVDID.DAT", "DVDIMAGE.DAT"}));
  EXPECT_EQ(ts::read_file((out / "notes.txt").string()), "mine");
}

// A program that ends at once while the master is being written, its
// DVDIMAGE.DAT half made in a temporary or whole in the staging folder with
// no passport yet, leaves nothing of the master behind.
TEST(PlantExport, AProgramThatEndsAtOnceLeavesNoPartOfTheMaster) {
  ts::TempDir dir;
  const Image img = make_image(dir, ti::ImageSpec{.areas = {ti::AreaSpec{}}, .write_audio = false, .tail_sectors = 0});
  for (const bool image_whole : {false, true}) {
    SCOPED_TRACE(image_whole ? "DVDIMAGE.DAT whole" : "DVDIMAGE.DAT half made");
    // Runs in a process of its own and always ends it. Code 0 means the cleanup was reached, 3
    // that the expected file was not there at that moment, 4 that the export returned without
    // ending the program.
    const auto run = [&] {
      PlantExport job;
      job.out = dir.file("master");
      job.image = img.path;
      job.progress = [&](std::uint64_t done, std::uint64_t total) {
        // The half-made case acts on the first call, with 0 sectors done, the whole case on the
        // last. The last call therefore has to come after the temporary was renamed to
        // DVDIMAGE.DAT, or the check below ends with 3.
        if ((done == total) != image_whole) return;
        const fs::path staging = master_staging_folder(job.out);
        if (!fs::exists(staging / (image_whole ? "DVDIMAGE.DAT" : "DVDIMAGE.iso.tmp"))) std::_Exit(3);
        // `_Exit` runs no destructors and no exit handlers, so whatever the export would tidy up
        // on its way out is left to this call alone.
        sacd::remove_temporaries_for_ending();
        std::_Exit(0);
      };
      (void)export_plant_master(job);
      std::_Exit(4);
    };
    // The child does the writing and the parent checks the disk afterwards, where nothing but the
    // image may remain, the staging folder included.
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(ts::folder_names(dir.path()), std::vector<std::string>{"built.iso"});
  }
}

// IDs start at 0x30000 and have 24 bits, so 0x1000000 - 0x30000 = 16,580,608 frames fit, the last
// with ID 0xFFFFFF.
TEST(PlantExport, FrameIdsPastTwentyFourBitsAreRefusedBeforeWriting) {
  ts::TempDir dir;
  const Image img = make_image(dir, ti::ImageSpec{.areas = {ti::AreaSpec{}}});
  // A sparse image one sector past the limit: 16,580,609 sectors.
  EXPECT_EQ(master_frame_count(kMaxMasterFrames), kMaxMasterFrames);
  // The limit is itself a multiple of 16, so a single sector more is rounded up to 16 frames past
  // it.
  EXPECT_GT(master_frame_count(kMaxMasterFrames + 1), kMaxMasterFrames);
  // Extending the file keeps its contents, the label among them, and takes almost no disk space
  // although the size is about 34 GB. The cast is needed because that size does not fit in 32
  // bits.
  ASSERT_EQ(truncate(img.path.c_str(), static_cast<off_t>((kMaxMasterFrames + 1) * kSector)), 0);
  const auto frames = run_export(dir.file("master"), false, img);
  ASSERT_FALSE(frames.has_value());
  EXPECT_EQ(frames.error().text(), "the disc has more sectors than a master passport can address");
  EXPECT_FALSE(fs::exists(dir.file("master")));
  EXPECT_FALSE(fs::exists(dir.file("master.tmp")));
}

// Tells two outcomes apart: no value when the disc's structure cannot be read, and an empty list
// when it was read but names no usable area.
TEST(PlantExport, AreaSearchNeedsTheMasterTocAndReadableAreaTocs) {
  ts::TempDir dir;
  const Image img = make_image(dir);
  // No Master TOC signature; LSN 511 past the end; an Area TOC address below 512.
  auto patched = [&](std::function<void(sacd::Bytes&)> f) {
    sacd::Bytes b = img.bytes;
    f(b);
    return b;
  };
  // The signature starts the Master TOC in sector 510; one wrong letter is enough for no value.
  const sacd::Bytes no_sig = patched([](sacd::Bytes& b) { b[510 * kSector] = 'X'; });
  EXPECT_FALSE(read_disc_areas(sacd::MemorySectorSource(no_sig)).has_value());
  // 511 sectors end with sector 510, so the Master TOC itself is complete and the search still
  // gives no value.
  const sacd::Bytes short_image(img.bytes.begin(), img.bytes.begin() + 511 * kSector);
  EXPECT_FALSE(read_disc_areas(sacd::MemorySectorSource(short_image)).has_value());
  const sacd::Bytes low = patched([](sacd::Bytes& b) {
    // Bytes 64 and 72 of the Master TOC hold the addresses of the two areas' first TOCs. 300 lies
    // below 512 and 0 stands for no area, so both are passed over and the list is empty.
    put_be32(b, 510 * kSector + 64, 300);
    put_be32(b, 510 * kSector + 72, 0);
  });
  EXPECT_EQ(read_disc_areas(sacd::MemorySectorSource(low)), std::vector<FlagRange>{});
  // Both addresses naming one 2-channel TOC: one range.
  const sacd::Bytes twice = patched([&](sacd::Bytes& b) {
    // The second address now names the first area's TOC. The same area found twice must give one
    // range, not two equal ones.
    put_be32(b, 510 * kSector + 72, static_cast<std::uint32_t>(img.plan.areas[0].toc_1));
  });
  EXPECT_EQ(read_disc_areas(sacd::MemorySectorSource(twice))->size(), 1u);
}

}  // namespace
