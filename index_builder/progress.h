// The progress display of rows 10 to 12: a scale, a bar of 50 cells and the
// percentage of the song files dealt with.
#ifndef KZR_INDEX_BUILDER_PROGRESS_H
#define KZR_INDEX_BUILDER_PROGRESS_H

#include <cstddef>

#include "host/console.h"
#include "index_builder/state.h"

namespace index_builder {

// Draws the scale, the empty bar and the waiting line. Called once, at the
// end of a scan whose table fits.
void draw_progress_frame(host::Console& console);

// Redraws the percentage and the whole bar from record_number (already
// raised for the record just written), unrecognised_count and song_total.
// Called once per record written; sends the update to the screen at once.
void update_progress(const IndexBuilderState& state, host::Console& console);

// The percentage as "%04.02f" writes it, put into `text`; its length (4 to 6).
std::size_t format_percentage(float percentage, char (&text)[8]);

}  // namespace index_builder

#endif  // KZR_INDEX_BUILDER_PROGRESS_H
