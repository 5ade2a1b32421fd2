#include "ui/preview_job.h"

#include <string>

#include "text/error.h"
#include "text/hex_text.h"

namespace korvane::ui {

PreviewTarget PreviewTargetOf(const Settings& s, const Workspace&) {
    PreviewTarget target;
    target.offset = HexToInt(s.GoOff);
    const std::int32_t values[] = {s.TileW, s.TileH, s.ColNum, s.RowNum, s.BlockCols, s.BlockRows, s.Bpp};
    for (std::int32_t v : values)
        if (v < 1) throw Error("every value of the picture's geometry must be at least 1");
    if (s.Bpp > 8) throw Error("bits per pixel must lie from 1 to 8");
    TPictureGeometry& g = target.geometry;
    g.TileW = static_cast<std::uint32_t>(s.TileW);
    g.TileH = static_cast<std::uint32_t>(s.TileH);
    g.ColNum = static_cast<std::uint32_t>(s.ColNum);
    g.RowNum = static_cast<std::uint32_t>(s.RowNum);
    g.BlockCols = static_cast<std::uint32_t>(s.BlockCols);
    g.BlockRows = static_cast<std::uint32_t>(s.BlockRows);
    g.Bpp = static_cast<std::uint32_t>(s.Bpp);
    return target;
}

}  // namespace korvane::ui
