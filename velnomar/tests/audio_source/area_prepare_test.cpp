// Area audio preparation: the plan of pauses and frames, the plain-DSD and DST
// layouts read back sector by sector, the refusals that come before any file
// is opened or made, cancellation from another thread, and the temporary
// file's discipline (mode 0600, no link followed, nothing left on failure).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "dst/decoder.h"
#include "velnomar/audio_source/area_prepare.h"
#include "velnomar/audio_source/plain_area.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace sacd::audio;
using namespace velnomar::audio_source;
using sacd::Bytes;
using sacd::ByteView;
using velnomar::build::BuildError;
namespace be = velnomar::build::build_error;
namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
namespace fs = std::filesystem;
using velnomar::project::CompressionLevel;

// The length is given per channel and need not be whole frames: the stereo DST test asks for 2 *
// FRAME_BYTES_PER_CHANNEL + 100, which takes up three frames, the last one padded. The seed
// settles the signal, so tests that must tell tracks apart pass different seeds.
kit::DsdAudio audio_of_bytes(std::uint32_t channels, std::uint64_t bytes_per_channel, std::uint64_t seed = 3) {
  kit::SignalOptions o;
  o.seed = seed;
  return kit::generate_dsd(channels, bytes_per_channel, o);
}

// Track files go into the folder itself and the encoder's temporary file into its "tmp" subfolder,
// so leftovers() sees what the encoder left and not the fixtures.
struct AreaFolder {
  ts::TempDir dir;
  std::string write(const std::string& name, const kit::Bytes& bytes) {
    // An EXPECT, because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_TRUE(kit::write_file_bytes(dir.file(name), bytes));
    return dir.file(name);
  }
  // create_directories accepts a folder that already exists, so input() and leftovers() can both
  // call this, in any order, and get the same path.
  std::string temp() const {
    const std::string t = dir.file("tmp");
    fs::create_directories(t);
    return t;
  }
  // The lists with one entry per track, such as pause_before and marked_sound, are left to the
  // test, which must give their entries in the order of `files`.
  AreaAudioInput input(std::vector<std::string> files, std::uint8_t channels, bool dst) const {
    AreaAudioInput in;
    in.files = std::move(files);
    in.channels.count = channels;
    in.dst = dst;
    in.level = CompressionLevel::Turbo;
    in.temp_folder = temp();
    return in;
  }
  // The files left in the temporary folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(temp())) out.push_back(e.path().filename().string());
    return out;
  }
};

// A failed read is recorded by EXPECT and the function still returns, so the caller goes on with
// whatever was read.
Bytes file_bytes(const std::string& path) {
  kit::Bytes b;
  EXPECT_TRUE(kit::read_file_bytes(path, b));
  return b;
}

// Every frame of a DST area file, joined from the packets that start it.
std::vector<Bytes> dst_area_frames(const Bytes& area) {
  // Kept outside the sector loop because a frame may run over several sectors: a packet without
  // frame_start adds to the frame opened last, even one from an earlier sector.
  std::vector<Bytes> frames;
  // The bound keeps the subspan within the area; a tail shorter than a sector would not be looked
  // at.
  for (std::size_t at = 0; at + SECTOR_BYTES <= area.size(); at += SECTOR_BYTES) {
    const auto h = parse_audio_sector(ByteView(area).subspan(at, SECTOR_BYTES), 0).value();
    for (std::size_t k = 0; k < h.packets.size(); ++k) {
      // Packets of other data types hold no part of a frame, and joining them in would spoil the
      // bytes given to the decoder.
      if (h.packets[k].data_type != DataType::Audio) continue;
      if (h.packets[k].frame_start) frames.emplace_back();
      // Needs an open frame: the first audio packet of the area must have frame_start set, since
      // back() on an empty vector is undefined.
      frames.back().insert(frames.back().end(), h.payloads[k].begin(), h.payloads[k].end());
    }
  }
  return frames;
}

// Ranges are half open and hold 512 frames each, with the rest in the last one: 7133 = 13 * 512 +
// 477, so 13 full ranges and one from 6656 to 7133.
TEST(AreaPrepare, ChunkRanges) {
  const auto ranges = encode_chunk_ranges(7133);
  ASSERT_EQ(ranges.size(), 14u);
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(ranges[i], (std::pair<std::size_t, std::size_t>{i * 512, i * 512 + 512}));
  EXPECT_EQ(ranges.back(), (std::pair<std::size_t, std::size_t>{6656, 7133}));
  EXPECT_TRUE(encode_chunk_ranges(0).empty());
  // An exact multiple gives no empty range at the end.
  EXPECT_EQ(encode_chunk_ranges(512).size(), 1u);
  EXPECT_GE(coding_workers(), 1u);
}

