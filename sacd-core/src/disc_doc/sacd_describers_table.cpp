// The SACD describers of this build, one per slot (sacd_structures.h).
#include "sacd/disc_doc/describers.h"
#include "sacd/disc_doc/sacd_structures.h"

namespace sacd::disc_doc {

SacdDescribers sacd_describers() {
  SacdDescribers d;
  d.master_toc = describe_master_toc;
  d.manuf_info = describe_manuf_info;
  d.master_text = describe_master_text;
  d.area_toc = describe_area_toc;
  d.track_list_1 = [](ByteView sector, std::uint8_t n_tracks) { return describe_track_list_1(sector, n_tracks); };
  d.track_list_2 = [](ByteView sector, std::uint8_t n_tracks) { return describe_track_list_2(sector, n_tracks); };
  d.isrc_genre_list = [](ByteView block, std::uint8_t n_tracks) { return describe_isrc_genre_list(block, n_tracks); };
  d.index_list = [](ByteView block, std::uint8_t n_tracks) { return describe_index_list(block, n_tracks); };
  d.track_weblink_list = [](ByteView block, std::uint8_t n_tracks) {
    return describe_track_weblink_list(block, n_tracks);
  };
  d.track_list_3 = [](ByteView block, std::uint8_t n_tracks, std::uint8_t n_channels) {
    return describe_track_list_3(block, n_tracks, n_channels);
  };
  d.set_of_playlists = [](ByteView block, std::uint8_t n_channels) {
    return describe_set_of_playlists(block, n_channels);
  };
  d.track_text = describe_track_text;
  d.access_list = describe_access_list;
  d.audio_sector = describe_audio_sector;
  return d;
}

}  // namespace sacd::disc_doc
