// The texts of project issues: for each kind its template (a literal here or an
// ISSUE_TEXTS code) and the values that fill it.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "common/error.h"

#include "sacd/base/utf8.h"
#include "sacd/text/language.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/messages/issue_texts.h"
#include "issue_args.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::project {
namespace {

using messages::FieldLabel;
using messages::IssueText;

using detail::number;
using detail::Texts;

// ---- The literal templates ------------------------------------------------------

constexpr Texts kSpecVersion{
    "Spec version {major}.{minor} cannot be authored - velnomar builds version 1.20 or 1.30 only. If this project came "
    "from an older pressing, set the version to 1.20: everything such a disc carries fits.",
    "Версию диска {major}.{minor} собрать нельзя - велномар делает только 1.20 и 1.30. Если проект получен из старого "
    "издания, поставьте версию 1.20: всё, что на таком диске есть, в неё укладывается."};
// No placeholders here, so the overload for NoAreas adds no values. A template and its overload in
// Composer form a pair: whoever adds a placeholder to one must also add the value in the other.
constexpr Texts kNoAreas{"The disc has no audio area - add at least one stereo area.",
                         "На диске нет ни одной звуковой области - добавьте хотя бы стереообласть."};
// "{got}" is filled by the value Composer adds under the name "got". The two meet only by name
// when the program runs, so renaming one side alone still compiles. Both languages draw on the
// same list of values, so a new placeholder in either text needs its value in the overload.
constexpr Texts kStereoChannelCount{
    "A stereo area must have 2 channels, but this one declares {got} - set the channel count to 2.",
    "В стереообласти должно быть 2 канала, а в этой заявлено {got} - поставьте число каналов 2."};
constexpr Texts kMultichannelChannelCount{
    "A multichannel area must have 5 or 6 channels, but this one declares {got}.",
    "В мультиканальной области должно быть 5 или 6 каналов, а в этой заявлено {got}."};
// "{count}" prints the number, and "{count:channel|channels}" only picks the word form that agrees
// with it. English lists two forms, Russian three: 1 канал, 2 канала, 5 каналов. "0x" is part of
// the template because the value holds bare hex digits.
constexpr Texts kIllegalChannelConfig{
    "{Area} has an illegal channel configuration: {count} {count:channel|channels} with track-mute-flags 0x{flags} is "
    "not one of the allowed multichannel/stereo combinations. Choose a supported layout.",
    "В {area} недопустимая раскладка каналов: {count} {count:канал|канала|каналов} с флагами приглушения 0x{flags} - "
    "такого сочетания стандарт не предусматривает. Выберите поддерживаемую раскладку."};
// The English verb has to agree with the number as well as the noun, so "value" drives two
// choices: 1 gives "1 channel is available", 8 gives "8 channels are available".
constexpr Texts kMaxAvailable{
    "{Area} says {value} {value:channel|channels} {value:is|are} available, but the area encodes only {count}. Use 0, "
    "which means \"as many as the area encodes\".",
    "В {area} указано {value} {value:доступный канал|доступных канала|доступных каналов}, а область кодирует только "
    "{count}. Поставьте 0 - это значит «столько, сколько кодирует область»."};
constexpr Texts kChannelMap{
    "In {area} the channel map is {got}, but this layout has the positions {expected}, each once. The exception: if the "
    "file has no front left or front right, or only one surround, the program writes silence into the missing front "
    "or the second surround itself.",
    "В {area} карта каналов {got}, а в этой раскладке позиции {expected}, каждая по одному разу. Исключение: если в "
    "файле нет левого или правого переднего канала или есть только один тыловой, программа сама запишет тишину в "
    "недостающий передний или во второй тыловой."};
constexpr Texts kStereoChannelsOutside{
    "Track {track} in {area}: the left/right channel choice is set, but it exists only for the stereo area - the "
    "multichannel area places its channels by the channel map. Remove the choice.",
    "Трек {track} в {area}: задан выбор левого и правого канала, а он бывает только в стереообласти - мультиканальная "
    "область раскладывает каналы по карте каналов. Уберите этот выбор."};
constexpr Texts kMustBeDst{
    "The multichannel area uses plain DSD, but the specification requires DST there. The program normally compresses a "
    "multichannel area itself - the project looks edited by hand. Turn DST compression back on for this area.",
    "В мультиканальной области стоит несжатый DSD, а стандарт требует там DST. Обычно программа сама сжимает "
    "мультиканальную область - похоже, проект правили вручную. Снова включите для этой области сжатие DST."};
constexpr Texts kNoTracks{"There are no tracks in {area} - add at least one track.",
                          "В {area} нет треков - добавьте хотя бы один трек."};
// The Russian text puts its numbers after a colon and after "дано", where no noun has to agree
// with them, so it needs no plural forms although the English one does. The two languages need not
// use the same placeholders in the same way.
constexpr Texts kAudioTrackCount{
    "{Area} declares {tracks} {tracks:track|tracks} but supplies {audio} audio {audio:file|files} - they must match.",
    "В {area} заявлено треков: {tracks}, а звуковых файлов дано {audio} - их число должно совпадать."};
constexpr Texts kAudioSourceIsBoth{
    "{Area} has both an Edited Master and {tracks} per-track audio {tracks:file|files} - only one audio source per "
    "area is allowed. Remove one of the two.",
    "В {area} заданы и сведённый мастер, и {tracks} {tracks:звуковой файл|звуковых файла|звуковых файлов} по трекам - "
    "у области может быть только один источник звука. Уберите один из двух."};
constexpr Texts kTrackPathNul{
    "The audio file path of track {track} in {area} holds a NUL character, which no file name can hold - correct the "
    "path in the project file.",
    "Путь к звуковому файлу трека {track} в {area} содержит символ NUL, какого в имени файла быть не может, - "
    "исправьте путь в файле проекта."};
// The counterpart of kTrackPathNul for a path that belongs to the whole area. It must not mention
// "{track}", because the overload returns this template before any track value has been added.
constexpr Texts kMasterPathNul{
    "The Edited Master path of {area} holds a NUL character, which no file name can hold - correct the path in the "
    "project file.",
    "Путь к сведённому мастеру в {area} содержит символ NUL, какого в имени файла быть не может, - исправьте путь в "
    "файле проекта."};
constexpr Texts kProtected{
    "Protected (pressed-disc) copy management is not supported yet - choose SACD-R.",
    "Защита от копирования для заводского тиража пока не поддерживается - выберите SACD-R."};
constexpr Texts kSetSizeZero{
    "Album set size is zero - it must be at least 1 (the number of discs in the set).",
    "Размер комплекта альбома равен нулю - он должен быть не меньше 1 (это число дисков в комплекте)."};
constexpr Texts kSetSequence{
    "Disc sequence number {sequence} is out of range - it must be between 1 and the set size ({size}).",
    "Номер диска в комплекте {sequence} вне допустимых пределов - он должен быть от 1 до размера комплекта ({size})."};
// issue_text_en holds its own English wording of this message and of the next two, with the area
// given as a number. A change to the English text here does not reach it, so the two have to be
// edited together.
constexpr Texts kOffsetOnFirstDisc{
    "This is the first disc of a set, so its track numbers start at 1. In {area} they are set to start at {first}.",
    "Это первый диск комплекта, поэтому номера его треков начинаются с 1. А в {area} они начинаются с {first}."};
constexpr Texts kOffsetTooLarge{
    "Track numbers in {area} cannot start at {first} - the disc field holds no more than 256.",
    "Номера треков в {area} не могут начинаться с {first} - поле диска вмещает не больше 256."};
constexpr Texts kDisplayNumberTooLarge{
    "If track numbers in {area} start at {first}, the last of {tracks} {tracks:track|tracks} would be numbered {last}, "
    "and a player cannot show a number above 510.",
    "Если номера дорожек в {area} начинаются с {first}, последняя из {tracks} {tracks:дорожки|дорожек|дорожек} получит "
    "номер {last}, а больше 510 плеер не покажет."};
constexpr Texts kInvalidDate{
    "The date {year}-{month}-{day} is not a valid calendar date - fix it or leave the date empty.",
    "Даты {year}-{month}-{day} в календаре нет - исправьте её или оставьте дату пустой."};
constexpr Texts kWebLinkTooLong{
    "The disc web link is {bytes} {bytes:byte|bytes} long - the maximum is 128 bytes.",
    "Ссылка диска занимает {bytes} {bytes:байт|байта|байт} - больше 128 байт нельзя."};
constexpr Texts kWebLinkNotAUrl{
    "The disc web link is not a full URL - it must include a scheme, e.g. https://example.com.",
    "Ссылка диска - не полный адрес: в ней должна быть схема, например https://example.com."};
constexpr Texts kWebLinkNotEncodable{
    "The disc web link contains the character '{ch}', which is not allowed - a web link must be encoded in ISO 646, "
    "with no control characters.",
    "В ссылке диска есть знак «{ch}», а он недопустим - ссылка пишется в ISO 646, без управляющих символов."};
constexpr Texts kTrackWebLinkNotEncodable{
    "The web link for track {track} in {area} contains the character '{ch}', which is not allowed - a track web link "
    "must be encoded in ISO 646, with no control characters.",
    "В ссылке трека {track} в {area} есть знак «{ch}», а он недопустим - ссылка трека пишется в ISO 646, без "
    "управляющих символов."};
// The limit counts the terminator, so 128 bytes leave room for 127 bytes of link text. The
// template for the disc link names the same 128 but says nothing of a terminator.
constexpr Texts kTrackWebLinkTooLong{
    "The web link for track {track} in {area} is {bytes} {bytes:byte|bytes} long - the maximum is 128 bytes "
    "(including the terminator).",
    "Ссылка трека {track} в {area} занимает {bytes} {bytes:байт|байта|байт} - больше 128 байт нельзя (вместе с "
    "завершающим нулём)."};
constexpr Texts kTrackWebLinkNotAUrl{
    "The web link for track {track} in {area} is not a full URL - it must include a scheme, e.g. https://example.com.",
    "Ссылка трека {track} в {area} - не полный адрес: в ней должна быть схема, например https://example.com."};
constexpr Texts kTooManyTextChannels{
    "There {count:is|are} {count} text {count:channel|channels} in {toc} - the maximum is 8.",
    "У {toc} {count} {count:языковой канал|языковых канала|языковых каналов} текста - больше 8 нельзя."};
constexpr Texts kListUnknown{
    "The list of text channels of {toc} names a channel the project does not have. Remove it from the list.",
    "В списке языковых каналов {toc} назван канал, которого в проекте нет. Уберите его из списка."};
constexpr Texts kListRepeated{
    "The list of text channels of {toc} names the channel \"{channel}\" twice. Remove the repeat.",
    "В списке языковых каналов {toc} канал «{channel}» назван дважды. Уберите повтор."};
constexpr Texts kListOmits{
    "There is text in the channel \"{channel}\" of {toc}, and the list of text channels leaves that channel out. Such "
    "text would not reach the disc. Add the channel to the list, or remove the text.",
    "В канале «{channel}» у {toc} есть текст, а список языковых каналов этот канал пропускает. Такой текст не попадёт "
    "на диск. Добавьте канал в список или уберите текст."};
constexpr Texts kListEmpty{
    "The list of text channels of {toc} names the channel \"{channel}\", which carries no text here. The standard does "
    "not allow an empty text channel. Remove the channel from the list, or write some text.",
    "В списке языковых каналов {toc} назван канал «{channel}», а текста в нём здесь нет. Стандарт не допускает пустого "
    "языкового канала. Уберите канал из списка или напишите текст."};
constexpr Texts kInvalidCharset{
    "Text channel \"{language}\" uses character-set code {code}, which is not usable - choose a code from 1 to 7.",
    "Языковой канал «{language}» указывает код набора символов {code}, а такой код непригоден - выберите код от 1 до "
    "7."};
// The Russian sentence begins with "{ordinal}" and has no preposition of its own before "языковом
// канале", so the value has to bring the whole opening of the sentence, not just a number. That is
// why this value is made per language.
constexpr Texts kInvalidLanguage{
    "The {ordinal} text channel has language code \"{code}\", which is not a known ISO 639-1 code (e.g. en, de, ja).",
    "{ordinal} языковом канале код языка \"{code}\", а такого кода в ISO 639-1 нет (правильные: en, de, ja)."};
constexpr Texts kLanguageNotWritten{
    "The {ordinal} text channel has language code \"{code}\" - the program does not write this language. Choose "
    "another language for the channel.",
    "{ordinal} языковом канале код языка \"{code}\" - этот язык программа не записывает. Выберите для канала другой "
    "язык."};
constexpr Texts kChannelCountMismatch{
    "There {channels:is|are} {channels} text {channels:channel|channels} but {master_text} album/disc text "
    "{master_text:block|blocks} - there must be exactly one per channel.",
    "Языковых каналов текста {channels}, а блоков текста альбома и диска {master_text} - на каждый канал должен быть "
    "ровно один блок."};
// The Russian noun here follows "для" and stands in the genitive, so the forms are "канала" for
// one and "каналов" for both few and many. The second and third forms are equal on purpose: three
// slots are still needed to match the three plural classes.
constexpr Texts kTrackTextChannels{
    "{Area} has per-track text for {got} {got:channel|channels} but there {expected:is|are} {expected} text "
    "{expected:channel|channels} - they must match.",
    "В {area} текст треков дан для {got} {got:языкового канала|языковых каналов|языковых каналов}, а языковых каналов "
    "{expected} - их число должно совпадать."};
constexpr Texts kTrackTextTracks{
    "In {area}, text channel \"{channel}\" has per-track text for {got} {got:track|tracks} but the area has {expected} "
    "{expected:track|tracks} - they must match.",
    "В {area} у языкового канала «{channel}» текст дан для {got} {got:трека|треков|треков}, а треков в области "
    "{expected} - их число должно совпадать."};
// The wording tells the user to remove entries, so it suits only an area with more Area_Text
// entries than declared channels. A check that also raised this kind for too few entries would
// give advice that does not help.
constexpr Texts kAreaTextLength{
    "{Area} has Area_Text for {got} {got:channel|channels} but only {expected} text {expected:channel|channels} "
    "{expected:is|are} declared - remove the extra Area_Text.",
    "В {area} Area_Text задан для {got} {got:канала|каналов|каналов}, а языковых каналов заявлено только {expected} - "
    "уберите лишний Area_Text."};
constexpr Texts kTrackCount{"{Area} has {count} {count:track|tracks} - the maximum is 255.",
                            "В {area} {count} {count:трек|трека|треков} - больше 255 нельзя."};
// As with Area_Text, the message speaks only of a list that is too long: "at most one ISRC entry
// per track" means that a list shorter than the track count is no error by this text.
constexpr Texts kIsrcGenreLength{
    "{Area} has {got} ISRC/genre {got:entry|entries} but only {tracks} {tracks:track|tracks} - remove the extra "
    "entries so there is at most one ISRC entry per track.",
    "В {area} {got} {got:запись|записи|записей} ISRC и жанра, а треков только {tracks} - уберите лишние записи, чтобы "
    "на трек приходилось не больше одной."};
constexpr Texts kEmptyTextChannel{
    "Text channel \"{channel}\" has no text at all - a declared text channel must carry at least one non-empty title "
    "or field. Add text or remove the channel.",
    "В языковом канале «{channel}» нет никакого текста - у заявленного языкового канала должно быть хотя бы одно "
    "непустое название или поле. Добавьте текст или уберите канал."};
constexpr Texts kAlbumTitleMissing{"The disc has no album title - fill it in on the Metadata tab.",
                                   "У диска нет названия альбома - заполните его на вкладке «Метаданные»."};
constexpr Texts kMasterTextTooLarge{
    "The album and disc text in text channel \"{channel}\" needs {bytes} {bytes:byte|bytes} - the limit is 2048 bytes "
    "(one sector). Shorten the album and disc fields.",
    "Тексту альбома и диска в языковом канале «{channel}» нужно {bytes} {bytes:байт|байта|байт} - предел 2048 байт "
    "(один сектор). Сократите поля альбома и диска."};
constexpr Texts kTooManyTrackTextItems{
    "In text channel \"{channel}\", track {track} in {area} has {count} text {count:field|fields} - the maximum is 10 "
    "per track. Leave some fields empty.",
    "В языковом канале «{channel}» у трека {track} в {area} {count} {count:текстовое поле|текстовых поля|текстовых "
    "полей} - больше 10 на трек нельзя. Оставьте часть полей пустыми."};
// The two limits in the text are the same amount: 32 sectors of 2048 bytes make 65536 bytes. If
// one is changed, the other has to follow, in both languages.
constexpr Texts kTrackTextAreaTooLarge{
    "The track text of {area} needs {bytes} {bytes:byte|bytes} - the format's limit is 65536 bytes (32 sectors). "
    "Shorten the track text.",
    "Тексту треков в {area} нужно {bytes} {bytes:байт|байта|байт} - формат позволяет не больше 65536 байт (32 "
    "сектора). Сократите текст треков."};
constexpr Texts kAreaTextAreaTooLarge{
    "The area text of {area} needs {bytes} {bytes:byte|bytes} - the limit is 1840 bytes. Shorten the area description "
    "or copyright.",
    "Тексту области в {area} нужно {bytes} {bytes:байт|байта|байт} - предел 1840 байт. Сократите описание области или "
    "авторские права."};
// Valid seconds run from 0 to 59 and valid frames from 0 to 74, since frame 75 would already be
// the next second. Minutes are shown to complete the reading, but the text sets no bound for them.
constexpr Texts kIndexOutOfRange{
    "Track {track} in {area}: index {mark} reads {minutes}:{seconds}:{frames} - seconds only go up to 59, and frames "
    "up to 74 (a second holds 75 frames).",
    "Трек {track} в {area}: индекс {mark} записан как {minutes}:{seconds}:{frames} - секунд бывает не больше 59, а "
    "кадров не больше 74 (в секунде 75 кадров)."};
constexpr Texts kIndexAtStart{
    "Track {track} in {area}: index {mark} stands at the very beginning of the track. The beginning is Index 1 already "
    "and is never written to the disc - move this one at least a frame later (1/75 of a second).",
    "Трек {track} в {area}: индекс {mark} стоит в самом начале трека. Начало трека - это уже индекс 1, и на диск он не "
    "пишется - сдвиньте этот индекс хотя бы на кадр позже (1/75 секунды)."};
// Equal positions count as an error too: 300 frames against 300 is not "at least a frame later".
// The smallest step that satisfies the rule is one frame, so 301 after 300 is fine.
constexpr Texts kIndexNotIncreasing{
    "Track {track} in {area}: index {mark} does not come after the one before it ({this} {this:frame|frames} against "
    "{previous}). Indexes go in order, each at least a frame later than the last.",
    "Трек {track} в {area}: индекс {mark} стоит не позже предыдущего ({this} {this:кадр|кадра|кадров} против "
    "{previous}). Индексы идут по порядку, каждый хотя бы на кадр позже прошлого."};
constexpr Texts kTooManyIndexMarks{
    "Track {track} in {area} has {count} {count:index|indexes} - one track holds at most 254 of them.",
    "В треке {track} в {area} {count} {count:индекс|индекса|индексов} - в одном треке их может быть не больше 254."};
// Here "{marks}" is the number of indexes, while in the two table-of-contents templates the same
// name stands for sectors. A sentence cannot be moved from one of these templates to another
// without checking what its overload puts under the name.
constexpr Texts kIndexListMeasured{
    "{Area} has too many indexes in all ({marks}): they would need {sectors} {sectors:sector|sectors} of the disc, and "
    "the format allows 10. Remove some.",
    "В {area} индексов слишком много ({marks}): под них нужно {sectors} {sectors:сектор|сектора|секторов} диска, а "
    "формат даёт 10. Уберите часть."};
// Used when the size of the list has no value. It must not mention "{sectors}", since the overload
// returns before adding it.
constexpr Texts kIndexListUnmeasured{
    "{Area} has {marks} {marks:index|indexes} - more than can be measured into a block at all. Remove some.",
    "В {area} {marks} {marks:индекс|индекса|индексов} - столько, что размер их блока даже не измерить. Уберите часть."};
constexpr Texts kWebLinkListMeasured{
    "The track web links of {area} do not fit: there {links:is|are} {links} of them, needing {sectors} "
    "{sectors:sector|sectors} of the disc, and the format allows 4. Remove some of them or make them shorter.",
    "Ссылки треков в {area} не помещаются: их {links}, под них нужно {sectors} {sectors:сектор|сектора|секторов} "
    "диска, а формат даёт 4. Уберите часть ссылок или сократите их."};
constexpr Texts kWebLinkListUnmeasured{
    "The track web links of {area} do not fit: there {links:is|are} {links} of them, more than can be measured into a "
    "block at all. Remove some.",
    "Ссылки треков в {area} не помещаются: их {links} - столько, что размер их блока даже не измерить. Уберите часть."};
// "{text}", "{marks}" and "{links}" are all sector counts here, parts of the total in "{sectors}".
// They show the user which of the three lists takes the most room and is worth cutting first.
constexpr Texts kAreaTocMeasured{
    "The table of contents of {area} does not fit: it needs {sectors} {sectors:sector|sectors}, and the format allows "
    "79. Track texts take {text} of them, indexes {marks}, web links {links}. Make the track texts shorter, or remove "
    "some indexes or web links.",
    "Оглавление {area} не помещается: ему нужно {sectors} {sectors:сектор|сектора|секторов}, а формат даёт 79. Из них "
    "текст треков занимает {text}, индексы {marks}, ссылки {links}. Сократите текст треков или уберите часть индексов "
    "или ссылок."};
// With no total to print, the word "sectors" agrees with "{text}" instead, the first number left
// in the sentence. The sizes of the parts are still shown, because they are known even when the
// total is not.
constexpr Texts kAreaTocUnmeasured{
    "The table of contents of {area} does not fit: it is too large even to measure. Track texts take {text} "
    "{text:sector|sectors}, indexes {marks}, web links {links}. Make the track texts shorter, or remove some indexes "
    "or web links.",
    "Оглавление {area} не помещается: оно так велико, что его даже не измерить. Текст треков занимает {text} "
    "{text:сектор|сектора|секторов}, индексы {marks}, ссылки {links}. Сократите текст треков или уберите часть "
    "индексов или ссылок."};

// ---- Values -------------------------------------------------------------------------

// A character taken from a text, escaped as a name is (a control character or
// a bidirectional one would act on the line rather than be seen).
std::string char_text(char32_t c) { return sacd::escape_name_for_terminal(sacd::to_utf8(c)); }
// Two digits with a leading zero and no "0x": byte 10 becomes "0A" and byte 1 becomes "01". A text
// that wants a prefix has to write it itself.
std::string hex_byte(std::uint8_t b) { return fmt::format("{:02X}", b); }
// The template of one issue and the values that fill it.
class Composer : public detail::IssueArgs {
 public:
  // The base class keeps area_kinds as a span and this class keeps the context by reference, so
  // neither copies anything. The context must outlive the Composer. Both callers hold the Composer
  // as a local variable, so it ends before the context they were given.
  Composer(Lang lang, const MessageContext& context)
      : IssueArgs(lang, context.area_kinds), lang_(lang), context_(context) {}

