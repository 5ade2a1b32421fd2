/*
 * Turns the core's English messages into the Russian the window shows, by matching each line
 * against a table of patterns and filling a Russian template with what the pattern captured. The
 * table is compiled once, on first use, and shared by later calls. WindowText picks the direction
 * from the current language: Russian goes through RussianCoreText and its patterns, English
 * through CoreText in the language code. RussianCoreText works line by line, and RussianLine calls
 * itself on the captured parts, so a reason quoted inside an error is put into Russian too. A line
 * that fits no pattern passes through unchanged.
 */
#include "ui/core_messages.h"

#include <QRegularExpression>
#include <QStringList>
#include <vector>

#include "ui/language.h"

namespace korvane::ui {

namespace {

// An English message as a pattern, and its Russian form with %1… in the
// order of the pattern's groups. The messages are worded in src/app,
// src/lz77, src/tiles, src/palettes and src/image; the system's reasons
// (strerror) come last.
struct Form {
    // A regular expression for one whole line, written without ^ and $ because Forms() adds them.
    // Parentheses, dots and brackets that belong to the message are escaped. A group that only
    // offers alternatives is written (?:…), since a capturing one would shift the numbers that the
    // Russian text refers to.
    const char* english;
    // Placeholders may stand in another order than in the English text: the form for "refers (\S+)
    // bytes back at byte (\S+)" puts %3 before %2. They have one digit, as RussianLine reads a
    // single digit after the percent sign.
    const char* russian;
};

// Not texts of the translation: they are shown only in the Russian window,
// where the English window shows the core's own words. The toolkit's own
// messages that the commands have always shown ("File not found", "File
// access denied", "'%s' is not a valid integer value", …) stay as they are.
const Form kForms[] = {
    {R"~(File access denied: "(.+)" is a folder)~", "Нет доступа к файлу: «%1» — это папка"},
    {R"~(File access denied: "(.+)" cannot be read: permission denied)~",
     "Нет доступа к файлу: «%1» нельзя прочитать, нет прав"},
    {R"~(File access denied: "(.+)" cannot be written)~", "Нет доступа к файлу: в «%1» нельзя писать"},
    {R"~(Cannot create file "(.+)"\. (.+))~", "Не удаётся создать файл «%1». %2"},
    {R"~(Cannot write file "(.+)"\. (.+))~", "Не удаётся записать файл «%1». %2"},
    {R"~(Cannot (?:read|write) file "(.+)"\. Another program holds it locked)~", "Файл «%1» занят другой программой"},
    {R"~(The file is too large: (\d+) bytes, and at most 2147483647 bytes \(2 GiB less one\) can be opened)~",
     "Файл слишком велик: %1 байт, а открыть можно не больше 2147483647 байт (2 ГиБ без одного)"},
    {R"~("BPP" is (-?\d+): bits per pixel must lie from (\d+) to (\d+))~",
     "«BPP» равно %1: бит на пиксель может быть от %2 до %3"},
    {R"~("(.+)" is (-?\d+): every value of the picture's geometry must be at least 1)~",
     "«%1» равно %2: каждое значение геометрии картинки должно быть не меньше 1"},
    {R"~("Строка палитры" is (-?\d+): a palette row lies from 0 to 15)~",
     "«Строка палитры» равна %1: строка палитры бывает от 0 до 15"},
    {R"~("Строка палитры" is (-?\d+): a picture of (\d+) bits per pixel names the whole palette; a row is chosen at 4 or fewer)~",
     "«Строка палитры» равна %1: картинка в %2 бит на пиксель берёт всю палитру; строку выбирают при 4 битах и меньше"},
    {R"~(The palette holds (\d+) colours: "Строка палитры" (\d+) needs entries (\d+) to (\d+); read the palette at 8 bits per pixel)~",
     "В палитре %1 цветов, а строке палитры %2 нужны цвета с %3 по %4: откройте палитру при 8 битах на пиксель"},
    {R"~(Offset (\S+) lies outside the file \(size (\S+)\))~", "Адрес %1 лежит за пределами файла (размер %2)"},
    {R"~(No LZ77 stream fits at offset (\S+): its 4-byte header passes the end of the file \(size (\S+)\))~",
     "По адресу %1 не помещается поток LZ77: его 4-байтный заголовок выходит за конец файла (размер %2)"},
    {R"~(The LZ77 stream at offset (\S+) runs past the end of the file \(size (\S+)\) after (\S+) of its (\S+) bytes)~",
     "Поток LZ77 по адресу %1 выходит за конец файла (размер %2), распаковав %3 из %4 байт"},
    {R"~(The LZ77 stream at offset (\S+) runs past the end of the file \(size (\S+)\) after (\d+) of the picture's (\d+) pixels)~",
     "Поток LZ77 по адресу %1 выходит за конец файла (размер %2), нарисовав %3 из %4 пикселей картинки"},
    {R"~(The LZ77 stream at offset (\S+) refers (\S+) bytes back at byte (\S+) of its output, before the output's start)~",
     "Поток LZ77 по адресу %1 на байте %3 ссылается на %2 байт назад, раньше начала данных"},
    {R"~(The LZ77 stream at offset (\S+) refers (\d+) pixels back at pixel (\d+), before the first pixel)~",
     "Поток LZ77 по адресу %1 на пикселе %3 ссылается на %2 пикселей назад, раньше первого пикселя"},
    {R"~(Pixel value (\d+) of pixel (\d+) has no palette colour: the palette holds (\d+) colours)~",
     "У значения %1 пикселя %2 нет цвета в палитре: в палитре %3 цветов"},
    {R"~(The region of (\S+) bytes at offset (\S+) does not lie inside the file \(size (\S+)\))~",
     "Область в %1 байт по адресу %2 не лежит внутри файла (размер %3)"},
    {R"~(Cannot pack (\S+) bytes: an LZ77 stream holds at most (\S+) bytes)~",
     "Нельзя запаковать %1 байт: поток LZ77 вмещает не больше %2 байт"},
    {R"~(Cannot pack (\S+) bytes of pixel data: an LZ77 stream holds at most (\S+) bytes)~",
     "Нельзя запаковать %1 байт пикселей: поток LZ77 вмещает не больше %2 байт"},
    {R"~(The picture's geometry gives more than (\d+) pixels, the most that the export draws \(a whole stream at 4 bits per pixel\))~",
     "Геометрия картинки даёт больше %1 пикселей, больше, чем рисует экспорт (целый поток при 4 битах на пиксель)"},
    {R"~(No palette has been read yet)~", "Палитра ещё не открыта"},
    {R"~(No LZ77 stream starts at offset (\S+): its type byte is (\S+), not 10, and its header declares 0 bytes; nothing was written)~",
     "По адресу %1 не начинается поток LZ77: байт типа %2, а не 10, и заголовок обещает 0 байт; ничего не записано"},
    {R"~(No LZ77 stream starts at offset (\S+): the offset may be mistyped)~",
     "По адресу %1 не начинается поток LZ77: возможно, адрес введён с ошибкой"},
    {R"~(No LZ77 stream starts at offset (\S+): the file \(size (\S+)\) ends before it and grows to (\S+) bytes)~",
     "По адресу %1 не начинается поток LZ77: файл (размер %2) кончается раньше и вырастет до %3 байт"},
    {R"~(The new stream passes the end of the LZ77 stream at offset (\S+) \((\d+) bytes?\) by (\d+) bytes?, .+ will be overwritten)~",
     "Новый поток выходит за конец потока LZ77 по адресу %1 (%2 байт) на %3 байт, они будут перезаписаны"},
    {R"~(No LZ77 stream starts at offset (\S+), so there is no stream for the new one to fit into; nothing was written)~",
     "По адресу %1 не начинается поток LZ77, новому потоку некуда поместиться; ничего не записано"},
    {R"~(The picture is (\d+) x (\d+) pixels, the geometry (\d+) x (\d+): places outside the picture took index 0)~",
     "Картинка %1 × %2 пикселей, а геометрия %3 × %4: места вне картинки получили индекс 0"},
    {R"~(The picture is (\d+) x (\d+) pixels, the geometry (\d+) x (\d+): the part of the picture outside it was not read)~",
     "Картинка %1 × %2 пикселей, а геометрия %3 × %4: часть картинки вне геометрии не прочитана"},
    {R"~(The picture is (\d+) x (\d+) pixels, the geometry (\d+) x (\d+): places outside the picture took index 0, and the part of the picture outside the geometry was not read)~",
     "Картинка %1 × %2 пикселей, а геометрия %3 × %4: места вне картинки получили индекс 0, а часть картинки вне "
     "геометрии не прочитана"},
    {R"~((\d+) pixels? ha(?:s|ve) a colour that is not among the first (\d+) colours of the palette and took index 0)~",
     "Пикселей с цветом не из первых %2 цветов палитры: %1, они получили индекс 0"},
    {R"~((\d+) pixels? ha(?:s|ve) a colour that the palette holds more than once and took its first index)~",
     "Пикселей с цветом, который в палитре повторяется: %1, они получили его первый индекс"},
    {R"~(The palette holds (\d+) colours, fewer than the (\d+) that (\d+) bits? per pixel can name)~",
     "В палитре %1 цветов, меньше %2, которые различает %3 бит на пиксель"},
    {R"~(The palette (?:file )?"?(.+?)"? gives (\d+) of the (\d+) colours of (\d+) bits? per pixel; the other (\d+) are (\S+))~",
     "Палитра «%1» даёт %2 из %3 цветов для %4 бит на пиксель; остальные %5 равны %6"},
    {R"~(The palette file "(.+)" cannot be read: every colour is (\S+))~",
     "Файл палитры «%1» не читается: все цвета равны %2"},
    {R"~(The palette file "(.+)" has no \[Main\] section: every colour is (\S+))~",
     "В файле палитры «%1» нет раздела [Main]: все цвета равны %2"},
    {R"~(The palette file "(.+)" cannot be read: (.+))~", "Файл палитры «%1» не читается: %2"},
    {R"~("(.+)" is a folder, not a palette file)~", "«%1» — это папка, а не файл палитры"},
    {R"~(Nothing to undo: the journal keeps no import into "(.+)")~", "Нечего отменять: журнал не хранит импорта в «%1»"},
    {R"~(The stream was written into "(.+)" at offset (\S+), but reading the file again failed: (.+))~",
     "Поток записан в «%1» по адресу %2, но перечитать файл не удалось: %3"},
    {R"~(Out of memory while drawing the picture)~", "Не хватило памяти, чтобы нарисовать картинку"},
    // The system's reasons, as a message quotes them.
    {R"~(No such file or directory)~", "нет такого файла или папки"},
    {R"~(Permission denied)~", "нет прав доступа"},
    {R"~(Is a directory)~", "это папка"},
    {R"~(Not a directory)~", "это не папка"},
    {R"~(No space left on device)~", "на диске нет места"},
    {R"~(Read-only file system)~", "файловая система только для чтения"},
    {R"~(File too large)~", "файл слишком велик"},
    {R"~(Disk quota exceeded)~", "превышена дисковая квота"},
};

// A table entry ready for use: the pattern already anchored and the template already decoded from
// UTF-8, so matching a line does neither again.
struct CompiledForm {
    QRegularExpression pattern;
    QString russian;
};

// Returns the compiled table in the order of kForms, which RussianLine relies on to decide between
// overlapping patterns. The reference stays valid until the program ends.
const std::vector<CompiledForm>& Forms() {
    // A function-local static is initialised on the first call only, so the patterns are compiled
    // when the first message needs them and not at program start.
    static const std::vector<CompiledForm> forms = [] {
        std::vector<CompiledForm> compiled;
        // The anchors make a form fit a whole line, so a known phrase inside a longer text does
        // not replace that text. The (?:…) around the pattern keeps both anchors in force even if
        // a form has alternatives at its top level. Decoding as UTF-8 matters on the English side
        // as well, because some patterns quote a Russian field name.
        for (const Form& form : kForms)
            compiled.push_back({QRegularExpression(QStringLiteral("^(?:%1)$").arg(QString::fromUtf8(form.english))),
                                QString::fromUtf8(form.russian)});
        return compiled;
    }();
    return forms;
}

// Gives the Russian text of one line, or the line itself when no form fits. For example, Cannot
// write file "a.gba". No space left on device captures a.gba and the system's reason; the name
// fits no form and stays, the reason becomes «на диске нет места», and the two fill %1 and %2.
QString RussianLine(const QString& line, int depth) {
    // Limits the nesting: the message itself is depth 0, parts down to depth 3 are still looked
    // up, and anything deeper is returned as it stands.
    if (depth > 3) return line;
    // The first form that matches wins, so a specific form must stand above a general one that
    // also fits. A palette file that "cannot be read: every colour is …" has its own entry above
    // the one ending in "cannot be read: (.+)"; in the other order the general entry would take
    // the line.
    for (const CompiledForm& form : Forms()) {
        const QRegularExpressionMatch match = form.pattern.match(line);
        if (!match.hasMatch()) continue;
        QString text = form.russian;
        // Substituted at once, so a quoted part that holds "%2" stays as it is.
        QStringList parts;
        // Capture 0 is the whole match, so the parts start at 1, and parts[n - 1] answers to %n.
        // Numbers and plain file names usually fit no form and come back as they were.
        for (int i = 1; i <= form.pattern.captureCount(); ++i) parts << RussianLine(match.captured(i), depth + 1);
        QString result;
        // One pass over the template, copying characters and replacing placeholders. The inserted
        // text goes straight to result and is not scanned again, which chained arg() calls would
        // not guarantee.
        for (qsizetype i = 0; i < text.size(); ++i) {
            // The check on i + 1 comes before the look at the next character, so a percent sign at
            // the very end of the template is copied and nothing is read past the end.
            if (text[i] == u'%' && i + 1 < text.size() && text[i + 1].isDigit()) {
                const int n = text[i + 1].digitValue();
                // A number without a matching group, such as %0 or %5 in a form with two groups,
                // is no placeholder: control falls through and the percent sign is copied like
                // other characters.
                if (n >= 1 && n <= parts.size()) {
                    result += parts[n - 1];
                    // Steps over the digit; the loop's own increment then leaves the percent sign
                    // behind.
                    ++i;
                    continue;
                }
            }
            result += text[i];
        }
        return result;
    }
    // Reached for unknown messages and, in the recursive calls, for captured values that are no
    // message at all.
    return line;
}

}  // namespace

// Works on each line separately because the patterns are anchored to one line. A message of
// several lines can so have some of them translated and the others left in place.
QString RussianCoreText(const QString& english) {
    // Empty lines are kept by split, so join restores the same number of lines and a blank line
    // between paragraphs survives.
    QStringList lines = english.split(u'\n');
    for (QString& line : lines) line = RussianLine(line, 0);
    return lines.join(u'\n');
}

// Expects UTF-8. The core words some texts in English and others in Russian, so each language
// needs the opposite conversion. In the Russian window a question already in Russian fits no
// English pattern and is shown as it came.
QString WindowText(const std::string& text) {
    if (CurrentLanguage() == Language::Russian) return RussianCoreText(QString::fromStdString(text));
    return CoreText(text);
}

}  // namespace korvane::ui
