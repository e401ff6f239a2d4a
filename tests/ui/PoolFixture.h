// A shown window with its control pool, every element created: fresh for each test.
#pragma once

#include "Colour.h"
#include "ControlPool.h"
#include "WindowShell.h"
#include "definitions.h"
#include "frameDrawer.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>

namespace core {
inline std::ostream& operator<<(std::ostream& out, Colour c) {
    return out << "RGB(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ")";
}
inline std::ostream& operator<<(std::ostream& out, ControlKind kind) {
    constexpr const char* names[] = {"lbls", "btns", "txts", "cbos", "lists"};
    return out << names[static_cast<int>(kind)];
}
} // namespace core

inline constexpr std::array kAllKinds{core::ControlKind::lbls, core::ControlKind::btns,
                                      core::ControlKind::txts, core::ControlKind::cbos,
                                      core::ControlKind::lists};

struct PoolWindow {
    PoolWindow() {
        pool.initControls();
        shell.window().show();
    }
    core::Definitions defs;
    ui::WindowShell shell;
    ui::frameDrawer pool{shell.mainframe()};
};

class PoolTest : public testing::Test, protected PoolWindow {};

// Left edge of a control centred in the 800-pixel frame, up to the half pixel of rounding.
inline bool isCentred(const core::Geometry& g) {
    const int twice = 2 * g.left + g.width;
    return twice >= 799 && twice <= 801;
}
