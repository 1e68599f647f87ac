// Build error messages over errors of every variant and nested kind, with
// random values (indices up to 2^64 - 1, texts with invalid UTF-8 and control
// characters, characters past Unicode, positions past every layout, long
// issue lists) and random area kinds. Besides not crashing: every message is
// non-empty in both languages and leaves no template placeholder behind.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support.h"
#include "velnomar/build_error/build_error.h"

namespace {

using namespace velnomar::build;
namespace be = velnomar::build::build_error;
namespace ae = sacd::audio::area_encode;
namespace as = sacd::audio::audio_sector;
namespace pl = sacd::audio::placement;
namespace au = sacd::audio;

// Texts that end up inside messages; fixed texts stand in for the static ones.
const char* const kStatic[] = {"create audio temp file", "assemble", "", "Album_Title", "area TOC-1 LSN exceeds u32",
                               "extra_sectors_needed"};

// Turns one fuzz input into a random BuildError. The small draws at the top feed the per-variant
// makers, and those feed error(), which wraps them as a BuildError. Everything comes from the
// single provider held by reference, so that provider must outlive the Maker. Adding or reordering
// a draw changes what saved inputs decode to.
struct Maker {
  FuzzedDataProvider& in;

  // FuzzedDataProvider takes integers from the end of the input and strings from the front. Once
  // the data runs out an integer draw gives 0 here, so short inputs still build a complete error
  // with zeros in the remaining fields.
  std::uint64_t u64() { return in.ConsumeIntegral<std::uint64_t>(); }
  std::uint32_t u32() { return in.ConsumeIntegral<std::uint32_t>(); }
  std::uint8_t u8() { return in.ConsumeIntegral<std::uint8_t>(); }
  // Free text without "{", so that a brace in a message can only come from a template.
  std::string text() {
    // At most 48 bytes, possibly none, and not checked for UTF-8. A backslash followed by another
    // character ends the string early, so texts shorter than 48 bytes come up even with plenty of
    // data left.
    std::string t = in.ConsumeRandomLengthString(48);
    // Swapping byte for byte is enough: 0x7B never occurs inside a multi-byte UTF-8 sequence, so
    // only real braces change and the length stays the same.
    for (char& c : t)
      if (c == '{') c = '(';
    return t;
  }
  char32_t character() {
    // Covers the full 32 bits, so surrogates and values above 0x10FFFF come up too. Only the brace
    // is replaced, for the same reason as in text().
    const char32_t c = in.ConsumeIntegral<char32_t>();
    return c == U'{' ? U'(' : c;
  }
  // Returns a pointer to a string literal, which stays valid however long an error keeps it; a
  // pointer into a text() result would dangle. Entries of the table must not contain "{", since
  // nothing filters them here.
  const char* fixed() { return kStatic[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kStatic) - 1)]; }
  std::vector<std::uint8_t> bytes() {
    // The flag is drawn before the length: it picks an upper bound of 2000 or 8, so that short
    // lists stay frequent beside the long ones. With no data left the list is empty.
    std::vector<std::uint8_t> v(in.ConsumeIntegralInRange<std::size_t>(0, in.ConsumeBool() ? 2000 : 8));
    // Values are not filtered, so 0x7B can occur; a message that copied these bytes out as
    // characters would trip the brace check.
    for (auto& b : v) b = u8();
    return v;
  }
  // Every class, the write side's (no space, read-only) included.
  sacd::IoClass io() { return static_cast<sacd::IoClass>(in.ConsumeIntegralInRange<int>(0, 5)); }
  // Both ends of the range are included, so 0 to 5 gives six values. The bound has to follow the
  // enum: a reason numbered 6 would not be reached until it is raised.
  IoReason reason() { return static_cast<IoReason>(in.ConsumeIntegralInRange<int>(0, 5)); }

  au::AudioSectorError sector() {
    // The default stands for the highest number, here 15, and the other switches follow the same
    // pattern. A new case has to raise the upper bound with it, otherwise the default is no longer
    // reached.
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
      case 0: return as::WrongSectorSize{u64()};
      case 1: return as::BitsOverrun{u64(), u64()};
      case 2: return as::ReservedNotZero{"Reserved_1"};
      case 3: return as::ReservedFrameFormat{u8()};
      case 4: return as::DstCodedContradicts{in.ConsumeBool(), u8()};
      case 5: return as::ReservedDataType{u8()};
      case 6: return as::PacketLengthOutOfRange{in.ConsumeIntegral<std::uint16_t>()};
      case 7: return as::NSectorsOutOfRange{u8()};
      case 8: return as::NoPackets{u8()};
      case 9: return as::SectorOverfull{u64(), u64()};
      case 10: return as::StuffingNotZero{u64()};
      case 11: return as::DemuxRefused{text()};
      case 12: return as::PacketCountMismatch{u64(), u64()};
      case 13: return as::PayloadLengthMismatch{u64(), u64(), u64()};
      case 14: return as::HeaderLengthMismatch{u64(), u64()};
      default: return as::CountTooLarge{"N_Packets", u64()};
    }
  }

  au::AreaEncodeError area_encode() {
    switch (in.ConsumeIntegralInRange<int>(0, 17)) {
      case 0: return ae::NoTracks{};
      case 1: return ae::EmptyTrack{u64()};
      case 2: return ae::FrameShape{u64(), u64()};
      case 3: return ae::FrameFormat{u8()};
      case 4: return ae::AudioShort{u32(), u32()};
      case 5: return ae::SelfCheck{text()};
      case 6: return ae::Overflow{text()};
      case 7: return ae::Io{io()};
      case 8: return ae::EmptyFrame{u64()};
      case 9: return ae::FrameTooLarge{u64(), u64(), u64()};
      case 10: return ae::TooManySectors{u8(), u64(), u64()};
      case 11: return ae::ChannelCount{u8()};
      case 12: return ae::FrameCountMismatch{u32(), u64()};
      case 13: return ae::StepZero{};
      case 14: return ae::StepNotAllowed{u32()};
      // The deepest nesting: a sector error inside an area encode error, which error() returns as
      // a BuildError.
      case 15: return ae::SectorHeader{sector()};
      case 16: return ae::TooManyEntries{u8(), u32(), u32()};
      default: return ae::ByteRateExceeded{u32(), u64()};
    }
  }

  au::PlacementError placement() {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: return pl::FileLayoutMismatch{u64(), u64()};
      case 1: return pl::MapLengthMismatch{u64(), u64()};
      case 2: return pl::PositionNotInLayout{u64(), u8()};
      case 3: return pl::SwitchedOffCarriesSound{u64(), u8()};
      case 4: return pl::TwoChannelsOnePosition{u8()};
      case 5: return pl::PositionWithoutChannel{u8()};
      case 6: return pl::DsfChannelSet{u32()};
      case 7: return pl::NoSuchLayout{bytes(), u8()};
      case 8: return pl::MapPositionNotInArea{u64(), u8(), u8()};
      default: return pl::Internal{fixed()};
    }
  }

  au::DffReadError dff() {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: return au::dff_error::NotDsdiff{};
      case 1: return au::dff_error::FieldTruncated{text()};
      case 2: return au::dff_error::MissingChunk{text()};
      case 3: return au::dff_error::UnsupportedSampleRate{u32()};
      default: return au::dff_error::Io{io()};
    }
  }
  au::DsfReadError dsf() {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: return au::dsf_error::NotDsf{};
      case 1: return au::dsf_error::FieldTruncated{text()};
      case 2: return au::dsf_error::BadChannelCount{u32()};
      default: return au::dsf_error::Io{io()};
    }
  }
  au::EditMasterReadError edit_master() {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: return au::em_error::NotEditMaster{};
      case 1: return au::em_error::FieldTruncated{text()};
      case 2: return au::em_error::Inconsistent{text()};
      default: return au::em_error::UnsupportedSampleRate{u32()};
    }
  }

  be::ProjectRejected rejected() {
    be::ProjectRejected r;
    // n is the total over both lists, not the size of each: every turn of the loop adds one entry
    // to one of them. With n at 0 both stay empty, and the message must still say something.
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 40);
    for (std::size_t i = 0; i < n; ++i) {
      if (in.ConsumeBool()) r.issues.push_back(velnomar::project::issue::NoAreas{});
      else r.audio_issues.push_back(velnomar::project::AudioIssue(u64(), velnomar::project::audio_issue::TrackTooShort{u64(), u32()}));
    }
    return r;
  }

  BuildError error() {
    // One input byte is reduced modulo 39 to choose the variant: byte 47 gives 8, an area encode
    // error. An exhausted input gives 0, the file error with step 0, reason 0 and an empty last
    // field.
    switch (in.ConsumeIntegralInRange<int>(0, 38)) {
      case 0:
        return be::BuildFileIo{static_cast<velnomar::build::FileStep>(in.ConsumeIntegralInRange<int>(0, 8)), reason(),
                               in.ConsumeBool() ? text() : std::string()};
      case 1: return be::TrackDffUnreadable{dff(), u64()};
      case 2: return be::TrackDsfUnreadable{dsf(), u64()};
      case 3: return be::TrackNotStereo{u64(), u64()};
      case 4: return be::ChannelSplitFailed{u64()};
      case 5: return be::EditMasterUnusable{edit_master()};
      case 6: return be::ChannelPlacement{placement(), u64(), u64()};
      case 7: return be::DsfLayoutUndescribable{bytes(), u64(), u64()};
      case 8: return area_encode();
      case 9: return be::DstEncodeFailed{text(), u64()};
      case 10:
        // The text field error has two inner kinds, so a flag chooses between them under the one
        // case number.
        if (in.ConsumeBool()) return be::TextField{text_field::FieldTooLong{u64(), u64()}, fixed()};
        return be::TextField{text_field::CharacterNotEncodable{character(), u8()}, fixed()};
      case 11: return be::BlockBuild{text(), fixed()};
      case 12: return be::TextChannelLimit{u64()};
      case 13: return be::GenreLimit{u64()};
      case 14: return be::NotIso639Language{text()};
      case 15: return be::UnwrittenLanguage{text()};
      case 16: return be::AreaTrackCount{u64()};
      case 17: return be::FrameFormatUnsupported{u8()};
      case 18: return be::AreaChannelCount{u8()};
      case 19: return be::ChannelNameNotInArea{text(), u64(), u64(), u64(), u8()};
      case 20: return be::NoMaxByteRate{};
      case 21: return be::NoAudioArea{};
      case 22: return rejected();
      case 23: {
        be::LayoutCheckFailed l;
        // Between 0 and 20 entries, each then overwritten with its own text, so the list can be
        // empty and can hold empty strings.
        l.problems.resize(in.ConsumeIntegralInRange<std::size_t>(0, 20));
        for (auto& p : l.problems) p = text();
        return l;
      }
      case 24: return be::ReadBackFailed{fixed()};
      case 25: return be::FormatLimitExceeded{fixed()};
      case 26: return be::OutputExists{text()};
      case 27: return be::TrackStartCountMismatch{u64(), u64()};
      case 28: return be::BridgeBuildFailed{text(), fixed()};
      case 29: return be::OutputFolderMissing{text()};
      case 30: {
        // The two initialisers leave readers empty; it is filled afterwards because its length is
        // random.
        be::ReadBackUnreadable r{text(), reason()};
        r.readers.resize(in.ConsumeIntegralInRange<std::size_t>(0, 20));
        for (auto& p : r.readers) p = text();
        return r;
      }
      case 31: return be::OutputPathEmpty{};
      case 32: return be::OutputFolderNotAFolder{text()};
      case 33: return be::SourceChanged{text()};
      case 34: return be::OutputPathUnusable{text(), reason()};
      case 35:
        return be::OutputIsInput{text(), static_cast<be::InputKind>(in.ConsumeIntegralInRange<int>(0, 2)), text(), u64(),
                                 u64()};
      case 36: return be::OutputFolderNotWritable{text(), reason()};
      case 37: return be::SourceRemoved{text()};
      default: return be::BuildCancelled{};
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Maker m{in};
  // Drawn before the error and independent of it, so an area index inside the error can lie far
  // past this list, for example 2^64 - 1 against no areas at all. Repeated kinds are possible too.
  std::vector<velnomar::project::AreaKind> kinds(in.ConsumeIntegralInRange<std::size_t>(0, 4));
  for (auto& k : kinds) k = in.ConsumeBool() ? velnomar::project::AreaKind::Stereo : velnomar::project::AreaKind::Multichannel;
  const BuildError e = m.error();
  // The same error and kinds are rendered in each language, so a failure in only one of them
  // points at that language's text.
  for (auto lang : {velnomar::messages::Lang::English, velnomar::messages::Lang::Russian}) {
    const std::string text = e.message(lang, kinds);
    fuzz_support::check(!text.empty());
    // Holds only because text(), character() and the fixed strings never supply a "{". A new
    // source of text in Maker has to keep to that, or this check fails on a correct message.
    fuzz_support::check(text.find('{') == std::string::npos);
  }
  (void)e.debug();
  // libFuzzer expects 0 for an input it may keep in the corpus.
  return 0;
}
