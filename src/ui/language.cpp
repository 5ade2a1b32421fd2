/*
 * Keeps the window's language and switches it while the program runs. Russian is the source
 * language: widgets carry their Russian texts as dynamic properties, and Retranslate turns these
 * into what is shown. SetCaption, SetToolTip, SetItemTexts and SetHeaderTexts store the sources
 * and show them at once; SetLanguage swaps the installed translators and then goes over the
 * existing windows again. CoreText does the same for lines that the core words in Russian,
 * recognising them by form since the numbers are already in them. The language code is read from
 * and written to the user's settings.
 */
#include "ui/language.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QTranslator>

namespace korvane::ui {

namespace {

// The properties a translated object keeps its Russian sources in.
constexpr const char* kCaption = "korvaneCaption";
// Text around the caption, with %1 where the translation goes. Not set when the caption is the
// translation alone.
constexpr const char* kPattern = "korvaneCaptionPattern";
constexpr const char* kToolTip = "korvaneToolTip";
// A list of sources in the order of the combo box's entries.
constexpr const char* kItems = "korvaneItems";
constexpr const char* kHeaders = "korvaneHeaders";

// The value under this key is a code from LanguageCode, "ru" or "en".
constexpr const char* kMemoryKey = "window/language";

// Changed only by SetLanguage. It starts as Russian, which agrees with no translator being
// installed yet.
Language current = Language::Russian;

// Without a translation Qt returns the source itself. That is how the Russian window gets its
// texts: the English translator is taken out and the Russian source comes back.
QString Translate(const QByteArray& source) { return QCoreApplication::translate("Korvane", source.constData()); }

// Puts the text where this kind of object shows it. The order of the checks matters: menus,
// labels, buttons and group boxes are widgets too, so the general QWidget case must come last, or
// they would get a window title in place of their text.
void ShowCaption(QObject* object, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(text);
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(text);
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
        // One sized to its text (placed by its top-left corner) fits the new one.
        const bool fitted = label->size() == label->sizeHint();
        // The comparison above has to come before this line, because the new text changes sizeHint
        // and the label would no longer look fitted.
        label->setText(text);
        if (fitted) label->adjustSize();
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(text);
    } else if (auto* widget = qobject_cast<QWidget*>(object)) {
        widget->setWindowTitle(text);
    }
}

void ShowToolTip(QObject* object, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(object))
        action->setToolTip(text);
    else if (auto* widget = qobject_cast<QWidget*>(object))
        widget->setToolTip(text);
}

// Shows an object's stored sources in the language in force. A property that was never set reads
// as invalid or as an empty list, so objects without sources are left alone. Running it twice does
// no harm, as it starts from the sources and not from the text shown.
void Retranslate(QObject* object) {
    const QVariant caption = object->property(kCaption);
    if (caption.isValid()) {
        const QVariant pattern = object->property(kPattern);
        const QString text = Translate(caption.toByteArray());
        // The translation goes into the pattern: with the pattern "%1:" the source "Палитра" is
        // shown as "Палитра:" in Russian.
        ShowCaption(object, pattern.isValid() ? pattern.toString().arg(text) : text);
    }
    const QVariant tip = object->property(kToolTip);
    if (tip.isValid()) ShowToolTip(object, Translate(tip.toByteArray()));
    if (auto* box = qobject_cast<QComboBox*>(object)) {
        const QByteArrayList items = box->property(kItems).value<QByteArrayList>();
        // Bounded by both counts: entries beyond the stored sources keep their text, and sources
        // beyond the box's entries are skipped.
        for (int i = 0; i < items.size() && i < box->count(); ++i) box->setItemText(i, Translate(items[i]));
    }
    if (auto* table = qobject_cast<QTableWidget*>(object)) {
        const QByteArrayList headers = table->property(kHeaders).value<QByteArrayList>();
        QStringList labels;
        for (const QByteArray& header : headers) labels << Translate(header);
        if (!labels.isEmpty()) table->setHorizontalHeaderLabels(labels);
    }
}

// Reaches top-level windows, hidden ones included, and whatever is below them. An object outside
// these trees keeps its old text until it is retranslated in another way.
void RetranslateAll() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        Retranslate(window);
        // Searches for QObject and not QWidget because actions carry captions but are not widgets.
        // findChildren leaves out the window itself, hence the separate call above.
        for (QObject* child : window->findChildren<QObject*>()) Retranslate(child);
    }
}

