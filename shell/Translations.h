#pragma once

#include <QLocale>

// Qt's own texts (standard buttons, context menus, file dialogs) in the machine's language:
// Qt's translation of its base module for the locale, from Qt's translations folder, or from a
// "translations" folder beside the program as a Windows installation carries it.
namespace translations {

// Installs it in the application in place of the one before; false when there is none for the
// locale (Qt's English then).
bool installQtTranslations(const QLocale &locale = QLocale());

// Qt's own text for a standard action, in the installed language.
QString qtText(const char *context, const char *text);

} // namespace translations
