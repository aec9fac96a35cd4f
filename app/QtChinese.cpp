#include "QtChinese.h"

#include <QApplication>
#include <QTranslator>

#include "UiFont.h"

namespace QtChinese {

namespace {
constexpr double kDialogPt = 9;  // the panel's own size
}  // namespace

bool install() {
    static const bool installed = [] {
        // A dialog is a window of its own and inherits no font; its labels and buttons take
        // the dialog's.
        QApplication::setFont(songFont(kDialogPt), "QDialog");
        // Loaded straight from the resource, which is in memory already: nothing is searched.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(QStringLiteral(TM48_QT_TRANSLATION_RESOURCE))) {
            delete translator;
            return false;
        }
        QCoreApplication::installTranslator(translator);
        return true;
    }();
    return installed;
}

}  // namespace QtChinese