  // The call operators below are picked by std::visit, one for each kind of payload. All have to
  // return the same type, and a payload kind that no overload accepts stops the build. This one
  // serves a payload that holds nothing: it adds no values and gives the general unknown text.
  std::string_view operator()(const std::monostate&) { return messages::kUnknownMessageText; }

  // The minor number is padded to two digits so that it reads like the "1.20" in the template:
  // major 1 and minor 5 give "1.05", not "1.5", which a reader could take for 1.50.
  std::string_view operator()(const issue::UnsupportedSpecVersion& p) {
    add("major", number(p.major));
    add("minor", fmt::format("{:02}", p.minor));
    return pick(kSpecVersion);
  }
  // The field number is turned straight into a label number: 0, 1 and 2 give labels 44, 45 and 46.
  // This holds only while those three labels stand together in FieldLabel in the same order as the
  // fields. A value of 3 or more gets the unknown text rather than a label of some unrelated
  // field.
  std::string_view operator()(const issue::FieldRequiresV13& p) {
    const auto f = static_cast<std::uint64_t>(p.field);
    add("field", std::string(f < 3 ? messages::field_label(lang_, FieldLabel(44 + f)) : messages::kUnknownMessageText));
    return catalogue(IssueText::RequiresV13);
  }
  std::string_view operator()(const issue::NoAreas&) { return pick(kNoAreas); }
  std::string_view operator()(const issue::StereoChannelCount& p) {
    add("got", number(p.count));
    return pick(kStereoChannelCount);
  }
  std::string_view operator()(const issue::MultichannelChannelCount& p) {
    add("got", number(p.count));
    return pick(kMultichannelChannelCount);
  }
  // The flags are written as upper-case hex digits without padding, so 10 gives "A" and the
  // message shows "0xA".
  std::string_view operator()(const issue::IllegalChannelConfig& p) {
    add_area(p.area);
    add("count", number(p.count));
    add("flags", fmt::format("{:X}", p.track_mute_flags));
    return pick(kIllegalChannelConfig);
  }
  std::string_view operator()(const issue::MaxAvailableChannelsOutOfRange& p) {
    add_area(p.area);
    add("value", number(p.value));
    add("count", number(p.count));
    return pick(kMaxAvailable);
  }
  // Both lists go through the same formatter, so the user can compare the map that was given with
  // the expected one position by position.
  std::string_view operator()(const issue::ChannelMapMismatch& p) {
    add_area(p.area);
    add("got", channel_numbers_text(p.channel_map));
    add("expected", channel_numbers_text(p.expected));
    return pick(kChannelMap);
  }
  std::string_view operator()(const issue::StereoChannelsOutsideStereoArea& p) {
    add_track(p.track);
    add_area(p.area);
    return pick(kStereoChannelsOutside);
  }
  std::string_view operator()(const issue::MultichannelMustBeDst&) { return pick(kMustBeDst); }
  std::string_view operator()(const issue::AreaHasNoTracks& p) {
    add_area(p.area);
    return pick(kNoTracks);
  }
  std::string_view operator()(const issue::AudioTrackCountMismatch& p) {
    add_area(p.area);
    add("tracks", number(p.track_count));
    add("audio", number(p.audio_count));
    return pick(kAudioTrackCount);
  }
  std::string_view operator()(const issue::AudioSourceIsBoth& p) {
    add_area(p.area);
    add("tracks", number(p.file_count));
    return pick(kAudioSourceIsBoth);
  }
  // An empty track means the path is that of the Edited Master. The test has to come before
  // add_track, because reading an empty optional is undefined behaviour. The area is added first
  // since both templates name it.
  std::string_view operator()(const issue::PathHoldsNul& p) {
    add_area(p.area);
    if (!p.track) return pick(kMasterPathNul);
    add_track(*p.track);
    return pick(kTrackPathNul);
  }
  std::string_view operator()(const issue::ProtectedNotSupportedYet&) { return pick(kProtected); }
  std::string_view operator()(const issue::AreaSetUnsupported&) { return catalogue(IssueText::AreaSet); }
  std::string_view operator()(const issue::SetSizeZero&) { return pick(kSetSizeZero); }
  std::string_view operator()(const issue::SetSequenceOutOfRange& p) {
    add("sequence", number(p.sequence));
    add("size", number(p.size));
    return pick(kSetSequence);
  }
  // The issue stores an offset, while the user sees a first number, which is one higher: offset 12
  // reads "start at 13". The offset is widened to 64 bits before 1 is added, so that a 32-bit
  // offset at its maximum would not wrap to 0. The braces also make a signed offset fail to
  // compile.
  std::string_view operator()(const issue::TrackOffsetOnFirstDisc& p) {
    add_area(p.area);
    add("first", number(std::uint64_t{p.offset} + 1));
    return pick(kOffsetOnFirstDisc);
  }
  std::string_view operator()(const issue::TrackOffsetTooLarge& p) {
    add_area(p.area);
    add("first", number(std::uint64_t{p.offset} + 1));
    return pick(kOffsetTooLarge);
  }
  // The last number is taken from the issue as it stands and is not worked out again here, so the
  // text shows the very number the issue was raised with. With offset 300 and last number 511 the
  // user reads "start at 301" and "numbered 511", one past the limit of 510.
  std::string_view operator()(const issue::DisplayTrackNumberTooLarge& p) {
    add_area(p.area);
    add("first", number(std::uint64_t{p.offset} + 1));
    add("tracks", number(p.track_count));
    add("last", number(p.last_number));
    return pick(kDisplayNumberTooLarge);
  }
  // The catalogue holds this template, so its placeholders are not to be seen beside the literals
  // above. The names added here, "field" and "ch", are a contract with that text just as they are
  // for a literal.
  std::string_view operator()(const issue::CatalogNotEncodable& p) {
    add_catalog_field(p.which);
    add("ch", char_text(p.character));
    return catalogue(IssueText::CatalogNotEncodable);
  }
  std::string_view operator()(const issue::CatalogTooLong& p) {
    add_catalog_field(p.which);
    add("bytes", number(p.byte_length));
    return catalogue(IssueText::CatalogTooLong);
  }
  // Fixed widths keep the wrong date in its usual shape: year 2023, month 2, day 30 come out as
  // "2023-02-30". The numbers are printed as they are, so an impossible day or month reaches the
  // user unchanged.
  std::string_view operator()(const issue::InvalidDate& p) {
    add("year", fmt::format("{:04}", p.year));
    add("month", fmt::format("{:02}", p.month));
    add("day", fmt::format("{:02}", p.day));
    return pick(kInvalidDate);
  }
  std::string_view operator()(const issue::GenreCountExceedsFour& p) {
    add_genre_field(p.location);
    add("count", number(p.count));
    return catalogue(IssueText::GenreCount);
  }
  std::string_view operator()(const issue::GenreTableInvalid& p) {
    add_genre_field(p.location);
    add("table", number(p.table));
    return catalogue(IssueText::GenreTable);
  }
  std::string_view operator()(const issue::GenreIndexInvalid& p) {
    add_genre_field(p.location);
    add("index", number(p.index));
    add("table", number(p.table));
    return catalogue(IssueText::GenreIndex);
  }
  // The position is stored from zero and shown from one, so a hole at position 0 is reported as
  // the first entry. Table and index numbers in the neighbouring overloads are codes rather than
  // positions and are printed unshifted.
  std::string_view operator()(const issue::GenreListHasHole& p) {
    add_genre_field(p.location);
    add("position", messages::one_based_text(p.position));
    return catalogue(IssueText::GenreHole);
  }
  std::string_view operator()(const issue::WebLinkTooLong& p) {
    add("bytes", number(p.size));
    return pick(kWebLinkTooLong);
  }
  std::string_view operator()(const issue::WebLinkNotAUrl&) { return pick(kWebLinkNotAUrl); }
  std::string_view operator()(const issue::WebLinkNotEncodable& p) {
    add("ch", char_text(p.character));
    return pick(kWebLinkNotEncodable);
  }
  std::string_view operator()(const issue::TrackWebLinkNotEncodable& p) {
    add_track(p.track);
    add_area(p.area);
    add("ch", char_text(p.character));
    return pick(kTrackWebLinkNotEncodable);
  }
  std::string_view operator()(const issue::TrackWebLinkTooLong& p) {
    add_track(p.track);
    add_area(p.area);
    add("bytes", number(p.size));
    return pick(kTrackWebLinkTooLong);
  }
  std::string_view operator()(const issue::TrackWebLinkNotAUrl& p) {
    add_track(p.track);
    add_area(p.area);
    return pick(kTrackWebLinkNotAUrl);
  }
  std::string_view operator()(const issue::TooManyTextChannels& p) {
    add("count", number(p.count));
    add_owner(p.owner);
    return pick(kTooManyTextChannels);
  }
  std::string_view operator()(const issue::ChannelListUnknownLanguage& p) {
    add_owner(p.owner);
    return pick(kListUnknown);
  }
  std::string_view operator()(const issue::ChannelListRepeatedLanguage& p) {
    add_owner(p.owner);
    add_channel(p.channel);
    return pick(kListRepeated);
  }
  std::string_view operator()(const issue::ChannelListOmitsTextLanguage& p) {
    add_owner(p.owner);
    add_channel(p.channel);
    return pick(kListOmits);
  }
  std::string_view operator()(const issue::ChannelListEmptyChannel& p) {
    add_owner(p.owner);
    add_channel(p.channel);
    return pick(kListEmpty);
  }
  // The template calls this value "language", and it comes from language_of rather than from
  // add_channel. The code is printed as the raw number from the project, since it may be one that
  // has no character set to name.
  std::string_view operator()(const issue::InvalidCharacterSet& p) {
    add("language", language_of(p.channel));
    add("code", number(p.raw_code));
    return pick(kInvalidCharset);
  }
  // The code failed the check for a known language, so it may hold anything that was in the
  // project. It is escaped before it enters the message, for the reason given at char_text.
  std::string_view operator()(const issue::InvalidLanguageCode& p) {
    add("ordinal", channel_ordinal_text(lang_, p.channel));
    add("code", sacd::escape_name_for_terminal(p.code));
    return pick(kInvalidLanguage);
  }
  std::string_view operator()(const issue::LanguageNotWritten& p) {
    add("ordinal", channel_ordinal_text(lang_, p.channel));
    add("code", sacd::escape_name_for_terminal(p.code));
    return pick(kLanguageNotWritten);
  }
  std::string_view operator()(const issue::TextChannelCountMismatch& p) {
    add("channels", number(p.channel_count));
    add("master_text", number(p.master_text_entries));
    return pick(kChannelCountMismatch);
  }
  // One kind of issue covers two mismatches, and the form decides which counts fill "got" and
  // "expected": text entries against channels, or one channel's entries against tracks. The same
  // two names are used in both branches, so each branch must add its own pair and return its own
  // template.
  std::string_view operator()(const issue::TrackTextLengthMismatch& p) {
    add_area(p.area);
    switch (p.form) {
      case TrackTextMismatchForm::ChannelCount:
        add("got", number(p.track_text_entries));
        add("expected", number(p.channel_count));
        return pick(kTrackTextChannels);
      case TrackTextMismatchForm::TrackCount:
        if (p.channel) add_channel(*p.channel);
        // The number of entries is optional. When it is absent a question mark stands in its
        // place, so the sentence still reads and no made-up number is shown.
        add("got", p.channel_entries ? number(*p.channel_entries) : "?");
        add("expected", number(p.track_count));
        return pick(kTrackTextTracks);
    }
    // Reached only when form holds a value outside the two named cases. The switch has no default,
    // which lets a compiler warn here when a new form is added and not handled.
    return messages::kUnknownMessageText;
  }
  std::string_view operator()(const issue::AreaTextLengthMismatch& p) {
    add_area(p.area);
    add("got", number(p.area_text_entries));
    add("expected", number(p.channel_count));
    return pick(kAreaTextLength);
  }
  std::string_view operator()(const issue::TrackCountOutOfRange& p) {
    add_area(p.area);
    add("count", number(p.track_count));
    return pick(kTrackCount);
  }
  // The templates for the different problems share one set of values. Length and character are
  // optional and are added only when the issue carries them, so a template may use "{len}" or
  // "{ch}" only for a problem that supplies it.
  std::string_view operator()(const issue::InvalidIsrc& p) {
    add_track(p.track);
    add_area(p.area);
    if (p.length) add("len", number(*p.length));
    if (p.character) add("ch", char_text(*p.character));
    const auto problem = static_cast<std::uint64_t>(p.problem);
    // The problem number is used as a distance from IsrcLength: 0 gives that code itself and 4 the
    // fourth code after it. The five catalogue codes must therefore stay together and in the order
    // of the problems. Anything from 5 up would land on a text about something else, so it gets
    // the unknown text.
    if (problem >= 5) return messages::kUnknownMessageText;
    return catalogue(static_cast<std::uint64_t>(IssueText::IsrcLength) + problem);
  }
  std::string_view operator()(const issue::IsrcGenreLengthMismatch& p) {
    add_area(p.area);
    add("got", number(p.entries));
    add("tracks", number(p.track_count));
    return pick(kIsrcGenreLength);
  }
  // The values every advice needs are added first: channel, field, character and the current
  // character set. The kind of advice then chooses the template and adds what only that template
  // uses, such as "other" for a set that would fit.
  std::string_view operator()(const issue::TextNotEncodable& p) {
    add_channel(p.channel);
    add("field", text_field_location_text(lang_, p.location));
    add("ch", char_text(p.character));
    add("cs", messages::charset_display_name(lang_, p.charset));
    // Each lambda handles one kind of advice and must return the same type as the others. A new
    // kind of advice without a lambda here fails to compile, so it cannot slip through without a
    // text.
    return std::visit(
        common::overloaded{
            [&](const charset_advice::FitsSet& a) {
              add("other", messages::charset_display_name(lang_, a.charset));
              return catalogue(IssueText::AdviceFitsSet);
            },
            [&](const charset_advice::NoSingleSet&) { return catalogue(IssueText::AdviceNoSingleSet); },
            [&](const charset_advice::InNoSet&) { return catalogue(IssueText::AdviceInNoSet); },
            [&](const charset_advice::Cyrillic&) { return catalogue(IssueText::AdviceCyrillic); },
            [&](const charset_advice::ScriptTable& a) {
              add("table", messages::charset_display_name(lang_, a.charset));
              std::string chars;
              // The missing characters are joined with single spaces and none at the ends: the
              // separator goes in only when something is already in the string. Three characters
              // give "一 二 三".
              for (const char32_t c : a.missing) {
                if (!chars.empty()) chars += ' ';
                sacd::append_utf8(chars, c);
              }
              // Escaping is done once on the joined list, after every character has been appended,
              // so nothing from the text enters the message raw.
              add("chars", sacd::escape_name_for_terminal(chars));
              // The Japanese and Korean sets have advice of their own. Every other set with a
              // script table falls through to the general script text, so a newly added set gets
              // that one unless a test is added here.
              if (a.charset.kind == CharsetKind::RisShiftJis) return catalogue(IssueText::AdviceKana);
              if (a.charset.kind == CharsetKind::KscKorean) return catalogue(IssueText::AdviceHangul);
              return catalogue(IssueText::AdviceScript);
            },
        },
        p.advice.get());
  }
  // The character is shown as its byte value in hex, not through char_text, because a control
  // character has no visible shape. Byte 10 appears as "0A".
  std::string_view operator()(const issue::TextHasControlChar& p) {
    add_channel(p.channel);
    add("field", text_field_location_text(lang_, p.location));
    add("byte", hex_byte(p.byte));
    return catalogue(IssueText::ControlCharacter);
  }
  std::string_view operator()(const issue::TextHasEscapeSwitch& p) {
    add_channel(p.channel);
    add("field", text_field_location_text(lang_, p.location));
    return catalogue(IssueText::EscapeSwitch);
  }
  std::string_view operator()(const issue::EmptyTextChannel& p) {
    add_channel(p.channel);
    return pick(kEmptyTextChannel);
  }
  std::string_view operator()(const issue::AlbumTitleMissing&) { return pick(kAlbumTitleMissing); }
  std::string_view operator()(const issue::MasterTextTooLarge& p) {
    add_channel(p.channel);
    add("bytes", number(p.bytes));
    return pick(kMasterTextTooLarge);
  }
  std::string_view operator()(const issue::TooManyTrackTextItems& p) {
    add_channel(p.channel);
    add_track(p.track);
    add_area(p.area);
    add("count", number(p.count));
    return pick(kTooManyTrackTextItems);
  }
  std::string_view operator()(const issue::TrackTextAreaTooLarge& p) {
    add_area(p.area);
    add("bytes", number(p.bytes));
    return pick(kTrackTextAreaTooLarge);
  }
  std::string_view operator()(const issue::AreaTextAreaTooLarge& p) {
    add_area(p.area);
    add("bytes", number(p.bytes));
    return pick(kAreaTextAreaTooLarge);
  }
  // The reading is shown just as it was stored, without padding or carrying over: 1 minute, 5
  // seconds and 80 frames appear as "1:5:80", so the user can see which part is out of range.
  std::string_view operator()(const issue::IndexMarkOutOfRange& p) {
    add_track(p.track);
    add_area(p.area);
    add("mark", messages::one_based_text(p.mark));
    add("minutes", number(p.minutes));
    add("seconds", number(p.seconds));
    add("frames", number(p.frames));
    return pick(kIndexOutOfRange);
  }
  std::string_view operator()(const issue::IndexMarkAtTrackStart& p) {
    add_track(p.track);
    add_area(p.area);
    add("mark", messages::one_based_text(p.mark));
    return pick(kIndexAtStart);
  }
  std::string_view operator()(const issue::IndexMarksNotIncreasing& p) {
    add_track(p.track);
    add_area(p.area);
    add("mark", messages::one_based_text(p.mark));
    add("this", number(p.frames));
    add("previous", number(p.previous_frames));
    return pick(kIndexNotIncreasing);
  }
  std::string_view operator()(const issue::TooManyIndexMarks& p) {
    add_track(p.track);
    add_area(p.area);
    add("count", number(p.count));
    return pick(kTooManyIndexMarks);
  }
  // The size must be tested with measured() before its value is read, as no sector count may be
  // there. The number of indexes is known either way and is added first, for both templates.
  std::string_view operator()(const issue::IndexListTooLarge& p) {
    add_area(p.area);
    add("marks", number(p.total_marks));
    if (!p.sectors.measured()) return pick(kIndexListUnmeasured);
    add("sectors", number(*p.sectors.sectors));
    return pick(kIndexListMeasured);
  }
  std::string_view operator()(const issue::TrackWebLinkListTooLarge& p) {
    add_area(p.area);
    add("links", number(p.link_count));
    if (!p.sectors.measured()) return pick(kWebLinkListUnmeasured);
    add("sectors", number(*p.sectors.sectors));
    return pick(kWebLinkListMeasured);
  }
  // The three parts are plain numbers, while the total may be unmeasured, so only the total is
  // tested. The parts are added before the test because both templates list them.
  std::string_view operator()(const issue::AreaTocTooLarge& p) {
    add_area(p.area);
    add("text", number(p.track_text_sectors));
    add("marks", number(p.index_list_sectors));
    add("links", number(p.weblink_list_sectors));
    if (!p.total_sectors.measured()) return pick(kAreaTocUnmeasured);
    add("sectors", number(*p.total_sectors.sectors));
    return pick(kAreaTocMeasured);
  }

