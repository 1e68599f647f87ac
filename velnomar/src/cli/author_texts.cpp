/*
 * Keeps a two-language table of message templates and fills in the one asked for. The enumerator's
 * value is the row number, so table and enum must change together and stay in the same order. Both
 * languages of a row use the same placeholder names, because one argument list serves either.
 */
#include "author_texts.h"

#include <array>
#include <utility>

namespace velnomar::cli {
namespace {

// English and Russian, in the order of AuthorText.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTexts = {{
    {"{n} {n:index|indexes}", "{n} {n:индекс|индекса|индексов}"},
    {"note - track {track}: the last frame was not complete, so {ms} ms of silence was added to finish it (an "
     "SACD track is whole 1/75 s frames)",
     "замечание - трек {track}: последний кадр был неполным, в конец добавлено {ms} мс тишины (трек на SACD "
     "состоит из целых кадров по 1/75 секунды)"},
    {"note - track {track}: only the {channel} carries sound - to write it into both channels: --channel-to-both "
     "{track}:{name}",
     "замечание - трек {track}: звучит только {channel} - чтобы записать его в оба канала: --channel-to-both "
     "{track}:{name}"},
    {"left channel", "левый канал"},
    {"right channel", "правый канал"},
    {"warning - these tracks are not built like the first one. Unless the files name their channels, they will "
     "be laid out like it - and their sound would go to the wrong loudspeakers:",
     "внимание - эти треки сделаны не так, как первый. Если каналы в файлах не подписаны, их уложат как первый, "
     "и звук уйдёт не на те колонки:"},
    {"  track {n} ({file}): a different number of channels", "  трек {n} ({file}): другое число каналов"},
    {"  track {n} ({file}): the channels are in a different order", "  трек {n} ({file}): каналы стоят в другом порядке"},
}};

}  // namespace

std::string author_text(messages::Lang lang, AuthorText code, std::initializer_list<messages::MessageArg> args) {
  // No range check is made: code must be a declared enumerator. LeftChannel, for example, has the
  // value 3 and picks the fourth row.
  const auto& [en, ru] = kTexts[static_cast<std::size_t>(code)];
  // A language other than Russian gets the English text. Templates without placeholders need no
  // args.
  return messages::expand_template(lang == messages::Lang::Russian ? ru : en, args);
}

}  // namespace velnomar::cli
