#include "index_builder/observer.h"

#include "index_builder/progress.h"
#include "index_builder/texts.h"

namespace index_builder {

void ScreenObserver::scanned(const IndexBuilderState& /*state*/) { draw_progress_frame(console_); }

void ScreenObserver::refused(const IndexBuilderState& /*state*/) {
    console_.write("\033[20;0H");
    console_.write(too_many_files_text);
    // The run ends here, so the cursor comes back now.
    console_.write_direct("\033[>5l");
}

void ScreenObserver::recorded(const IndexBuilderState& state, std::size_t /*entry*/) {
    update_progress(state, console_);
}

void ScreenObserver::not_opened(const IndexBuilderState& /*state*/, std::size_t /*entry*/) {
    console_.write("open error\n");
}

}  // namespace index_builder