 private:
  // Any language other than Russian gives the English text, as Texts::in tests only for Russian.
  // The returned view points into a string literal, so it stays valid after the Composer is gone.
  std::string_view pick(const Texts& t) const { return t.in(lang_); }
  std::string_view catalogue(IssueText code) const { return messages::issue_catalog_text(lang_, code); }
  // Takes a plain number for the ISRC problems, whose code is worked out by adding to a base code.
  // The other overloads name their code and use the version above. The caller has to keep the
  // number in range.
  std::string_view catalogue(std::uint64_t code) const { return messages::issue_catalog_text(lang_, code); }

  // The name is looked up in the context's list of text channels, so the same issue can read
  // differently with another context. Only the values depend on the context; the choice of
  // template does not.
  void add_channel(std::uint64_t channel) { add("channel", text_channel_name(lang_, context_.text_channels, channel)); }
  // The value is named "toc", as the channel-list templates call it. The area kinds are passed
  // along because the owner may be an area, which is then named by its kind.
  void add_owner(const ChannelOrderOwner& owner) { add("toc", list_owner_text(lang_, owner, context_.area_kinds)); }
  // The first two values map to labels 0 and 1 of FieldLabel, so the order of both enums has to
  // agree. Any other value gives the unknown text instead of the label of some other field.
  void add_catalog_field(CatalogWhich which) {
    const auto w = static_cast<std::uint64_t>(which);
    add("field", std::string(w < 2 ? messages::field_label(lang_, FieldLabel(w)) : messages::kUnknownMessageText));
  }
  void add_genre_field(const GenreListLocation& location) {
    add("field", genre_location_text(lang_, location, context_.area_kinds));
  }
  // A channel's language code when it is a known code no other channel has,
  // else its one-based number.
  std::string language_of(std::uint64_t channel) const {
    const auto& channels = context_.text_channels;
    // The bounds test comes first and guards the indexing after it. An index past the end of the
    // list, as well as an unknown code, ends in the number at the bottom.
    if (channel < channels.size() && sacd::is_iso639_1_code(channels[channel].language_code)) {
      const std::string& code = channels[channel].language_code;
      // The channel counts itself, so a result of 1 means no other channel shares the code. With
      // en, de, en, channel 1 gives "de", while channels 0 and 2 give "1" and "3", because "en"
      // would not tell the user which of the two is meant.
      if (std::count_if(channels.begin(), channels.end(),
                        [&](const TextChannel& c) { return c.language_code == code; }) == 1) {
        return code;
      }
    }
    return messages::one_based_text(channel);
  }

