// AUDIO_READ_TEXTS: its rows stand beside the container readers, whose errors
// give the English text of their code (sacd/audio/container/read_reason_texts.h).
#include "catalogue_tables.h"
#include "sacd/audio/container/read_reason_texts.h"

namespace velnomar::messages::detail {

constinit const CatalogueTable<AudioReadText, kAudioReadTextCount> kAudioReadTexts{sacd::audio::kAudioReadTextRows};

}  // namespace velnomar::messages::detail
