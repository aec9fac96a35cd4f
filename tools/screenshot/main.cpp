// Renders the main window to a PNG: screenshot [out.png]. COM1 is a fresh pty so the port list
// shows an entry; message boxes are not shown.
#include <pty.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QPixmap>

#include "AppSettings.h"
#include "MessageBoxes.h"
#include "ProductionServices.h"
#include "frmMain.h"

namespace {
class SilentMessageBoxes final : public MessageBoxes {
public:
    void show(const QString&, const QString&, Icon) override {}
    bool ask(const QString&, const QString&) override { return false; }
};
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("tm48tool.png");

    int master = -1, slave = -1;
    char name[128] = {};
    PortTable table(false);
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
        table.map(1, QString::fromLocal8Bit(name));
    SilentMessageBoxes messages;
    ProductionServices production(table, AppSettings(QStringLiteral("tm48tool-screenshot")),
                                  messages);

    frmMain window(production.services());
    window.ui().Combt->setCurrentIndex(5);
    window.show();
    QCoreApplication::processEvents();
    const bool saved = window.grab().save(out);
    window.close();
    if (master >= 0) {
        ::close(master);
        ::close(slave);
    }
    return saved ? 0 : 1;
}
