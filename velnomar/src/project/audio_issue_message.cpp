// The texts of audio issues: for each kind its template (a literal here or an
// ISSUE_TEXTS code) and the values that fill it.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "sacd/text/text_helpers.h"
#include "velnomar/messages/issue_texts.h"
#include "issue_args.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::project {
namespace {

using messages::AudioReadText;
using messages::IssueText;

using detail::number;
using detail::Texts;

// Turns one audio issue into a sentence in the chosen language. std::visit hands the payload to
// the AudioComposer overload for its type, which stores the named values in the IssueArgs base and
// returns a template, either one of the literal pairs here or a catalogue text.
// audio_issue_message then fills that template from the stored values, while audio_issue_template
// returns it unfilled. The names given to add() must match the placeholders exactly, because an
// unmatched placeholder stays in the message with its braces.
constexpr Texts kStereoChannelsForMono{
    "Track {track} in {area}: the file is mono - its only channel is written to both channels anyway, there is "
    "nothing to choose. Remove the left/right channel choice.",
    "Трек {track} в {area}: файл монофонический - его единственный канал и так пишется в оба канала, выбирать нечего. "
    "Уберите выбор левого и правого канала."};
// One argument, {actual}, gives both the digits and the word form. With 8 the texts read "8
// channels" and "8 каналов"; with 22 the Russian rule picks the middle form, "22 канала". The
// limit of six is plain wording in both languages and is not filled in.
constexpr Texts kTooManyChannels{
    "Track {track} in {area}: the file has {actual} {actual:channel|channels}, but an SACD disc holds six at most. "
    "Remove the file or replace it with one that has six channels or fewer.",
    "Трек {track} в {area}: в файле {actual} {actual:канал|канала|каналов}, а на диске SACD их может быть не больше "
    "шести. Уберите файл, или замените его файлом, где каналов не больше шести."};
// {positions} is a list of position numbers here, unlike in kRoleLayout, where the same
// placeholder receives loudspeaker names.
constexpr Texts kDsfLayout{
    "Track {track} in {area}: a .dsf file cannot describe this set of loudspeakers ({positions}). Author this track "
    "from a .dff, which names its channels - or set the channel placement on the Audio step.",
    "Трек {track} в {area}: файл .dsf не может описать такой набор громкоговорителей ({positions}). Соберите этот трек "
    "из файла .dff, где каналы названы, - или задайте расстановку каналов на шаге «Звук»."};
// {name} comes from the audio file, so it may hold braces. Inserted values are not scanned again,
// so a channel named "{count}" appears as those very characters.
constexpr Texts kRoleUnnamed{
    "Track {track} in {area}: channel {channel} is named \"{name}\" in the file, and that name says nothing about where "
    "it belongs - a {count}-channel SACD area has no such channel. Say which loudspeaker each channel goes to, then "
    "build.",
    "Трек {track} в {area}: канал {channel} назван в файле «{name}», и это имя ничего не говорит о его месте - в "
    "{count}-канальной области SACD такого канала нет. Укажите, в какой громкоговоритель идёт каждый канал, и тогда "
    "собирайте."};
constexpr Texts kRoleLayout{
    "Track {track} in {area}: SACD has no such channel layout. This file sounds only {positions}. Check this track's "
    "channel layout.",
    "Трек {track} в {area}: в SACD нет такой раскладки каналов. Звук в этом файле есть только в каналах: {positions}. "
    "Проверьте раскладку каналов этого трека."};
// {count} occurs twice and both places are filled from the same argument, so the area size and the
// upper limit of the range cannot disagree.
constexpr Texts kMapPositionNone{
    "Track {track} in {area}: the channel placement sends channel {channel} to position {position} - a {count}-channel "
    "SACD area has no loudspeaker there. Give the channel the position of its loudspeaker, from 1 to {count}.",
    "Трек {track} в {area}: в расстановке каналов канал {channel} идёт на позицию {position} - в {count}-канальной "
    "области SACD там нет громкоговорителя. Дайте каналу позицию его громкоговорителя, от 1 до {count}."};
// Picked only for position 6 of a five-channel area, so {count} is 5 here. That is why the Russian
// text can write "каналов" without a plural selector; another count could need a different form.
constexpr Texts kMapPositionPastFive{
    "Track {track} in {area}: the channel placement sends channel {channel} to position {position}, but the area has "
    "{count} channels. Make the area six-channel, or give the channel the position of its loudspeaker, from 1 to "
    "{count}.",
    "Трек {track} в {area}: в расстановке каналов канал {channel} идёт на позицию {position}, а в области {count} "
    "каналов. Сделайте область шестиканальной или дайте каналу позицию его громкоговорителя, от 1 до {count}."};
// The last Russian selector repeats a form on purpose. "Каждый из" takes "канала" after 1 and 21
// but "каналов" after 2 and 5. With three forms 21 falls in category 0 and gives "21 канала"; with
// only two, the filler tests for exactly 1 and would give "21 каналов".
constexpr Texts kMapLength{
    "Track {track} in {area}: the channel placement names {map} {map:channel|channels}, but this file has {file}. Say "
    "where each of the {file} {file:channel|channels} goes.",
    "Трек {track} в {area}: в расстановке каналов {map} {map:канал|канала|каналов}, а в файле их {file}. Укажите, куда "
    "идёт каждый из {file} {file:канала|каналов|каналов}."};
// 2822400 is 64 times 44100, the rate that gives DSD64 its name. The rate found in the file is
// printed in plain Hz so that the two figures can be compared directly.
constexpr Texts kWrongRate{
    "The audio file of track {track} in {area} is {hz} Hz - SACD requires DSD64 (2822400 Hz). Supply a DSD64 .dff.",
    "Звуковой файл трека {track} в {area} записан с частотой {hz} Гц, а SACD требует DSD64 (2822400 Гц). Дайте файл "
    ".dff в DSD64."};
constexpr Texts kPartialFrame{
    "In the audio file of track {track} in {area}, the sound breaks off in the middle: one of the channels is short of "
    "data. The file is truncated or corrupt - add a correct file.",
    "В звуковом файле трека {track} в {area} звук обрывается на середине: в одном из каналов не хватает данных. Файл "
    "обрезан или повреждён - добавьте исправный файл."};
// The length is given in frames because a track that fails this rule lasts less than a second. For
// 74 frames the Russian text reads "74 кадра", since 74 ends in 4 and is not in the range 12 to
// 14.
constexpr Texts kTooShort{
    "The audio of track {track} in {area} is only {frames} {frames:frame|frames} long - every track must be at least 1 "
    "second (75 frames).",
    "Запись трека {track} в {area} длиной всего {frames} {frames:кадр|кадра|кадров}, а каждый трек должен быть не "
    "короче секунды - это 75 кадров."};
// The limit is written as minutes, seconds and frames at 75 frames a second, so 74 is the last
// frame of a second. 255:59:74 stands for 1151999 frames, and one frame more would be 256:00:00.
constexpr Texts kPlayTime{
    "The total play time of {area} - {time} - exceeds the maximum of 255:59:74.",
    "Общее время звучания {area} - {time} - больше предельного 255:59:74."};
constexpr Texts kEmUnreadable{
    "The Edited Master of {area} ({path}) cannot be used - {cause}. Check the file and add it again.",
    "Сведённый мастер {area} ({path}) использовать нельзя - {cause}. Проверьте файл и добавьте его снова."};
// Only the Russian sentence needs a selector, as it counts the file's channels with a noun. The
// English one uses the "-channel" form, which does not change with the number.
constexpr Texts kEmChannels{
    "The Edited Master of {area} is {actual}-channel but the area is declared {declared}-channel - supply a matching "
    "Edited Master.",
    "Сведённый мастер {area} имеет {actual} {actual:канал|канала|каналов}, а область заявлена как "
    "{declared}-канальная - дайте подходящий мастер."};
// The window is half-open: start 100 with count 50 prints as [100, 100+50) and covers frames 100
// to 149. The sum is left unevaluated, so nothing is added here that could overflow. The Russian
// text puts the total after a colon and so needs no plural form.
constexpr Texts kEmWindow{
    "The frame window of track {track} in {area} - [{start_frame}, {start_frame}+{frame_count}) - is outside the "
    "Edited Master's {total_frames} {total_frames:frame|frames}, so the track split is invalid. Re-import the Edited "
    "Master.",
    "Окно кадров трека {track} в {area} - [{start_frame}, {start_frame}+{frame_count}) - выходит за пределы мастера, в "
    "котором кадров: {total_frames}. Разбивка на треки неверна, загрузите мастер заново."};
// Names two tracks, so it uses {first} and {second} and has no {track}. Only the start of the
// second window is shown: with [100, 100+50) and [120, ...) the reader can already see that 120
// lies inside the first one.
constexpr Texts kEmOverlap{
    "Tracks {first} and {second} in {area} claim overlapping frames of the Edited Master: [{first_start}, "
    "{first_start}+{first_count}) and [{second_start}, ...) - the same audio would be written into two tracks. "
    "Re-import the Edited Master.",
    "Треки {first} и {second} в {area} претендуют на пересекающиеся кадры мастера: [{first_start}, "
    "{first_start}+{first_count}) и [{second_start}, ...) - один и тот же звук попал бы в два трека. Загрузите мастер "
    "заново."};
// The end of the track is itself out of bounds: in a track of 300 frames the last place the text
// allows for an index is 299.
constexpr Texts kIndexPastEnd{
    "Track {track} in {area}: index {mark} stands at {at}, past the end of the track - there is only {length} of "
    "audio. An index belongs inside its own track, at least a frame before the end.",
    "Трек {track} в {area}: индекс {mark} стоит на {at}, за концом трека - звука в нём всего {length}. Индекс должен "
    "стоять внутри своего трека, хотя бы за кадр до конца."};
// {Area} opens the English sentence and {area} stands inside the Russian one. The filler compares
// names exactly, so these are two separate arguments and both must be present.
constexpr Texts kNamedLayout{
    "{Area} names the layout {asked} (trackMuteFlags {flags}), but the channels of its files make {built}: the disc "
    "would not be what the project says. Place the channels so that they make {asked}, or name {built} as the layout "
    "(trackMuteFlags {built_flags}).",
    "В {area} задана раскладка {asked} (trackMuteFlags {flags}), но по каналам её файлов получается {built}: диск "
    "вышел бы не таким, как сказано в проекте. Расставьте каналы так, чтобы получилась {asked}, или задайте раскладку "
    "{built} (trackMuteFlags {built_flags})."};

// The name of a layout (a sacd::audio::ChannelLayout code) as the channel texts give it.
std::string layout_name_text(Lang lang, std::uint8_t layout) {
  // Relies on the layout entries of ChannelText standing in a row from Layout51, in the order of
  // the ChannelLayout codes: 0 gives Layout51 and 1 the entry after it. Inserting or reordering
  // entries in only one of the two enumerations would print the wrong layout name. The layout must
  // be a valid code, as the sum is not checked.
  const auto code = static_cast<std::uint8_t>(messages::ChannelText::Layout51) + layout;
  return std::string(messages::channel_text(lang, static_cast<messages::ChannelText>(code)));
}

// Splits the count into minutes, seconds and frames before formatting. The index position and the
// track length both go through here, so the reader compares two values of the same form.
std::string frames_text(std::uint64_t frames) {
  const TimeCode tc = frames_to_time_code(frames);
  return time_code_text(tc.minutes, tc.seconds, tc.frames);
}

// The visitor for an issue's payload, with one overload for each payload type and no catch-all, so
// a new type without an overload fails to compile. It gathers the values of a single issue, so a
// fresh composer is made for each message. Values are looked up by name, so the order of the add
// calls does not affect the text.
class AudioComposer : public detail::IssueArgs {
 public:
  // The language goes to the base and is also kept here, since pick, catalogue and several
  // overloads need it to choose their texts.
  AudioComposer(Lang lang, std::span<const AreaKind> kinds, std::uint64_t area)
      : IssueArgs(lang, kinds), lang_(lang), area_(area) {}