// Three plain frames take 14 sectors, starting at sectors 0, 4 and 9 of their group, so frame n
// starts at n / 3 * 14 plus one of these.
TEST(AreaPrepare, FrameSectorsAndTimeCodes) {
  struct Case {
    std::uint32_t n;
    std::optional<std::uint32_t> sector;
  };
  // Frame 920,350,134 opens group 306,783,378, which starts at 4,294,967,292 and still fits 32
  // bits. The next frame would start 4 sectors later, at exactly 2^32, and is the first to
  // overflow.
  for (const Case c : {Case{0, 0}, Case{1, 4}, Case{2, 9}, Case{3, 14}, Case{920'350'134, 4'294'967'292u},
                       Case{920'350'135, std::nullopt}, Case{920'350'137, std::nullopt}}) {
    const auto s = plain_dsd_frame_sector(c.n);
    if (c.sector) {
      EXPECT_EQ(s.value(), *c.sector) << c.n;
    } else {
      EXPECT_EQ(s.error(), AreaEncodeError(area_encode::Overflow{"track start sector overflow"})) << c.n;
    }
  }
  // 255 * 4500 + 59 * 75 + 74 = 1,151,999 is the last frame a time code can name; one more would
  // need minute 256, and the checked conversion gives nullopt instead of capping it.
  EXPECT_EQ(frames_to_time_code_checked(1'151'999), (TimeCode{255, 59, 74}));
  EXPECT_EQ(frames_to_time_code_checked(1'152'000), std::nullopt);
  EXPECT_EQ(frames_to_time_code_checked(4500 + 76), (TimeCode{1, 1, 1}));
}

// A track's length runs up to and including the sector plain_dsd_frame_sector gives for the frame
// after its last. One frame ends at 4 and counts 5; four frames end at 14 + 4 = 18 and count 19;
// three frames end at 14, the filler, and count 15.
TEST(AreaPrepare, PlainAreaGroupsAndTrackSpans) {
  struct Case {
    std::uint32_t frames;
    std::uint32_t sectors;
  };
  // 3 frames: 14 sectors and a filler, counted as 15; 4 frames: sectors 0 to 18.
  for (const Case c : {Case{3, 15}, Case{4, 19}, Case{1, 5}}) {
    SCOPED_TRACE(c.frames);
    AreaFolder a;
    const auto audio = audio_of_bytes(2, std::uint64_t{c.frames} * FRAME_BYTES_PER_CHANNEL);
    auto in = a.input({a.write("t.dsf", kit::dsf_bytes(audio))}, 2, false);
    std::atomic<std::uint64_t> counter{0};
    in.frames_counter = &counter;
    const auto r = encode_area_audio(in);
    ASSERT_TRUE(r.has_value()) << r.error().debug();
    ASSERT_EQ(r->layout.tracks.size(), 1u);
    EXPECT_EQ(r->layout.tracks[0].start_sector, 0u);
    EXPECT_EQ(r->layout.tracks[0].length_sectors, c.sectors);
    EXPECT_EQ(r->layout.audio_sectors, c.sectors);
    EXPECT_EQ(r->frames_total, c.frames);
    EXPECT_EQ(counter.load(), c.frames);
    EXPECT_EQ(r->track_flags, std::vector<std::uint8_t>{0});
    // The size shows that the filler sector is really written and not just counted.
    EXPECT_EQ(file_bytes(r->path).size(), std::size_t{c.sectors} * SECTOR_BYTES);
    struct stat st{};
    ASSERT_EQ(::stat(r->path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // rfind from position 0 tests for a prefix. The fault injection test below picks out the
    // temporary file by the same "audio.".
    EXPECT_EQ(fs::path(r->path).filename().string().rfind("audio.", 0), 0u);
    EXPECT_EQ(fs::path(r->path).extension(), ".partial");
    // After a success the file stays on disk at r->path, and the caller has to remove it.
    fs::remove(r->path);
  }
}

// Only the silence adds to the total: 150 + 1000 frames of file = 1150. The 75 frames of pause in
// the file are taken out of its 1000, which leaves 925 for the track.
TEST(AreaPrepare, PausesSplitBetweenSilenceAndTheHeadOfTheFile) {
  AreaFolder a;
  const auto audio = audio_of_bytes(2, 1000ull * FRAME_BYTES_PER_CHANNEL);
  auto in = a.input({a.write("t.dsf", kit::dsf_bytes(audio))}, 2, false);
  in.pause_before = {150};
  in.pause_in_file = {75};
  std::vector<std::uint64_t> seen;
  in.progress = [&](std::uint64_t, std::uint64_t, std::uint64_t done, std::uint64_t total) {
    seen.push_back(done);
    EXPECT_EQ(total, 1150u);
  };
  const auto r = encode_area_audio(in);
  ASSERT_TRUE(r.has_value()) << r.error().debug();
  // Pause 225 (150 of silence, 75 from the file), then 925 track frames.
  const TrackPlacement& t = r->layout.tracks.at(0);
  // 225 / 75 = 3 seconds, so the track starts where both parts of the pause have ended.
  EXPECT_EQ(t.start_time_code, (TimeCode{0, 3, 0}));
  EXPECT_EQ(t.time_codes, std::vector<TimeCode>{t.start_time_code});
  // 925 = 12 * 75 + 25.
  EXPECT_EQ(t.duration_time_code, (TimeCode{0, 12, 25}));
  // Frame 225 opens group 75, so the start is 75 * 14 = 1050. Frame 1150 lies one past group 383,
  // at 383 * 14 + 4 = 5366, which makes the length 5366 - 1050 + 1 = 4317.
  EXPECT_EQ(t.start_sector, plain_dsd_frame_sector(225).value());
  EXPECT_EQ(t.length_sectors, plain_dsd_frame_sector(1150).value() - t.start_sector + 1);
  EXPECT_EQ(r->frames_total, 1150u);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1150u);
  // The sequence starts with 150 silent frames: the first 50 groups hold only 0x69.
  const Bytes area = file_bytes(r->path);
  const auto first = parse_audio_sector(ByteView(area).subspan(0, SECTOR_BYTES), 2).value();
  // The expected bytes take the payload's own size, so the check is on content and not on length.
  EXPECT_EQ(first.payloads[1], Bytes(first.payloads[1].size(), 0x69));
  // Removed here so that the leftovers check below speaks for the refused run alone.
  fs::remove(r->path);

  // A pause in file longer than the file leaves no track frames: refused, nothing left.
  in.pause_in_file = {2000};
  // The 2000 frames asked for use up all 1000 of the file. The error carries the track's index, 0.
  EXPECT_EQ(encode_area_audio(in).error(), BuildError(area_encode::EmptyTrack{0}));
  EXPECT_TRUE(a.leftovers().empty());
}

TEST(AreaPrepare, RefusalsBeforeAnyFileIsOpened) {
  AreaFolder a;
  // The files do not exist: a refusal that opened them would be a read error.
  const std::vector<std::string> absent{a.dir.file("none1.dff"), a.dir.file("none2.dsf")};
  // A count with no legal layout (3) and a legal count with a mask that is not accepted (6 with
  // mask 1) give the same error, which names the count and not the mask.
  struct Case {
    std::uint8_t channels;
    MuteMask mask;
    bool dst;
    BuildError error;
  };
  const std::vector<Case> cases = {
      {6, 1, true, BuildError(area_encode::ChannelCount{6})},
      {5, 8, true, BuildError(area_encode::ChannelCount{5})},
      {2, 2, true, BuildError(area_encode::ChannelCount{2})},
      {3, 0, true, BuildError(area_encode::ChannelCount{3})},
      {6, 0, false, be::BlockBuild{"the Multi Channel Area must be DST coded; plain-DSD multichannel is not a legal area",
                                   "multichannel area frame format"}},
  };
  for (const Case& c : cases) {
    auto in = a.input(absent, c.channels, c.dst);
    in.channels.track_mute_flags = c.mask;
    // The casts make the stream print numbers; an 8-bit value would come out as a character.
    EXPECT_EQ(encode_area_audio(in).error(), c.error) << int(c.channels) << " " << int(c.mask);
  }
  EXPECT_TRUE(a.leftovers().empty());
  // A missing stereo file is the reader's refusal with its track.
  auto in = a.input({absent[1]}, 2, true);
  // Two channels without a mask pass the early checks, so here the reader is reached. The path
  // ends in .dsf, hence the DSF error.
  EXPECT_TRUE(encode_area_audio(in).error().is<be::TrackDsfUnreadable>());
  EXPECT_TRUE(a.leftovers().empty());
}

// The expected sequence is two silent frames, three frames of the first file, one silent frame and
// one frame of the mono file.
TEST(AreaPrepare, StereoDstAreaDecodesToTheFrameSequence) {
  AreaFolder a;
  const auto one = audio_of_bytes(2, 2 * FRAME_BYTES_PER_CHANNEL + 100, 5);
  const auto mono = audio_of_bytes(1, FRAME_BYTES_PER_CHANNEL, 6);
  auto in = a.input({a.write("a.dff", kit::dff_bytes(one)), a.write("m.dsf", kit::dsf_bytes(mono))}, 2, true);
  in.pause_before = {2, 1};
  const auto r = encode_area_audio(in);
  ASSERT_TRUE(r.has_value()) << r.error().debug();
  const auto frames = dst_area_frames(file_bytes(r->path));
  ASSERT_EQ(frames.size(), 7u);  // 2 + 3 + 1 + 1
  ASSERT_EQ(r->frames_total, 7u);
  // coded_bytes counts the frames' own bytes, without sector headers or filler.
  std::uint64_t coded = 0;
  for (const Bytes& f : frames) coded += f.size();
  EXPECT_EQ(r->coded_bytes, coded);
  // Builds frame i of channel c as the area should hold it, with 0x69 wherever the file has ended.
  // For frame 2 of `one`, bytes 0 to 99 come from the file and the rest are padding.
  auto plane = [&](const kit::DsdAudio& au, std::size_t c, std::size_t i) {
    Bytes p(FRAME_BYTES_PER_CHANNEL, 0x69);
    for (std::size_t j = 0; j < p.size() && i * p.size() + j < au.planes[c].size(); ++j) p[j] = au.planes[c][i * p.size() + j];
    return p;
  };
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto d = dst::decode_dst_frame(frames[i], 2, FRAME_BYTES_PER_CHANNEL);
    ASSERT_TRUE(d.has_value()) << i;
    std::vector<Bytes> want;
    // Frames 0, 1 and 5 are the pauses. For frames 2 to 4, i - 2 is the frame number within the
    // first file, and frame 6 carries the mono plane on both channels.
    if (i < 2 || i == 5) want = {silent_plane(), silent_plane()};
    else if (i < 5) want = {plane(one, 0, i - 2), plane(one, 1, i - 2)};
    else want = {plane(mono, 0, 0), plane(mono, 0, 0)};
    EXPECT_EQ(d->planes, want) << i;
  }
  EXPECT_EQ(r->layout.tracks.size(), 2u);
  fs::remove(r->path);
}

// A six-channel track file whose TrackStart marker switches the LFE off.
kit::Bytes six_channel_lfe_off(const kit::DsdAudio& audio) {
  auto layout = kit::dff_layout(audio);
  kit::KitDiin diin;
  // The marker's flag 1 is the file's own numbering. In the area's mask the LFE is bit 3, so the
  // same switch-off comes back as 8 in track_flags.
  diin.marks.push_back(kit::kit_mark_at(0, 0, {}, 1));
  layout.children.push_back(kit::kit_diin_chunk(diin));
  return kit::dff_write(layout);
}

TEST(AreaPrepare, MultichannelAreaPlacesCodesAndRefuses) {
  AreaFolder a;
  // Ten bytes past one frame, so each file gives two frames, the second nearly all padding.
  const auto six = audio_of_bytes(6, FRAME_BYTES_PER_CHANNEL + 10, 8);
  auto in = a.input({a.write("a.dff", kit::dff_bytes(six)), a.write("b.dff", kit::dff_bytes(six))}, 6, true);
  in.pause_before = {1, 0};
  in.level = CompressionLevel::Turbo;
  const auto r = encode_area_audio(in);
  ASSERT_TRUE(r.has_value()) << r.error().debug();
  EXPECT_EQ(r->track_flags, (std::vector<std::uint8_t>{0, 0}));  // every channel plays
  const auto frames = dst_area_frames(file_bytes(r->path));
  ASSERT_EQ(frames.size(), 5u);  // 1 pause, 2 frames, 2 frames
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto d = dst::decode_dst_frame(frames[i], 6, FRAME_BYTES_PER_CHANNEL);
    ASSERT_TRUE(d.has_value()) << i;
    for (std::size_t c = 0; c < 6; ++c) {
      Bytes want(FRAME_BYTES_PER_CHANNEL, 0x69);
      // 99 stands for the pause frame, for which the copy loop below never runs and `want` stays
      // silent. Frames 1 to 4 give 0, 1, 0, 1, the frame number within either file.
      const std::size_t k = i == 0 ? 99 : (i - 1) % 2;
      for (std::size_t j = 0; k != 99 && j < want.size() && k * want.size() + j < six.planes[c].size(); ++j)
        want[j] = six.planes[c][k * want.size() + j];
      EXPECT_EQ(d->planes[c], want) << i << " " << c;
    }
  }
  // Turbo is not used for a multichannel area: the same bytes as at max.
  in.level = CompressionLevel::Max;
  const auto max = encode_area_audio(in);
  ASSERT_TRUE(max.has_value());
  // Both files must still exist here, so they are removed only after the comparison.
  EXPECT_EQ(file_bytes(max->path), file_bytes(r->path));
  fs::remove(r->path);
  fs::remove(max->path);

  // Sound on a switched-off LFE fails in the scan, before any file is made.
  const auto bad = a.write("lfe.dff", six_channel_lfe_off(six));
  auto scan = a.input({a.dir.file("a.dff"), bad}, 6, true);
  // The first file is in order; the error points at channel index 3 of the second, the LFE at
  // position 4.
  EXPECT_EQ(encode_area_audio(scan).error(),
            BuildError(be::ChannelPlacement{placement::SwitchedOffCarriesSound{3, 4}, 0, 1}));
  EXPECT_TRUE(a.leftovers().empty());
  // Marked "mute", the same track is written with silence on the LFE.
  using velnomar::project::MarkedChannelSound;
  scan.marked_sound = {std::nullopt, MarkedChannelSound::Mute};
  const auto muted = encode_area_audio(scan);
  ASSERT_TRUE(muted.has_value()) << muted.error().debug();
  // One entry per track; 8 is bit 3, the LFE.
  EXPECT_EQ(muted->track_flags, (std::vector<std::uint8_t>{0, 8}));  // the second track's LFE is off
  const auto mf = dst_area_frames(file_bytes(muted->path));
  ASSERT_EQ(mf.size(), 4u);
  // No pause here, so frames 0 and 1 belong to the first track and frame 2 opens the second. Its
  // LFE has sound in the file, so silence can only come from the muting.
  EXPECT_EQ(dst::decode_dst_frame(mf[2], 6, FRAME_BYTES_PER_CHANNEL).value().planes[3], silent_plane());
  fs::remove(muted->path);
  // Answered "keep", the file's switch-off mark is set aside and the LFE plays.
  scan.marked_sound = {std::nullopt, MarkedChannelSound::Keep};
  const auto kept = encode_area_audio(scan);
  ASSERT_TRUE(kept.has_value()) << kept.error().debug();
  EXPECT_EQ(kept->track_flags, (std::vector<std::uint8_t>{0, 0}));
  const auto kf = dst_area_frames(file_bytes(kept->path));
  EXPECT_NE(dst::decode_dst_frame(kf[2], 6, FRAME_BYTES_PER_CHANNEL).value().planes[3], silent_plane());
  fs::remove(kept->path);
  // The file's channel count against the track's roles.
  auto five = a.input({a.write("five.dff", kit::dff_bytes(audio_of_bytes(5, 100)))}, 6, true);
  // Six map entries for a file of five channels.
  five.track_channel_maps = {std::vector<std::uint8_t>{1, 2, 3, 5, 6, 4}};
  EXPECT_TRUE(encode_area_audio(five).error().is<be::ChannelPlacement>());
  EXPECT_TRUE(a.leftovers().empty());
}

