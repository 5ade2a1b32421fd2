// What the preview draws: the offset and the geometry, read from the fields
// by the same rules as the export.
#pragma once

#include <cstdint>

#include "app/settings.h"
#include "app/workspace.h"
#include "tiles/layout.h"

namespace korvane::ui {

struct PreviewTarget {
    std::int64_t offset = 0;
    TPictureGeometry geometry;
};

// The export's checked job: throws Error with the export's message for a
// field it would refuse.
PreviewTarget PreviewTargetOf(const Settings& settings, const Workspace& workspace);

}  // namespace korvane::ui
