// DESKTOP_TEXTS: the English and the Russian template of every code, side by side.
// Placeholders and plural selectors are filled by expand_template; the
// English and Russian templates of one code name the same placeholders.
#include "catalogue_tables.h"

namespace velnomar::messages::detail {

// The table's consteval constructor compares the code of a row with its position, so a new row
// goes where its enum value puts it. English plural selectors list two forms, Russian ones three;
// some Russian texts put the number after a colon instead and need no selector. Placeholder names
// must match the argument names callers pass. IntermediateNotRemoved starts with a space and a
// dash because it continues another message. In the loader texts, adjacent literals form one
// field, so a comma between them would break the row. constinit makes the table ready before any
// dynamic initialisation runs.
constinit const CatalogueTable<DesktopText, kDesktopTextCount> kDesktopTexts{{
    {DesktopText::TooManyChannels,
     "the audio file declares too many channels",
     "звуковой файл заявляет слишком много каналов"},
    {DesktopText::ZeroChannels,
     "the audio file declares zero channels",
     "звуковой файл заявляет ноль каналов"},
    {DesktopText::ProjectFileExists,
     "a file already exists at {path} - choose another name or confirm overwrite",
     "по пути {path} уже есть файл - возьмите другое имя, или подтвердите замену"},
    {DesktopText::ProjectExistenceUncheckable,
     "could not check whether {path} already exists: {cause}",
     "не удалось проверить, есть ли уже файл {path}: {cause}"},
    {DesktopText::ProjectWriteFailed,
     "could not write the project to {path}: {cause}",
     "не удалось записать проект в {path}: {cause}"},
    {DesktopText::ProjectReadFailed,
     "could not read the project file {path}: {cause}",
     "не удалось прочитать файл проекта {path}: {cause}"},
    {DesktopText::ProjectFileInvalid,
     "the project file is not valid: {cause}",
     "файл проекта неверен: {cause}"},
    {DesktopText::TrackTagsUnreadable,
     "could not read the tags of track {track} - {cause}",
     "не удалось прочитать теги трека {track} - {cause}"},
    {DesktopText::FileTagsUnreadable,
     "could not read a file's tags - {cause}",
     "не удалось прочитать теги файла - {cause}"},
    {DesktopText::EditedMasterImportFailed,
     "the Edited Master could not be imported: {cause}",
     "сведённый мастер загрузить не удалось: {cause}"},
    {DesktopText::FolderUnreadable,
     "could not read the folder {path}: {cause}",
     "не удалось прочитать папку {path}: {cause}"},
    {DesktopText::FolderEntryUnreadable,
     "could not read an entry in {path}: {cause}",
     "не удалось прочитать запись в папке {path}: {cause}"},
    {DesktopText::NoAudioInFolder,
     "there is no .dff or .dsf audio in {path}",
     "в папке {path} нет звука - ни одного файла .dff или .dsf"},
    {DesktopText::FileChannelCountUnusable,
     "{path} carries {channels} {channels:channel|channels} - the stereo area takes 1 or 2 channels, the multichannel area 3 to 6",
     "в файле {path} каналов: {channels}. Стереообласть берёт 1 или 2 канала, мультиканальная - от 3 до 6"},
    {DesktopText::BuildCancelled,
     "the build was cancelled",
     "сборка отменена"},
    {DesktopText::OutputExists,
     "a file already exists at that path - choose another",
     "по этому пути уже есть файл - возьмите другой"},
    {DesktopText::ChannelQuestionUnanswered,
     "Answer the question \"What to do with the sound of this channel\" - it is on the Audio step, under this track's channel table.",
     "Ответьте на вопрос «Что сделать со звуком этого канала» - он на шаге «Аудио», под таблицей каналов этого трека."},
    {DesktopText::ProjectInvalid,
     "the project is not valid",
     "проект неверен"},
    {DesktopText::ProjectInvalidHeading,
     "the project is not valid:",
     "проект неверен:"},
    {DesktopText::OnlyHttpLinks,
     "only http and https links can be opened",
     "открыть можно только ссылки http и https"},
    {DesktopText::OutputFolderExists,
     "output folder already exists: {path} - choose a new name, or confirm overwriting it when asked",
     "папка для вывода уже есть: {path} - возьмите новое имя, или подтвердите замену, когда спросят"},
    {DesktopText::PlantMasterFailed,
     "writing the master for the plant failed: {cause}",
     "записать мастер для завода не удалось: {cause}"},
    {DesktopText::ReplaceOutputFailed,
     "the disc was built but could not replace the existing file at {path} - the existing file is unchanged ({cause})",
     "диск собран, но заменить им файл {path} не удалось - прежний файл не тронут ({cause})"},
    {DesktopText::IntermediateNotRemoved,
     " - and the intermediate file {path} could not be removed ({cause}); delete it by hand to free the space",
     " - и промежуточный файл {path} убрать не удалось ({cause}); удалите его руками, чтобы освободить место"},
    {DesktopText::OpenProjectTitle,
     "Open velnomar project",
     "Открыть проект велномара"},
    {DesktopText::SaveProjectTitle,
     "Save velnomar project",
     "Сохранить проект велномара"},
    {DesktopText::ProjectFilter,
     "velnomar project (.json)",
     "проект велномара (.json)"},
    {DesktopText::DiscImageFilter,
     "SACD disc image",
     "Образ диска SACD"},
    {DesktopText::OpenEditedMasterTitle,
     "Open a DSDIFF Edited Master",
     "Выбрать Edited Master"},
    {DesktopText::EditedMasterFilter,
     "DSDIFF Edited Master (.dff)",
     "DSDIFF Edited Master (.dff)"},
    {DesktopText::DsdAudioFilter,
     "DSD audio (.dff, .dsf)",
     "Аудиофайлы .dff и .dsf"},
    {DesktopText::WindowDidNotOpen,
     "The velnomar window did not open: {cause}. The application cannot start.",
     "Окно велномара не открылось: {cause}. Программа не может запуститься."},
    {DesktopText::EditedMasterChannelCount,
     "the Edited Master declares {got} {got:channel|channels} - only 2 (Stereo), 5 or 6 (Multichannel) can be authored as one area",
     "в сведённом мастере заявлено каналов: {got}, а одной областью собирается только 2 (стерео), 5 или 6 (мультиканальная)"},
    {DesktopText::EditedMasterBadMarkers,
     "the Edited Master has {count} {count:marker|markers} that {count:is|are} not on a Super Audio CD frame boundary or {count:uses|use} an unsupported type. A disc cannot be built from it: a dropped track marker would give wrong track boundaries. Re-export the Edited Master with valid markers and try again.",
     "в сведённом мастере {count} {count:метка|метки|меток}, {count:которая не попадает|которые не попадают|которые не попадают} на границу кадра Super Audio CD или {count:имеет|имеют|имеют} неподдерживаемый вид. Собрать диск по такому мастеру нельзя: потерянная метка дала бы неверные границы треков. Сохраните мастер заново с правильными метками и повторите."},
    {DesktopText::LoaderUnpackFailed,
     "Could not unpack the bundled WebView2 loader to\n"
     "{path}\n"
     "{cause}\n"
     "\n"
     "The application cannot start.",
     "Не удалось распаковать встроенный загрузчик WebView2 в\n"
     "{path}\n"
     "{cause}\n"
     "\n"
     "Программа не может запуститься."},
    {DesktopText::LoaderLoadFailed,
     "The WebView2 loader at\n"
     "{path}\n"
     "could not be loaded.\n"
     "\n"
     "The file is present but unusable - most often an antivirus has quarantined or altered it, or an earlier copy was left truncated. Delete that file and start the application again; it will unpack a fresh copy.",
     "Загрузчик WebView2 по пути\n"
     "{path}\n"
     "не загрузился.\n"
     "\n"
     "Файл на месте, но негоден - чаще всего его изменил или забрал в карантин антивирус, либо прошлая копия осталась обрезанной. Удалите этот файл и запустите программу заново - она распакует свежую копию."},
    {DesktopText::SettingsWriteFailed,
     "could not save the settings to {path}: {cause}",
     "не удалось сохранить настройки в {path}: {cause}"},
}};

}  // namespace velnomar::messages::detail