TEST(AreaPrepare, CancelFromAnotherThreadLeavesNothing) {
  AreaFolder a;
  const auto audio = audio_of_bytes(2, 3000ull * FRAME_BYTES_PER_CHANNEL, 9);
  auto in = a.input({a.write("t.dsf", kit::dsf_bytes(audio))}, 2, true);
  in.level = CompressionLevel::Max;
  // Both atomics are declared before the thread that uses them, and `in` holds only their
  // addresses, so they must outlive the encoding and the thread.
  std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> counter{0};
  in.cancel = &cancel;
  in.frames_counter = &counter;
  {
    // Set while the first range of 512 frames is being coded.
    std::jthread canceller([&](std::stop_token stop) {
      while (!stop.stop_requested() && counter.load() < 20) std::this_thread::yield();
      // Also reached when encoding ends before 20 frames: the jthread's destructor asks for a
      // stop, which ends the wait, and then joins. The test cannot hang, and the flag is set for
      // certain after the block.
      cancel.store(true);
    });
    EXPECT_EQ(encode_area_audio(in).error(), BuildError(be::BuildCancelled{}));
  }
  EXPECT_LT(counter.load(), 3000u);
  EXPECT_TRUE(a.leftovers().empty());
  // A flag already set stops both kinds of area before their first frame.
  for (const bool dst : {true, false}) {
    // The cancel flag is still true from the block above, and `in` still points at it.
    in.dst = dst;
    counter = 0;
    EXPECT_EQ(encode_area_audio(in).error(), BuildError(be::BuildCancelled{})) << dst;
    // With the counter set back to 0, this shows that no frame was coded.
    EXPECT_EQ(counter.load(), 0u);
    EXPECT_TRUE(a.leftovers().empty());
  }
}

