// ISSUE_TEXTS: the English and the Russian template of every code, side by side.
// The Russian templates name the same placeholders; where English starts with
// "{Area}", Russian puts the area after "в" and says "{area}".
#include "velnomar/messages/issue_texts.h"

#include <array>
#include <iterator>

namespace velnomar::messages {
namespace {

// One message in both languages. The views point at string literals, so they stay valid for the
// whole run of the program.
struct IssueTextEntry {
  // Read by the compile-time order check alone; the lookup finds a row by position and does not
  // compare this field. Eight bits are enough for codes up to 77.
  std::uint8_t code;
  std::string_view en;
  std::string_view ru;
};

// Codes 57-63 open alike and differ in the remedy: another set fits the whole text, no set holds
// it all at once, no set has the character, Cyrillic, kana, hangul, or another script's table. The
// pairs 71/72, 73/74 and 76/77 state one problem each; the second text is for a project that lacks
// the area the file belongs in, so it advises adding it. Limits such as 12 characters or 16 bytes
// are written into both languages and must be edited together. Long texts are split into adjacent
// literals, so the space at a break belongs inside the quotes.
constexpr IssueTextEntry kIssueTexts[] = {
    {45,
     "The ISRC for track {track} in {area} is {len} {len:character|characters} - it must be exactly 12 (2 country + 3 "
     "owner + 2 year + 5 designation).",
     "В коде ISRC трека {track} в {area} знаков: {len}, а должно быть ровно 12 (2 страна + 3 владелец + 2 год + 5 "
     "номер)."},
    {46,
     "The ISRC for track {track} in {area} contains '{ch}', which is not allowed - an ISRC must be 12 ISO 646 "
     "characters.",
     "В коде ISRC трека {track} в {area} есть знак «{ch}», а он недопустим - ISRC состоит из 12 знаков ISO 646."},
    {47,
     "The ISRC for track {track} in {area} has a bad country code - the first 2 characters must be uppercase letters "
     "(e.g. GB, US). Format: CC RRR YY NNNNN, e.g. GBAYE2400123.",
     "В коде ISRC трека {track} в {area} неверный код страны - первые 2 знака должны быть заглавными латинскими "
     "буквами (например, GB, US). Вид кода: CC RRR YY NNNNN, например GBAYE2400123."},
    {48,
     "The ISRC for track {track} in {area} has a bad registrant code - characters 3-5 must be uppercase letters or "
     "digits. Format: CC RRR YY NNNNN, e.g. GBAYE2400123.",
     "В коде ISRC трека {track} в {area} неверный код владельца - знаки с 3-го по 5-й должны быть заглавными "
     "латинскими буквами или цифрами. Вид кода: CC RRR YY NNNNN, например GBAYE2400123."},
    {49,
     "The ISRC for track {track} in {area} must end in 7 digits (2-digit year + 5-digit designation). Format: CC RRR "
     "YY NNNNN, e.g. GBAYE2400123.",
     "Код ISRC трека {track} в {area} должен кончаться семью цифрами (2 цифры года + 5 цифр номера). Вид кода: CC RRR "
     "YY NNNNN, например GBAYE2400123."},
    {50,
     "The {field} contains the character '{ch}', which is not allowed - catalog numbers must be encoded in ISO 646 "
     "IRV, with no control characters.",
     "В поле «{field}» есть знак «{ch}», а он недопустим - номера по каталогу пишутся в ISO 646 IRV, без управляющих "
     "символов."},
    {51,
     "The {field} is {bytes} {bytes:byte|bytes} long - the maximum is 16 bytes.",
     "Поле «{field}» занимает {bytes} {bytes:байт|байта|байт} - больше 16 нельзя."},
    {52,
     "There {count:is|are} {count} {field} {count:entry|entries} - the maximum is 4 genres.",
     "Записей в поле «{field}»: {count} - больше четырёх жанров нельзя."},
    {53,
     "A {field} uses genre table {table}, which is reserved - use table 1 (General) or 2 (Japanese).",
     "В поле «{field}» выбрана таблица жанров {table}, а она зарезервирована - возьмите таблицу 1 (общую) или 2 "
     "(японскую)."},
    {54,
     "A {field} has invalid genre index {index} for table {table} - for the General table (1) the index must be from 1 "
     "to 29.",
     "В поле «{field}» неверный номер жанра {index} для таблицы {table} - в общей таблице (1) номер должен быть от 1 "
     "до 29."},
    {55,
     "The {field} list has an empty slot before slot {position} - the filled genres must come first, and the empty ones "
     "after them. Move the genre up, or fill the empty slot.",
     "В списке «{field}» перед местом {position} есть пустое место - сначала должны идти заполненные жанры, а пустые "
     "после них. Поднимите жанр выше или заполните пустое место."},
    {57,
     "Text channel \"{channel}\", {field}: character '{ch}' is not in the {cs} character set. Every character of the "
     "channel's text does fit {other}, but it is better to replace this character.",
     "Языковой канал «{channel}», {field}: знака «{ch}» нет в наборе символов {cs}. Весь текст канала укладывается в "
     "{other}, но этот знак лучше заменить."},
    {58,
     "Text channel \"{channel}\", {field}: character '{ch}' is not in the {cs} character set. None of the character "
     "sets this program writes holds every character of this text at once. Keep the characters of one script, remove "
     "or replace the rest, and choose a character set for the channel that holds them.",
     "Языковой канал «{channel}», {field}: знака «{ch}» нет в наборе символов {cs}. Ни один набор, который пишет "
     "программа, не вмещает сразу все знаки этого текста. Оставьте знаки одной письменности, остальные уберите или "
     "замените и выберите для канала набор, в котором они есть."},
    {59,
     "Text channel \"{channel}\", {field}: character '{ch}' is in none of the character sets this program writes. "
     "Remove it or replace it.",
     "Языковой канал «{channel}», {field}: знака «{ch}» нет ни в одном наборе символов, которые пишет программа. "
     "Уберите его или замените."},
    {60,
     "Text channel \"{channel}\", {field}: character '{ch}' is not in the {cs} character set. SACD has no Cyrillic "
     "character set of its own. Of the sets this program writes, Russian letters are only in the Japanese, Korean and "
     "Simplified Chinese ones, and not every player shows such text. Write it in Latin letters.",
     "Языковой канал «{channel}», {field}: знака «{ch}» нет в наборе символов {cs}. Своего кириллического набора у "
     "SACD нет. Из наборов, которые пишет программа, русские буквы есть только в японском, корейском и упрощённом "
     "китайском, и не каждый плеер покажет такой текст. Напишите его латиницей."},
    {61,
     "Text channel \"{channel}\", {field}: character '{ch}' is not in the {cs} character set. The channel's text has "
     "kana, and the Japanese table {table} lacks these characters: {chars}. Remove or replace them and choose {table} "
     "as the channel's character set.",
     "Языковой канал «{channel}», {field}: знака «{ch}» нет в наборе символов {cs}. В тексте канала есть кана, а в "
     "японской таблице {table} нет таких знаков: {chars}. Уберите или замените их и выберите для канала набор "
     "{table}."},
    {62,
     "Text channel \"{channel}\", {field}: character '{ch}' is not in the {cs} character set. The channel's text has "
     "hangul, and the Korean table {table} lacks these characters: {chars}. Remove or replace them and choose {table} "
     "as the channel's character set.",
     "Языковой канал «{channel}», {field}: знака «{ch}» нет в наборе символов {cs}. В тексте канала есть хангыль, а в "
     "корейской таблице {table} нет таких знаков: {chars}. Уберите или замените их и выберите для канала набор "
     "{table}."},
    {63,
     "Text channel \"{channel}\", {field}: character '{ch}' is not in the {cs} character set. The table {table} the "
     "script of the channel's text calls for lacks these characters: {chars}. Remove or replace them and choose "
     "{table} as the channel's character set.",
     "Языковой канал «{channel}», {field}: знака «{ch}» нет в наборе символов {cs}. В таблице {table}, которой требует "
     "письменность текста канала, нет таких знаков: {chars}. Уберите или замените их и выберите для канала набор "
     "{table}."},
    {64,
     "Text channel \"{channel}\" {field} contains a control character (byte 0x{byte}), which is not allowed in disc "
     "text - remove it.",
     "В языковом канале «{channel}» {field} содержит управляющий символ (байт 0x{byte}), а в тексте диска он "
     "недопустим - уберите его."},
    {65,
     "Text channel \"{channel}\" {field} contains the ESC character - a switch to another set of letters. The program "
     "does not write it: no player we tested, software or standalone, showed text with such a switch - remove it.",
     "В языковом канале «{channel}» {field} содержит символ ESC - переключение на другой набор букв. Программа его не "
     "пишет: ни один проверенный нами плеер, ни программный, ни отдельный, не показал текст с таким переключением - "
     "уберите его."},
    {66,
     "The {field} requires Spec Version 1.30 - it does not exist on a 1.20 disc. Switch the disc version to 1.30 or "
     "remove the {field}.",
     "Поле «{field}» есть только в версии 1.30 - на диске версии 1.20 его нет. Переключите версию диска на 1.30 или "
     "уберите поле «{field}»."},
    {67,
     "The areas in the project are set up wrongly: a disc can have only a stereo area, only a multichannel area, or "
     "both, with the stereo area first.",
     "Области в проекте заданы неверно: на диске может быть только стереообласть, только мультиканальная область или "
     "обе, и тогда первой идёт стереообласть."},
    {68,
     "The audio file of track {track} in {area} ({path}) cannot be used - {cause}. Check the file and add it again.",
     "Звуковой файл трека {track} в {area} ({path}) использовать нельзя - {cause}. Проверьте файл и добавьте его "
     "снова."},
    {69,
     "The audio file of track {track} in {area} ({path}) cannot be used: it holds more audio frames than its header "
     "states - the file is corrupt. Check the file and add it again.",
     "Звуковой файл трека {track} в {area} ({path}) использовать нельзя: звуковых кадров в нём больше, чем сказано в "
     "заголовке, - файл повреждён. Проверьте файл и добавьте его снова."},
    {70,
     "{Area} declares {tracks} {tracks:track|tracks} but supplies {dff} audio {dff:file|files} - they must match.",
     "В {area} заявлено треков: {tracks}, а звуковых файлов дано {dff} - их число должно совпадать."},
    {71,
     "Track {track}: the file is stereo - it does not fit the multichannel area. Remove it from the multichannel area "
     "or move it to the stereo area.",
     "Трек {track}: файл стереофонический - в мультиканальную область он не подходит. Уберите его из мультиканальной "
     "области или перенесите в стереообласть."},
    {72,
     "Track {track}: the file is stereo - it does not fit the multichannel area. Remove it from the multichannel area, "
     "or add a stereo area to the project and move the file there.",
     "Трек {track}: файл стереофонический - в мультиканальную область он не подходит. Уберите его из мультиканальной "
     "области или добавьте в проект стереообласть и перенесите файл туда."},
    {73,
     "Track {track}: the file is multichannel ({actual} {actual:channel|channels}) - it does not fit the stereo area. "
     "Remove it from the stereo area or move it to the multichannel area.",
     "Трек {track}: файл многоканальный ({actual} {actual:канал|канала|каналов}) - в стереообласть он не подходит. "
     "Уберите его из стереообласти или перенесите в мультиканальную область."},
    {74,
     "Track {track}: the file is multichannel ({actual} {actual:channel|channels}) - it does not fit the stereo area. "
     "Remove it from the stereo area, or add a multichannel area to the project and move the file there.",
     "Трек {track}: файл многоканальный ({actual} {actual:канал|канала|каналов}) - в стереообласть он не подходит. "
     "Уберите его из стереообласти или добавьте в проект мультиканальную область и перенесите файл туда."},
    {75,
     "Track {track}: the file has 6 channels, but the multichannel area has 5. Make the area six-channel or remove the "
     "file from it.",
     "Трек {track}: в файле 6 каналов, а в мультиканальной области их 5. Сделайте область шестиканальной или уберите "
     "из неё файл."},
    {76,
     "Track {track}: the file is mono - it does not fit the multichannel area. Remove it from the multichannel area or "
     "move it to the stereo area.",
     "Трек {track}: файл монофонический - в мультиканальную область он не подходит. Уберите его из мультиканальной "
     "области или перенесите в стереообласть."},
    {77,
     "Track {track}: the file is mono - it does not fit the multichannel area. Remove it from the multichannel area, "
     "or add a stereo area to the project and move the file there.",
     "Трек {track}: файл монофонический - в мультиканальную область он не подходит. Уберите его из мультиканальной "
     "области или добавьте в проект стереообласть и перенесите файл туда."},
};

// Every code of 45-77 but 56, once, in code order.
constexpr bool issue_texts_in_order() {
  // Holds the code the next row must carry. The walk raises it by one per row, so it checks the
  // order, gaps and repeats in a single pass.
  std::uint64_t expected = kIssueTextFirst;
  for (const IssueTextEntry& e : kIssueTexts) {
    // Steps over the unused code before comparing: after row 55 expected is 56, becomes 57 here,
    // and then matches the next row.
    if (expected == 56) ++expected;
    // Catches a missing, repeated or swapped row at the first place that disagrees. Were row 60
    // absent, expected 60 would meet code 61.
    if (e.code != expected) return false;
    ++expected;
  }
  // Catches a wrong end, which the loop cannot see. After row 77 expected is 78; a table that
  // stopped at 76 would leave 77, and one with an added row 78 would leave 79.
  return expected == kIssueTextLast + 1;
}
// Stops the build when the table is out of order. issue_catalog_text depends on this, because it
// computes a row from the code and would otherwise return the text of another issue without
// notice.
static_assert(issue_texts_in_order());

}  // namespace

// Returns the raw template, with placeholders and plural selectors still to be filled. The
// parameter is 64 bits wide, so a large code reaches the range test whole instead of being cut
// down to a value that looks valid.
std::string_view issue_catalog_text(Lang lang, std::uint64_t code) {
  // Must come before the subtraction below: the arithmetic is unsigned, so code 44 would wrap to a
  // huge row index. Code 56 lies inside the range but has no row, and without this test it would
  // be given the row of code 55.
  if (code < kIssueTextFirst || code > kIssueTextLast || code == 56) return kUnknownMessageText;
  // Codes after the gap sit one row earlier than their distance from the first code: 45 gives row
  // 0, 55 gives 10, 57 gives 57 - 45 - 1 = 11, and 77 gives 31, the last of the 32 rows. The 56
  // here, in the test above and in issue_texts_in_order must change together, as must the shift by
  // one if another code is dropped.
  const std::uint64_t row = code < 56 ? code - kIssueTextFirst : code - kIssueTextFirst - 1;
  // The index needs no further check, since the range test and the static_assert together keep it
  // inside the table.
  const IssueTextEntry& e = kIssueTexts[row];
  // A language other than Russian gets the English text, the same choice CatalogueTable::text
  // makes.
  return lang == Lang::Russian ? e.ru : e.en;
}

}  // namespace velnomar::messages
