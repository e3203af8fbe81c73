// The songs a command is given: each FILE itself, and every song of each
// DIR (and, recursive, of every directory below it, through the one
// directory walk), in one order everywhere: the folders as the walk finds
// them (by name), within a folder the order of its DOS view, then the names
// the view passes over.
#ifndef KZR_KAZURA_SONG_TREE_H
#define KZR_KAZURA_SONG_TREE_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kazura/directory_walk.h"
#include "kazura/output.h"
#include "kazura/song.h"
#include "kazura/totals.h"

namespace kazura {

// One song of the walk: `below` is its folder's path below the DIR given
// ("" for the DIR itself and for a FILE given).
using SongVisitor = std::function<void(const SongFacts& song, const std::string& below)>;

// Visits every song of `paths`. A path that is missing and a folder that
// cannot be listed are told on `output` and counted as problems, as is
// every song that cannot be read (which is visited with its error): false
// when there was any such path or folder.
[[nodiscard]] bool for_each_song(const std::vector<std::string>& paths, bool recursive,
                                 Output& output, Totals& totals, const SongVisitor& visit);
// The same for directories alone, each opened once as named.
[[nodiscard]] bool for_each_song(std::vector<NamedRoot> roots, bool recursive, Output& output,
                                 Totals& totals, const SongVisitor& visit);

}  // namespace kazura

#endif  // KZR_KAZURA_SONG_TREE_H
