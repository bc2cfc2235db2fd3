/*
 * Swaps the application's qtbase translator for one that matches a locale, and looks up single
 * texts through the translators installed.
 */
#include "shell/Translations.h"

#include "base/QtCompat.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace translations {

bool installQtTranslations(const QLocale &locale)
{
    static std::unique_ptr<QTranslator> installed;
    // The earlier translator goes before the search, so a call that finds no file returns false
    // with neither the old nor a new one installed.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    const QStringList folders = {qtcompat::translationsFolder(),
                                 QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
    for (const QString &folder : folders) {
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            // installTranslator takes no ownership, so the static keeps the translator alive.
            installed = std::move(translator);
            QCoreApplication::installTranslator(installed.get());
            return true;
        }
    }
    return false;
}

QString qtText(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace translations
