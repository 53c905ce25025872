// Built without the editor there is nothing to drag.
#include "Background.h"

namespace battery {

void runDrags(Context&, Tally& t, int) {
    t.note("built without the editor: no slider drags");
}

} // namespace battery
