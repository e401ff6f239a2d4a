// Draws screens 0 to 10 with sample data, as the handlers would leave them, and saves the whole
// window of each as screen-N.png in the directory given as the only argument.
#include "Colour.h"
#include "WindowShell.h"
#include "definitions.h"
#include "frameDrawer.h"
#include "masterLink.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>
#include <exception>

namespace {

using core::ControlKind;

void sampleData(core::Definitions& defs) {
    defs.userName = "ann";
    defs.playerCount = 3;
    defs.gameList = {"Arena.bob.2.4.38", "Duel.carl.1.2.12", "Fortress.dora.03.4.95", ""};
    defs.lastRoster = "ok,1:ann,0:bob,";
}

// What the handlers do to a screen right after drawing it.
void finish(ui::frameDrawer& pool, const core::Definitions& defs, int screen) {
    switch (screen) {
    case 0: pool.addLabel(0, core::kConnectFailedText, -1, 154, true); break;
    case 2:
        for (const char* row : {"Alpha (47 ms)", "Local (3 ms)", "Backup (212 ms)"}) {
            pool.addRow(ControlKind::lists, 0, row);
        }
        pool.setSelectedRow(ControlKind::lists, 0, 1);
        break;
    case 4:
        pool.setText(ControlKind::txts, 0, defs.userName);
        pool.setText(ControlKind::txts, 1, "secret");
        break;
    case 6:
        pool.setText(ControlKind::lbls, 0, "Welcome " + defs.userName + " Please choose an option");
        pool.recentreLabel(0);
        break;
    case 9:
        pool.setText(ControlKind::lbls, 1, "ann");
        pool.setLabelColour(1, core::colours::ready);
        pool.setText(ControlKind::lbls, 2, "bob");
        pool.setLabelColour(2, core::colours::notReady);
        pool.setText(ControlKind::lbls, 3, "--Empty--");
        pool.setLabelColour(3, core::colours::notReady);
        break;
    default: break;
    }
}

int render(const QString& directory) {
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "render_screens: cannot create %s\n", qPrintable(directory));
        return 1;
    }
    core::Definitions defs;
    sampleData(defs);
    ui::WindowShell shell;
    ui::frameDrawer pool(shell.mainframe(), defs);
    pool.initControls();
    shell.window().show();
    for (int screen = 0; screen <= 10; ++screen) {
        pool.drawScreen(screen);
        finish(pool, defs, screen);
        const QString file = QDir(directory).filePath(QStringLiteral("screen-%1.png").arg(screen));
        if (!shell.window().grab().save(file)) {
            std::fprintf(stderr, "render_screens: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_screens DIRECTORY\n");
        return 2;
    }
    try {
        return render(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "render_screens: %s\n", error.what());
    }
    return 1;
}