  // A payload that holds no issue gets a fixed text without arguments, whatever the language.
  std::string_view operator()(const std::monostate&) { return messages::kUnknownMessageText; }
  // The path is escaped because file names may hold characters that would disturb a terminal. One
  // reason has a catalogue text of its own; the others share a general one. The cause is added
  // before that choice, which does no harm: the filler starts from the placeholders and ignores
  // arguments that none of them names.
  std::string_view operator()(const audio_issue::DffUnreadable& p) {
    add_track(p.track);
    add_area();
    add("path", sacd::escape_name_for_terminal(p.path.string()));
    add("cause", std::string(messages::audio_read_text(lang_, p.reason)));
    if (p.reason == AudioReadText::MoreFramesThanHeader) return catalogue(IssueText::AudioFramesPastHeader);
    return catalogue(IssueText::AudioUnreadable);
  }
  // Concerns the area as a whole, so no track is added. "tracks" is the declared number and "dff"
  // the number of audio files.
  std::string_view operator()(const audio_issue::AudioTrackCountMismatch& p) {
    add_area();
    add("tracks", number(p.declared_tracks));
    add("dff", number(p.audio_files));
    return catalogue(IssueText::AudioTrackCount);
  }
  // The advice depends on the project: move the file if a stereo area already exists, otherwise
  // add such an area first. The multichannel and mono overloads below make the same choice.
  std::string_view operator()(const audio_issue::StereoFileInMultichannelArea& p) {
    add_track(p.track);
    return catalogue(p.project_has_stereo_area ? IssueText::StereoFileMoveToStereo : IssueText::StereoFileAddStereo);
  }
  std::string_view operator()(const audio_issue::MultichannelFileInStereoArea& p) {
    add_track(p.track);
    add("actual", number(p.file_channels));
    return catalogue(p.project_has_multichannel_area ? IssueText::McFileMoveToMc : IssueText::McFileAddMc);
  }
  std::string_view operator()(const audio_issue::SixChannelsInFiveChannelArea& p) {
    add_track(p.track);
    return catalogue(IssueText::SixChannelsInFive);
  }
  std::string_view operator()(const audio_issue::MonoFileInMultichannelArea& p) {
    add_track(p.track);
    return catalogue(p.project_has_stereo_area ? IssueText::MonoFileMoveToStereo : IssueText::MonoFileAddStereo);
  }
  std::string_view operator()(const audio_issue::StereoChannelsForMonoFile& p) {
    add_track(p.track);
    add_area();
    return pick(kStereoChannelsForMono);
  }
  std::string_view operator()(const audio_issue::TooManyChannels& p) {
    add_track(p.track);
    add_area();
    add("actual", number(p.file_channels));
    return pick(kTooManyChannels);
  }
  std::string_view operator()(const audio_issue::McDsfLayoutUnsupported& p) {
    add_track(p.track);
    add_area();
    std::string positions;
    // Joins the positions with commas, so 1, 2 and 5 become "1, 2, 5". number() is needed because
    // appending the 8-bit value itself would add a character with that code instead of digits.
    for (const std::uint8_t n : p.sounding_positions) {
      if (!positions.empty()) positions += ", ";
      positions += number(n);
    }
    add("positions", std::move(positions));
    return pick(kDsfLayout);
  }
  // The channel name is read from the file and is escaped for the same reason as a path.
  std::string_view operator()(const audio_issue::McChannelRoleUnnamed& p) {
    add_track(p.track);
    add_area();
    add("channel", messages::one_based_text(p.channel_index));
    add("name", sacd::escape_name_for_terminal(p.channel_name));
    add("count", number(p.area_channels));
    return pick(kRoleUnnamed);
  }
  std::string_view operator()(const audio_issue::McRoleLayoutNotAllowed& p) {
    add_track(p.track);
    add_area();
    add("positions", speaker_name_text(lang_, p.sounding_positions, p.area_channels));
    return pick(kRoleLayout);
  }
  // The position is printed as it stands, since it already uses the 1 to {count} numbering that
  // the text quotes, while the channel index goes through one_based_text. Position 6 in a
  // five-channel area gets the advice to enlarge the area; position 7 there, or in a six-channel
  // area, gets the plain refusal.
  std::string_view operator()(const audio_issue::McMapPositionNotInArea& p) {
    add_track(p.track);
    add_area();
    add("channel", messages::one_based_text(p.channel_index));
    add("position", number(p.position));
    add("count", number(p.area_channels));
    // Position 6 of a five-channel area is a loudspeaker of a six-channel one.
    return pick(p.area_channels == 5 && p.position == 6 ? kMapPositionPastFive : kMapPositionNone);
  }
  // "map" is the number of channels the placement names and "file" the number the file has.
  // Swapping them would still give a fluent sentence that blames the wrong side.
  std::string_view operator()(const audio_issue::McChannelMapLength& p) {
    add_track(p.track);
    add_area();
    add("map", number(p.map_channels));
    add("file", number(p.file_channels));
    return pick(kMapLength);
  }
  std::string_view operator()(const audio_issue::DffWrongSampleRate& p) {
    add_track(p.track);
    add_area();
    add("hz", number(p.sample_rate));
    return pick(kWrongRate);
  }
  std::string_view operator()(const audio_issue::DffPartialFrame& p) {
    add_track(p.track);
    add_area();
    return pick(kPartialFrame);
  }
  std::string_view operator()(const audio_issue::TrackTooShort& p) {
    add_track(p.track);
    add_area();
    add("frames", number(p.frames));
    return pick(kTooShort);
  }
  std::string_view operator()(const audio_issue::TotalPlayTimeExceeded& p) {
    add_area();
    add("time", total_time_text(p.frames));
    return pick(kPlayTime);
  }
  std::string_view operator()(const audio_issue::EditMasterUnreadable& p) {
    add_area();
    add("path", sacd::escape_name_for_terminal(p.path.string()));
    add("cause", std::string(messages::audio_read_text(lang_, p.reason)));
    return pick(kEmUnreadable);
  }
  // "actual" describes the file and "declared" the area, so the message reads from what was found
  // to what the project asks for.
  std::string_view operator()(const audio_issue::EditMasterChannelMismatch& p) {
    add_area();
    add("actual", number(p.file_channels));
    add("declared", number(p.area_channels));
    return pick(kEmChannels);
  }
  std::string_view operator()(const audio_issue::EditMasterWindowOutOfRange& p) {
    add_track(p.track);
    add_area();
    add("start_frame", number(p.start_frame));
    add("frame_count", number(p.frame_count));
    add("total_frames", number(p.total_frames));
    return pick(kEmWindow);
  }
  // add_track is not called, because its single track could not name both sides of the overlap.
  // The two track numbers are added under names of their own.
  std::string_view operator()(const audio_issue::EditMasterWindowsOverlap& p) {
    add_area();
    add("first", messages::one_based_text(p.first_track));
    add("second", messages::one_based_text(p.second_track));
    add("first_start", number(p.first_start));
    add("first_count", number(p.first_count));
    add("second_start", number(p.second_start));
    return pick(kEmOverlap);
  }
  std::string_view operator()(const audio_issue::IndexMarkPastTrackEnd& p) {
    add_track(p.track);
    add_area();
    add("mark", messages::one_based_text(p.mark));
    add("at", frames_text(p.mark_frame));
    add("length", frames_text(p.track_frames));
    return pick(kIndexPastEnd);
  }
  // Each layout is paired with its own flags: "asked" with "flags" from the project, "built" with
  // "built_flags" from the files' channels. The last sentence of the text tells the user to copy
  // the second pair, so the pairs must not be mixed.
  std::string_view operator()(const audio_issue::McNamedLayoutNotGiven& p) {
    add_area();
    add("asked", layout_name_text(lang_, p.named_layout));
    add("flags", number(p.named_flags));
    add("built", layout_name_text(lang_, p.built_layout));
    add("built_flags", number(p.written_flags));
    return pick(kNamedLayout);
  }