// Loaded once, kept for the whole run; in force only in their language.
struct Translators {
    QPointer<QTranslator> own;  // the window's English texts
    QPointer<QTranslator> qt;   // Qt's Russian texts, when the system has them
    // When false, no translator is installed for Russian and Qt's own texts stay in their built-in
    // English.
    bool qtLoaded = false;
};

Translators& TheTranslators() {
    static Translators translators;
    // The application owns the translators and deletes them with itself. QPointer then turns null,
    // so a later application gets new ones and not dangling pointers.
    if (!translators.own) {
        translators.own = new QTranslator(QCoreApplication::instance());
        // A failed load only logs a warning; the window then shows the Russian sources even in
        // English.
        if (!translators.own->load(QStringLiteral(":/i18n/korvane_en.qm")))
            qWarning("The English texts of the window are missing from the program");
        translators.qt = new QTranslator(QCoreApplication::instance());
        translators.qtLoaded =
            translators.qt->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }
    return translators;
}

// The lines of the core's Russian messages (the export's size, the import's
// question and the lines its stream check adds, the build's question), as forms with the numbers
// left out; the core words them in app/image_commands.cpp,
// app/stream_slot.cpp and app/project_commands.cpp. %n is a count in decimal.
constexpr const char* kCoreLines[] = {
    QT_TRANSLATE_NOOP("Korvane", "Размер запакованных данных: %1"),
    QT_TRANSLATE_NOOP("Korvane", "Изменённых изображений: %1"),
    QT_TRANSLATE_NOOP("Korvane", "Записать их в файл?"),
    QT_TRANSLATE_NOOP("Korvane", "Размер сжатого изображения: %1, хотите записать его в файл?"),
    QT_TRANSLATE_NOOP("Korvane", "Файл кончается до адреса %1 и будет увеличен."),
    QT_TRANSLATE_NOOP("Korvane", "Переместить поток в свободное место и исправить указатели (%1)?"),
    QT_TRANSLATE_N_NOOP("Korvane", "Указатели на поток по адресу %1: %n"),
    QT_TRANSLATE_NOOP("Korvane", "По адресу %1 не начинается сжатый поток: возможно, адрес введён с ошибкой."),
    QT_TRANSLATE_N_NOOP("Korvane", "Новый поток выходит за конец старого на %n байт, эти данные будут перезаписаны."),
    QT_TRANSLATE_N_NOOP("Korvane", "Новый поток выходит за конец старого на %n байта, эти данные будут перезаписаны."),
    QT_TRANSLATE_N_NOOP("Korvane",
                        "Новый поток выходит за конец старого на %n байт (в пределах файла: %1), эти данные будут "
                        "перезаписаны."),
    QT_TRANSLATE_N_NOOP("Korvane",
                        "Новый поток выходит за конец старого на %n байта (в пределах файла: %1), эти данные будут "
                        "перезаписаны."),
    // app/map_commands.cpp: the map import's question and its raw tile data.
    QT_TRANSLATE_NOOP("Korvane", "Размер сжатых тайлов и карты: %1, хотите записать их в файл?"),
    QT_TRANSLATE_NOOP("Korvane", "Новые тайлы выходят за конец старых, будут перезаписаны байты после них: %1."),
};

// A line in the language in force when it has one of the forms.
QString CoreLine(const QString& line) {
    // Finds the placeholders of a form. CoreLine turns each form into a pattern, so "Указатели на
    // поток по адресу %1: %n" fits a line ending in "0x100: 2" with the value 0x100 and the count
    // 2. A form may hold %1 and %n once each, because a group name can be used only once in a
    // pattern.
    static const QRegularExpression placeholder(QStringLiteral("%(1|n)"));
    for (const char* source : kCoreLines) {
        const QString form = QString::fromUtf8(source);
        QString pattern = QStringLiteral("^");
        qsizetype at = 0;
        bool hasCount = false;
        for (auto places = placeholder.globalMatch(form); places.hasNext();) {
            const auto place = places.next();
            // The fixed text is escaped, so the brackets and question mark in "(%1)?" stand for
            // themselves.
            pattern += QRegularExpression::escape(form.mid(at, place.capturedStart() - at));
            const bool count = place.captured(1) == QLatin1String("n");
            // A count is decimal digits only, as it must become a number to choose the plural; a
            // value is any run without spaces.
            pattern += count ? QStringLiteral("(?<count>\\d+)") : QStringLiteral("(?<value>\\S+?)");
            hasCount = hasCount || count;
            at = place.capturedEnd();
        }
        // Adds the text after the last placeholder. A form without placeholders skips the loop,
        // and all of it is added here.
        pattern += QRegularExpression::escape(form.mid(at)) + QStringLiteral("$");
        const auto match = QRegularExpression(pattern).match(line);
        if (!match.hasMatch()) continue;
        // Translates the form and not the line, since the form is the key in the translation. The
        // count picks the plural form and replaces %n; -1 tells Qt that there is none.
        QString text = QCoreApplication::translate("Korvane", source, nullptr,
                                                   hasCount ? match.captured("count").toInt() : -1);
        // Called only for forms with %1, as arg() warns when it finds no placeholder to fill.
        if (form.contains(QLatin1String("%1"))) text = text.arg(match.captured("value"));
        return text;
    }
    return line;
}

}  // namespace

