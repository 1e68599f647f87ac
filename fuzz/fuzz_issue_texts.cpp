// Issue texts over issues of random kinds with random payloads (indices up to
// 2^64 - 1, raw values past their catalogues, long lists, texts and paths with
// invalid UTF-8 and control characters) and a random message context. Besides
// not crashing: every issue gives a non-empty text in both languages, and the
// English plain form is never empty.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "support.h"
#include "velnomar/project/issue_text.h"

namespace {

using namespace velnomar::project;
using velnomar::messages::Lang;

// A set of fill overloads that turn fuzzer bytes into values of each type a payload member can
// have. They draw from one shared provider, so every draw shifts what later calls receive. Once
// the input is used up, ranged draws give their lower bound and strings come out empty, so filling
// still ends.
struct Filler {
  FuzzedDataProvider& in;

  // bool and char32_t are integral too, but their plain overloads below win over this template.
  template <typename T>
    requires std::is_integral_v<T>
  void fill(T& v) {
    v = in.ConsumeIntegral<T>();
  }
  // Takes the full 32 bits, so surrogates and values above 0x10FFFF also reach the text code.
  void fill(char32_t& v) { v = in.ConsumeIntegral<std::uint32_t>(); }
  void fill(bool& v) { v = in.ConsumeBool(); }
  template <typename E>
    requires std::is_enum_v<E>
  void fill(E& v) {
    v = static_cast<E>(in.ConsumeIntegral<std::underlying_type_t<E>>());  // may lie past the named values
  }
  void fill(std::string& v) { v = in.ConsumeRandomLengthString(64); }
  void fill(std::filesystem::path& v) { v = in.ConsumeRandomLengthString(64); }
  void fill(std::vector<std::uint8_t>& v) {
    // The coin keeps most of the input for other members in half the cases: at most 8 bytes on
    // false, up to 10,000 on true.
    v.resize(in.ConsumeIntegralInRange<std::size_t>(0, in.ConsumeBool() ? 10'000 : 8));
    for (auto& x : v) x = in.ConsumeIntegral<std::uint8_t>();
  }
  void fill(std::vector<char32_t>& v) {
    v.resize(in.ConsumeIntegralInRange<std::size_t>(0, 64));
    for (auto& x : v) x = in.ConsumeIntegral<std::uint32_t>();
  }
  template <typename T>
  void fill(std::optional<T>& v) {
    if (in.ConsumeBool()) {
      v.emplace();
      fill(*v);
    } else {
      v.reset();
    }
  }
  void fill(CharacterSet& v) { v = CharacterSet::from_code(in.ConsumeIntegral<std::uint8_t>()); }
  void fill(GenreListLocation& v) {
    fill(v.kind);
    fill(v.area);
    fill(v.track);
  }
  void fill(ChannelOrderOwner& v) {
    fill(v.is_area);
    fill(v.area);
  }
  void fill(TextFieldLocation& v) {
    // The first three values stay in small ranges so that many draws form a real location, while
    // the last two take any 64-bit value. If from_raw refuses the combination, v keeps what it
    // held before.
    const auto raw = TextFieldLocation::from_raw(in.ConsumeIntegralInRange<std::uint64_t>(0, 2),
                                                 in.ConsumeIntegralInRange<std::uint64_t>(0, 15),
                                                 in.ConsumeIntegralInRange<std::uint64_t>(0, 1),
                                                 in.ConsumeIntegral<std::uint64_t>(), in.ConsumeIntegral<std::uint64_t>());
    if (raw) v = *raw;
  }
  void fill(MeasuredSectors& v) { fill(v.sectors); }
  void fill(SharedCharsetAdvice& v) {
    CharacterSet cs;
    // Drawn before the case is picked, so it uses input even for the advice kinds that carry no
    // character set.
    fill(cs);
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: v = CharsetAdvice{charset_advice::FitsSet{cs}}; break;
      case 1: v = CharsetAdvice{charset_advice::NoSingleSet{}}; break;
      case 2: v = CharsetAdvice{charset_advice::InNoSet{}}; break;
      case 3: v = CharsetAdvice{charset_advice::Cyrillic{}}; break;
      default: {
        charset_advice::ScriptTable t{cs, {}};
        fill(t.missing);
        v = CharsetAdvice{std::move(t)};
      }
    }
  }

  // Every member of a payload, through the const view its members() gives.
  template <typename Payload>
  void fill_payload(Payload& p) {
    // Casting const away is valid because make_kind passes a payload that is itself a non-const
    // local. The comma fold runs left to right, so members are filled in the order members() lists
    // them.
    std::apply([&](const auto&... member) { (fill(const_cast<std::remove_cvref_t<decltype(member)>&>(member)), ...); },
               p.members());
  }
};

// Turns a run-time index into a compile-time alternative. The fold compares kind with each I, and
// only the match builds, fills and stores a payload: with kind 2, only the lambda for I = 2 runs.
// A kind past the last index would leave the variant's default, its first alternative.
template <typename Variant, std::size_t... I>
Variant make_kind(Filler& f, std::size_t kind, std::index_sequence<I...>) {
  Variant out;
  ((kind == I ? (void)([&] {
     std::variant_alternative_t<I, Variant> payload;
     f.fill_payload(payload);
     out = std::move(payload);
   }())
              : (void)0),
   ...);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Filler f{in};
  MessageContext context;
  // At most 4 areas, while payload indices are unbounded, so the texts must also cope with an
  // index that has no entry in the context.
  context.area_kinds.resize(in.ConsumeIntegralInRange<std::size_t>(0, 4));
  for (AreaKind& k : context.area_kinds) k = in.ConsumeBool() ? AreaKind::Stereo : AreaKind::Multichannel;
  context.text_channels.resize(in.ConsumeIntegralInRange<std::size_t>(0, 9));
  for (TextChannel& c : context.text_channels) {
    c.language_code = in.ConsumeBool() ? std::string(in.PickValueInArray({"en", "de", "ja", "uk", "xx"}))
                                       : in.ConsumeRandomLengthString(4);
    f.fill(c.character_set);
  }
  if (in.ConsumeBool()) {
    using Payload = ProjectIssue::Payload;
    // The range includes both ends, hence the minus one.
    const auto kind = in.ConsumeIntegralInRange<std::size_t>(0, kProjectIssueKindCount - 1);
    const Payload payload = make_kind<Payload>(f, kind, std::make_index_sequence<kProjectIssueKindCount>());
    const ProjectIssue issue = std::visit(
        [](const auto& p) -> ProjectIssue {
          // The empty alternative is no issue by itself, so NoAreas takes its place and every
          // drawn kind still yields an issue to check.
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(p)>, std::monostate>) {
            return issue::NoAreas{};
          } else {
            return p;
          }
        },
        payload);
    for (const Lang lang : {Lang::English, Lang::Russian}) {
      fuzz_support::check(!issue_message(issue, lang, context).empty());
      fuzz_support::check(!issue_template(issue, lang).empty());
    }
    fuzz_support::check(!issue_text_en(issue).empty());
  } else {
    using Payload = AudioIssue::Payload;
    const auto kind = in.ConsumeIntegralInRange<std::size_t>(0, kAudioIssueKindCount - 1);
    // Any 64-bit value, so it is often far beyond the context's area list.
    const std::uint64_t area = in.ConsumeIntegral<std::uint64_t>();
    const Payload payload = make_kind<Payload>(f, kind, std::make_index_sequence<kAudioIssueKindCount>());
    const AudioIssue issue = std::visit(
        [&](const auto& p) -> AudioIssue {
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(p)>, std::monostate>) {
            return AudioIssue(area, audio_issue::DffPartialFrame{});
          } else {
            return AudioIssue(area, p);
          }
        },
        payload);
    for (const Lang lang : {Lang::English, Lang::Russian}) {
      // Audio issue texts take only the area kinds; the text channels drawn above go unused on
      // this branch.
      fuzz_support::check(!audio_issue_message(issue, lang, context.area_kinds).empty());
    }
  }
  return 0;
}
