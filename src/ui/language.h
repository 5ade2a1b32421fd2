// The window's languages. Its texts are written in Russian in the source,
// which is also the default whatever the system's locale; the English ones
// come from translations/korvane_en.ts, compiled into the program. Every text
// is in the one context "Korvane", so a text reads the same in every window.
//
// A caption that stays put (a label, a menu item, a window title) is set
// with SetCaption and its kin: the object keeps its Russian source in a
// property, and a switch of language sets every such caption again. Texts
// built from the window's state (the status bar, a search's result) are
// built with Korvane::tr and built again by their window on LanguageChange.
// The core's messages are English and stay so, the fields' captions they
// quote included; the few it words in Russian for the window's boxes are
// shown in the window's language (CoreText).
#pragma once

#include <QCoreApplication>
#include <QString>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

class QComboBox;
class QObject;
class QSettings;
class QTableWidget;

namespace korvane::ui {

// Korvane::tr("…") is the text in the language in force now; a source text
// kept for later is marked with QT_TRANSLATE_NOOP("Korvane", "…").
class Korvane {
    Q_DECLARE_TR_FUNCTIONS(Korvane)
};

enum class Language { Russian, English };

// "ru" and "en"; nothing for any other name.
std::optional<Language> LanguageNamed(std::string_view code);
QString LanguageCode(Language language);

// Puts the window's own translation and Qt's (the texts of its file dialogs
// and boxes) for language in force and sets every caption again, in all
// windows, before it returns.
void SetLanguage(Language language);
Language CurrentLanguage();

// The language a start-up uses: the one named on the command line, else the
// one saved in memory by the last switch, else Russian.
std::optional<Language> SavedLanguage(const QSettings* memory);
Language StartLanguage(std::optional<Language> argument, const QSettings* memory);
void SaveLanguage(QSettings* memory, Language language);

// A message or question of the core's commands as the window shows it: the
// few the core words in Russian for the window, line by line in the
// language in force; any other text as it is.
QString CoreText(const std::string& text);

// The caption of object in the language in force, now and after every
// switch: the text of a label, button or action, the title of a menu or
// group box, else the window title. pattern places the translation ("%1:").
// A label that was sized to its text is sized to the new one.
void SetCaption(QObject* object, const char* source, const QString& pattern = QStringLiteral("%1"));
void SetToolTip(QObject* object, const char* source);
// The texts of a list's first items, which are added where missing, and
// the column headers of a table.
void SetItemTexts(QComboBox* box, std::initializer_list<const char*> sources);
void SetHeaderTexts(QTableWidget* table, std::initializer_list<const char*> sources);

}  // namespace korvane::ui