// The core's texts are already Russian, so that language returns them untouched. For English each
// line is looked up by itself, and lines without a form, such as the core's English errors, pass
// through.
QString CoreText(const std::string& text) {
    const QString whole = QString::fromStdString(text);
    if (current == Language::Russian) return whole;
    QStringList lines = whole.split(u'\n');
    for (QString& line : lines) line = CoreLine(line);
    return lines.join(u'\n');
}

// The codes are matched exactly, in lower case. An empty or unknown code gives nothing, which lets
// callers fall back to another choice.
std::optional<Language> LanguageNamed(std::string_view code) {
    if (code == "ru") return Language::Russian;
    if (code == "en") return Language::English;
    return std::nullopt;
}

QString LanguageCode(Language language) {
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("ru");
}

// Needs the application object to exist. The translators are exchanged before the windows are gone
// over, because Retranslate asks Qt for texts and would otherwise get those of the previous
// language.
void SetLanguage(Language language) {
    Translators& translators = TheTranslators();
    // Both are taken out first, so at most one is in force and choosing the same language again
    // does not install it twice.
    QCoreApplication::removeTranslator(translators.own);
    QCoreApplication::removeTranslator(translators.qt);
    if (language == Language::English)
        QCoreApplication::installTranslator(translators.own);
    else if (translators.qtLoaded)
        QCoreApplication::installTranslator(translators.qt);
    current = language;
    RetranslateAll();
    // The windows' own texts and Qt's, which follow the posted events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

Language CurrentLanguage() { return current; }

std::optional<Language> SavedLanguage(const QSettings* memory) {
    if (!memory) return std::nullopt;
    // A missing key reads as an empty string, which LanguageNamed does not know, so a first run
    // gives no saved language.
    return LanguageNamed(memory->value(kMemoryKey).toString().toStdString());
}

// The argument goes before the saved language, and Russian is used when there is neither.
Language StartLanguage(std::optional<Language> argument, const QSettings* memory) {
    if (argument) return *argument;
    return SavedLanguage(memory).value_or(Language::Russian);
}

// Without a settings object the choice lasts for this run only. The sync writes it out at once.
void SaveLanguage(QSettings* memory, Language language) {
    if (!memory) return;
    memory->setValue(kMemoryKey, LanguageCode(language));
    memory->sync();
}

void SetCaption(QObject* object, const char* source, const QString& pattern) {
    object->setProperty(kCaption, QByteArray(source));
    // Setting an invalid QVariant removes a dynamic property, so a plain "%1" also clears a
    // pattern left by an earlier call.
    object->setProperty(kPattern, pattern == QLatin1String("%1") ? QVariant() : QVariant(pattern));
    Retranslate(object);
}

void SetToolTip(QObject* object, const char* source) {
    object->setProperty(kToolTip, QByteArray(source));
    Retranslate(object);
}

// Missing entries are added empty first, since Retranslate only changes texts of entries that
// exist. Entries already there are renamed in place, so the selection is kept.
void SetItemTexts(QComboBox* box, std::initializer_list<const char*> sources) {
    QByteArrayList items;
    for (const char* source : sources) items << QByteArray(source);
    while (box->count() < items.size()) box->addItem(QString());
    box->setProperty(kItems, QVariant::fromValue(items));
    Retranslate(box);
}

// The table must have its columns before this call: Qt sets labels only for columns that exist.
void SetHeaderTexts(QTableWidget* table, std::initializer_list<const char*> sources) {
    QByteArrayList headers;
    for (const char* source : sources) headers << QByteArray(source);
    table->setProperty(kHeaders, QVariant::fromValue(headers));
    Retranslate(table);
}

}  // namespace korvane::ui