  // The base class has a lang_ too, but a private one that this class cannot read directly. Both
  // are set from the same constructor argument and are not changed afterwards, so they agree.
  Lang lang_;
  // A reference, not a copy: the context has to live as long as this object is in use.
  const MessageContext& context_;
};

// The object is made on the first call and lives until the program ends, so a Composer may hold a
// reference to it at any time. It is const, so all callers can share it.
const MessageContext& empty_context() {
  static const MessageContext context;
  return context;
}

}  // namespace

// Gives the bare template with its placeholders still in it. The overload still gathers its
// values, but they are dropped with the Composer. An empty context is enough, since the context
// affects values and not which template is chosen. The view outlives the Composer because it
// points to text stored elsewhere.
std::string_view issue_template(const ProjectIssue& issue, Lang lang) {
  Composer composer(lang, empty_context());
  return std::visit(composer, issue.payload());
}

// The visit does two jobs: it returns the template and, as a side effect, fills the argument list.
// Expansion therefore has to come after it. The Composer is passed by reference, so the values
// stay in this object and can be read from it. Each call makes a new one, so no values are left
// from an earlier issue.
std::string issue_message(const ProjectIssue& issue, Lang lang, const MessageContext& context) {
  Composer composer(lang, context);
  const std::string_view tmpl = std::visit(composer, issue.payload());
  return messages::expand_template(tmpl, composer.args());
}