TEST(AreaPrepare, InjectedFileFailuresLeaveNothing) {
  // Every failure is the temporary audio file's own, named with its path.
  struct Case {
    const char* what;
    sacd::IoOp op;
    int err;
    bool dst;
    velnomar::build::FileStep step;
    velnomar::build::IoReason reason;
  };
  using velnomar::build::FileStep;
  using velnomar::build::IoReason;
  const std::vector<Case> cases = {
      {"create", sacd::IoOp::Open, EACCES, true, FileStep::Create, IoReason::PermissionDenied},
      {"create", sacd::IoOp::Open, ENOENT, false, FileStep::Create, IoReason::NotFound},
      // A plain group is written as soon as it is packed.
      {"write", sacd::IoOp::Write, ENOSPC, false, FileStep::Write, IoReason::NoSpace},
      // A one-frame DST area fits the write buffer: its first write is the flush.
      {"flush", sacd::IoOp::Write, ENOSPC, true, FileStep::Flush, IoReason::NoSpace},
      {"sync", sacd::IoOp::Sync, EIO, true, FileStep::Sync, IoReason::Other},
      {"sync", sacd::IoOp::Sync, EIO, false, FileStep::Sync, IoReason::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.dst ? " dst" : " plain"));
    AreaFolder a;
    auto in = a.input({a.write("t.dsf", kit::dsf_bytes(audio_of_bytes(2, 100)))}, 2, c.dst);
    // Set up after the track file is written, and matched on "audio.", so neither writing nor
    // opening t.dsf can fail in place of the temporary file.
    sacd::ScopedIoFault fault(c.op, c.err, "audio.");
    const BuildError error = encode_area_audio(in).error();
    const auto* io = error.get_if<be::BuildFileIo>();
    // An ASSERT, since the lines below read through the pointer.
    ASSERT_NE(io, nullptr) << error.debug();
    EXPECT_EQ(io->step, c.step);
    EXPECT_EQ(io->reason, c.reason);
    EXPECT_EQ(fs::path(io->path).parent_path(), fs::path(a.temp()));
    EXPECT_TRUE(fs::path(io->path).filename().string().starts_with("audio.")) << io->path;
    EXPECT_TRUE(a.leftovers().empty());
  }
}

TEST(AreaPrepare, TheTemporaryFileNeverFollowsALink) {
  AreaFolder a;
  const std::string target = a.dir.file("target");
  const std::string link = a.temp() + "/audio.planted.partial";
  // The target does not exist, so an open that followed the link would create it.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // Its place is taken, which is what the failure says.
  EXPECT_EQ(create_audio_temp_file(link).error(),
            BuildError(be::BuildFileIo{velnomar::build::FileStep::Create, velnomar::build::IoReason::TemporaryTaken, link}));
  EXPECT_FALSE(fs::exists(target));
  // is_symlink looks at the link itself, while the exists() above follows it to its target.
  EXPECT_TRUE(fs::is_symlink(link));
  const std::string plain = a.temp() + "/audio.taken.partial";
  ASSERT_TRUE(kit::write_file_bytes(plain, {1, 2, 3}));
  EXPECT_TRUE(create_audio_temp_file(plain).error().is<be::BuildFileIo>());
  // An ordinary file in the way is neither replaced nor emptied.
  EXPECT_EQ(file_bytes(plain), (Bytes{1, 2, 3}));
}

}  // namespace