 private:
  // Takes the pair by reference and returns a view, so it must be given one of the namespace-scope
  // constants. A temporary Texts is not a fit argument for it.
  std::string_view pick(const Texts& t) const { return t.in(lang_); }
  std::string_view catalogue(IssueText code) const { return messages::issue_catalog_text(lang_, code); }
  // The qualified call is required: this overload hides the base function of the same name, so a
  // plain add_area(area_) would not compile.
  void add_area() { IssueArgs::add_area(area_); }

  Lang lang_;
  std::uint64_t area_;
};

}  // namespace

// Returns the template with its placeholders still in it. The composer collects values here too,
// but they are dropped with it, so no area kinds are needed. The view outlives the composer, so an
// overload must never return text that the composer owns.
std::string_view audio_issue_template(const AudioIssue& issue, Lang lang) {
  AudioComposer composer(lang, {}, issue.area());
  return std::visit(composer, issue.payload());
}

// The composer is passed to std::visit as an lvalue, so the overload fills this very object. The
// visit must come before args() is read; the other way round, the placeholders would find no
// values.
std::string audio_issue_message(const AudioIssue& issue, Lang lang, std::span<const AreaKind> area_kinds) {
  AudioComposer composer(lang, area_kinds, issue.area());
  const std::string_view tmpl = std::visit(composer, issue.payload());
  return messages::expand_template(tmpl, composer.args());
}

}  // namespace velnomar::project