// English text without a context. Three kinds are worded here, with the area given as a number
// counted from one, such as "area 1". Every other kind goes through issue_message with the empty
// context, so names that depend on the context are formed without any area kinds or channels from
// a project.
std::string issue_text_en(const ProjectIssue& issue) {
  if (const auto* p = issue.get_if<issue::TrackOffsetOnFirstDisc>()) {
    return fmt::format("This is the first disc of a set, so its track numbers start at 1. In area {} they are set to "
                       "start at {}.",
                       messages::one_based_text(p->area), std::uint64_t{p->offset} + 1);
  }
  if (const auto* p = issue.get_if<issue::TrackOffsetTooLarge>()) {
    return fmt::format("Track numbers in area {} cannot start at {} - the disc field holds no more than 256.",
                       messages::one_based_text(p->area), std::uint64_t{p->offset} + 1);
  }
  // The plural is chosen by hand, since fmt does not know the "{tracks:track|tracks}" form of the
  // templates: 1 gives "track", and any other count, 0 included, gives "tracks".
  if (const auto* p = issue.get_if<issue::DisplayTrackNumberTooLarge>()) {
    return fmt::format("If track numbers in area {} start at {}, the last of {} {} would be numbered {}, and a player "
                       "cannot show a number above 510.",
                       messages::one_based_text(p->area), std::uint64_t{p->offset} + 1, p->track_count,
                       p->track_count == 1 ? "track" : "tracks", p->last_number);
  }
  // Reached when none of the three kinds above matched. A kind added to the templates needs
  // nothing here: it gets its English text by this path.
  return issue_message(issue, Lang::English, empty_context());
}

}  // namespace velnomar::project
