// The window's two languages: every text of every window (captions, menus,
// titles, tool tips, table headers, list items, the status lines) is English
// in English and Russian in Russian, switching back and forth leaves no text
// of the other language behind, Qt's own dialogs follow, and the choice
// outlives the run while --lang holds for one start.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "app/stream_slot.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "scripted_dialogs.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "ui/language.h"
#include "ui/preview_window.h"
#include "ui/program.h"
#include "ui/scan_window.h"

using korvane::FileDialog;
using korvane::testing::Bytes;
using korvane::testing::TempDir;
using korvane::testing::WriteBytes;
using korvane::testing::WriteText;
using korvane::ui::CurrentLanguage;
using korvane::ui::Language;
using korvane::ui::ProgramWindows;
using korvane::ui::SetLanguage;
using korvane::ui::testing::ScriptedDialogs;

// QTest columns hold their values in QVariant, which needs these types declared as metatypes. The
// macro has to stand outside any namespace and before the first addColumn or QFETCH that uses the
// type.
Q_DECLARE_METATYPE(Language)
Q_DECLARE_METATYPE(std::optional<Language>)
Q_DECLARE_METATYPE(korvane::StreamSlot)

namespace {

// Each call opens the same file in dir anew, so a second call stands for the next start of the
// program and reads what the first one stored. The explicit path and IniFormat keep the tests away
// from the user's own settings. The directory must outlive the returned object.
std::shared_ptr<QSettings> Memory(const TempDir& dir) {
    return std::make_shared<QSettings>(QString::fromStdString((dir / "korvane.conf").string()), QSettings::IniFormat);
}

// A ROM with one stream at 0x100 that the ROM points at, so that the search
// lists it with its pointer.
Bytes StreamRom() {
    // The filler covers the whole ROM first; the header, the body and the pointer are then copied
    // over it.
    Bytes rom(0x400, 0xEE);
    const Bytes data = korvane::testing::TileGraphics(0x100, 1);
    const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(data.size()));
    const Bytes body = korvane::PackLZ(data, false);
    std::copy(header.begin(), header.end(), rom.begin() + 0x100);
    // The body follows the four bytes of the header. It must end before 0x3F0, or the pointer
    // would overwrite its tail.
    std::copy(body.begin(), body.end(), rom.begin() + 0x104);
    // Little-endian 0x08000100: offset 0x100 in the address range where the GBA maps the
    // cartridge, from 0x08000000.
    const Bytes pointer = {0x00, 0x01, 0x00, 0x08};
    std::copy(pointer.begin(), pointer.end(), rom.begin() + 0x3F0);
    return rom;
}

// Every program with all its windows made and each of its status lines
// showing: a file open (named by digits only, so that its name is of no
// language), a search done, the pointer over the preview's picture and the
// preview's palette.
struct Program {
    // Members are made in this order and destroyed in reverse: windows needs dialogs and dir while
    // it is made, and it is gone before dir is.
    TempDir dir;
    // Owned by windows through the unique_ptr below. This plain pointer is for queueing answers
    // and reading what was shown, and is valid as long as windows is.
    ScriptedDialogs* dialogs = new ScriptedDialogs;
    ProgramWindows windows{std::unique_ptr<korvane::ui::DialogProvider>(dialogs), Memory(dir)};

    Program() {
        WriteBytes(dir / "0.gba", StreamRom());
        windows.FMain.OpenFileByName(dir / "0.gba");
        windows.FMain.Preview().Redraw();
        korvane::ui::ScanWindow& scan = windows.FMain.Scan();
        // The spy must exist before Start, or a signal sent early would be missed. The wait runs
        // the event loop, so the search can report, for up to ten seconds.
        QSignalSpy finished(&scan, &korvane::ui::ScanWindow::Finished);
        scan.Start();
        finished.wait(10000);
    }
    // The order fixes the order of the lines in AllTexts, whose lists are compared element by
    // element between programs and languages.
    QList<QWidget*> Windows() {
        return {&windows.FMain, &windows.TimerF, &windows.FAbout, &windows.FMain.Preview(), &windows.FMain.Scan()};
    }
};

// What a window shows in words, one line per text, named by where it is.
QStringList Texts(QWidget* window) {
    QStringList texts;
    // Empty texts give no line, so a text that is missing in one language shows up as a different
    // number of lines. The arg call with three values fills all places at once, so a "%1" inside a
    // text is left alone.
    const auto add = [&texts](const QObject* object, const char* what, const QString& text) {
        if (!text.isEmpty()) texts << QStringLiteral("%1.%2: %3").arg(object->objectName(), what, text);
    };
    add(window, "title", window->windowTitle());
    // findChildren does not return the window itself, so it is put first.
    QList<QObject*> objects{window};
    objects += window->findChildren<QObject*>();
    for (QObject* object : objects) {
        // A menu is a window of its own, so widget->window() gives the menu and not the window it
        // belongs to. The condition below lets such widgets through and drops those of other
        // top-level windows, which would otherwise be listed twice.
        if (auto* widget = qobject_cast<QWidget*>(object)) {
            // Another window's, listed with that window.
            if (widget->window() != window && !qobject_cast<QMenu*>(widget->window())) continue;
            // The open file's path is the user's name.
            if (widget->objectName() != "FileInfo") add(widget, "tip", widget->toolTip());
        }
        // The core's messages are English in both languages.
        if (auto* label = qobject_cast<QLabel*>(object); label && label->objectName() != "PreviewFault")
            add(label, "text", label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(object)) add(button, "text", button->text());
        if (auto* group = qobject_cast<QGroupBox*>(object)) add(group, "title", group->title());
        if (auto* menu = qobject_cast<QMenu*>(object)) {
            // The menu bar's overflow: Qt's list of the bar's own items.
            if (menu->objectName().isEmpty() && qobject_cast<QMenuBar*>(menu->parent())) continue;
            add(menu, "title", menu->title());
            // Its title is listed above; its items are left out of every comparison.
            if (menu->objectName() == "MRecent") continue;
            for (QAction* item : menu->actions()) {
                add(item, "text", item->text());
                // An action without a tool tip of its own returns one made from its text, so such
                // an item gives two lines that must both follow the language.
                add(item, "tip", item->toolTip());
            }
        }
        if (auto* box = qobject_cast<QComboBox*>(object))
            for (int i = 0; i < box->count(); ++i) add(box, "item", box->itemText(i));
        if (auto* table = qobject_cast<QTableWidget*>(object)) {
            // Every column needs a header item and every cell an item, since Qt returns null for
            // one that was not set.
            for (int c = 0; c < table->columnCount(); ++c) {
                add(table, "header", table->horizontalHeaderItem(c)->text());
                for (int r = 0; r < table->rowCount(); ++r) {
                    add(table, "cell", table->item(r, c)->text());
                    add(table, "cell tip", table->item(r, c)->toolTip());
                }
            }
        }
    }
    return texts;
}

// Call this after SetLanguage: the hover is repeated here so that its status line is worded in the
// current language and is present in each list compared.
QStringList AllTexts(Program& p) {
    // The line under the pointer is said afresh as it moves.
    emit p.windows.FMain.Preview().View()->Hovered(1, 1);
    QStringList texts;
    for (QWidget* window : p.Windows()) texts += Texts(window);
    return texts;
}

// The texts that are the same in both languages: the language menu names
// each language in itself.
bool Bilingual(const QString& line) {
    // The colon and space before the name tie it to the start of the text as Texts writes it, so a
    // longer text that merely ends in "English" is still checked.
    return line.endsWith(": Язык / Language") || line.endsWith(": Русский") || line.endsWith(": English");
}

// Latin words a Russian text may hold: names, abbreviations, file types.
const QStringList kLatinInRussian = {"BPP", "LZ", "BMP", "PNG", "GBA", "ROM", "VRAM", "Linear", "Korvane",
                                     "TimerF", "BIOS", "plt", "gba", "bin", "bmp", "png", "pal", "DS", "RLE"};

// Returns the lines that hold words of the other language. The two directions differ: English text
// may hold no Cyrillic letter at all, while Russian text may hold single Latin letters and the
// listed words. The list is matched with case, so "gba" and "GBA" are both in it.
QStringList Foreign(const QStringList& texts, Language language) {
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    static const QRegularExpression number(QStringLiteral("0x[0-9A-F]+|\\$[0-9A-F]+"));
    QStringList foreign;
    for (const QString& line : texts) {
        if (Bilingual(line)) continue;
        // Cuts off the "object.what: " part, whose names are Latin in both languages. Numbers go
        // too, because their hex digits would look like words: "$1AB" would leave "AB".
        const QString text = line.mid(line.indexOf(": ") + 2).remove(number);
        if (language == Language::English) {
            if (text.contains(cyrillic)) foreign << line;
            continue;
        }
        for (auto words = latinWord.globalMatch(text); words.hasNext();)
            if (!kLatinInRussian.contains(words.next().captured())) {
                foreign << line;
                // One foreign word is enough; without the break a line would be reported once for
                // each.
                break;
            }
    }
    return foreign;
}

const QRegularExpression kCyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));

// Qt's file dialog's own captions and buttons.
QStringList FileDialogTexts() {
    // A new dialog for each call, so its captions are made in the language set at that moment.
    QFileDialog fileDialog;
    korvane::ui::ConfigureFileDialog(fileDialog, FileDialog::OpenRom);
    QStringList texts;
    for (QAbstractButton* button : fileDialog.findChild<QDialogButtonBox*>()->buttons()) texts << button->text();
    // These are the object names Qt gives the labels of its own widget dialog.
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
        texts << fileDialog.findChild<QLabel*>(name)->text();
    texts << fileDialog.nameFilters();
    // Foreign drops everything up to the first ": ". Without this prefix a text with no colon
    // would lose its first character, since indexOf gives -1 and the cut starts at 1.
    for (QString& text : texts) text.prepend("QFileDialog: ");
    return texts;
}

}  // namespace

// The language is shared by the whole process, not kept by a window, so a test that switches it
// affects every window alive and those made later.
class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this after every test function and every data row, also when one fails or skips,
    // so each starts in Russian.
    void cleanup() { SetLanguage(Language::Russian); }

    void everyTextIsInTheLanguageChosenAndSwitchingLeavesNothingBehind() {
        // Today's texts: a program that never switched.
        QStringList russian;
        {
            // Built and destroyed before any switch, so that its texts are a reference which later
            // lists can be measured against.
            Program p;
            russian = AllTexts(p);
        }
        QCOMPARE(Foreign(russian, Language::Russian).join(" / "), QString());
        // Guards the check above from passing on a nearly empty list, as it would if Texts found
        // little.
        QVERIFY(russian.size() > 60);

        Program p;
        SetLanguage(Language::English);
        const QStringList english = AllTexts(p);
        QCOMPARE(Foreign(english, Language::English), QStringList());
        // Catches a text that is empty in one of the languages, which Foreign cannot see because
        // Texts leaves it out.
        QCOMPARE(english.size(), russian.size());
        // Windows made after the switch start in English.
        {
            // Made while p is still alive and the language is English; its texts must equal those
            // of a program that was switched.
            Program late;
            QCOMPARE(AllTexts(late), english);
        }
        // Two rounds, so that a text which changes only on the first switch, or is built from its
        // previous wording, is found in either direction.
        for (int round = 0; round < 2; ++round) {
            SetLanguage(Language::Russian);
            QCOMPARE(AllTexts(p), russian);
            SetLanguage(Language::English);
            QCOMPARE(AllTexts(p), english);
        }
    }

    void englishCaptionsFitTheirPlaces() {
        // The main window's fields sit at fixed places; a caption must not
        // run under the field beside it.
        Program p;
        SetLanguage(Language::English);
        QWidget* panel = p.windows.FMain.Panel1;
        // Direct children only: their geometries are all in the panel's coordinates and can be
        // intersected as they are.
        for (QLabel* label : panel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            for (QWidget* field : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (field == label || qobject_cast<QLabel*>(field)) continue;
                QVERIFY2(!label->geometry().intersects(field->geometry()),
                         qPrintable(label->text() + " overlaps " + field->objectName()));
            }
        }
    }

    void theMenuSwitchesAndTheNextStartKeepsTheChoice() {
        TempDir dir;
        {
            // The inner scope is the first run: its windows and settings are gone before the file
            // is opened again below.
            ProgramWindows windows{std::make_unique<ScriptedDialogs>(), Memory(dir)};
            QVERIFY(windows.FMain.MRussian->isChecked());
            windows.FMain.MEnglish->trigger();
            QCOMPARE(CurrentLanguage(), Language::English);
            QCOMPARE(windows.FMain.MFileOpen->text(), "Open file");
            QVERIFY(windows.FMain.MEnglish->isChecked());
            QVERIFY(!windows.FMain.MRussian->isChecked());
        }
        const auto memory = Memory(dir);
        // With no argument given, English can come only from the file, as the fallback is Russian.
        QCOMPARE(korvane::ui::StartLanguage(std::nullopt, memory.get()), Language::English);
        SetLanguage(Language::English);
        ProgramWindows windows{std::make_unique<ScriptedDialogs>(), memory};
        QVERIFY(windows.FMain.MEnglish->isChecked());
        windows.FMain.MRussian->trigger();
        QCOMPARE(windows.FMain.MFileOpen->text(), QString::fromUtf8("Открыть файл"));
        // English was stored before, so reading Russian through a new settings object shows that
        // the second choice replaced it and is not just the fallback.
        QCOMPARE(korvane::ui::StartLanguage(std::nullopt, Memory(dir).get()), Language::Russian);
    }

    void startLanguageIsTheArgumentElseTheSavedOneElseRussian_data() {
        QTest::addColumn<std::optional<Language>>("argument");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<Language>("expected");
        // An empty saved text means that the key is not written at all, as on a first start.
        QTest::newRow("nothing") << std::optional<Language>() << QString() << Language::Russian;
        QTest::newRow("saved en") << std::optional<Language>() << "en" << Language::English;
        QTest::newRow("saved ru") << std::optional<Language>() << "ru" << Language::Russian;
        // A stored code the program does not know must count as nothing stored.
        QTest::newRow("saved unknown") << std::optional<Language>() << "de" << Language::Russian;
        QTest::newRow("--lang en over ru") << std::optional(Language::English) << "ru" << Language::English;
        QTest::newRow("--lang ru over en") << std::optional(Language::Russian) << "en" << Language::Russian;
    }
    void startLanguageIsTheArgumentElseTheSavedOneElseRussian() {
        QFETCH(std::optional<Language>, argument);
        QFETCH(QString, saved);
        QFETCH(Language, expected);
        TempDir dir;
        const auto memory = Memory(dir);
        if (!saved.isEmpty()) memory->setValue("window/language", saved);
        QCOMPARE(korvane::ui::StartLanguage(argument, memory.get()), expected);
        // Without settings the saved value cannot matter, so only the argument or Russian remains,
        // in every row.
        QCOMPARE(korvane::ui::StartLanguage(argument, nullptr), argument.value_or(Language::Russian));
    }

    void theCommandsBoxesSpeakTheWindowsLanguage() {
        // The export's message and the import's question, worded by the core.
        for (const Language language : {Language::Russian, Language::English}) {
            SetLanguage(language);
            // A new program for each language, so that the recorded errors, messages and questions
            // start empty and the counts below hold.
            Program p;
            auto& main = p.windows.FMain;
            // The offset field is hexadecimal, so this is 0x100, where StreamRom puts its stream.
            main.GoOff->setText("100");
            main.ColNum->setText("1");
            main.RowNum->setText("1");
            WriteText(p.dir / "0.plt", "[Main]\n00=000000\n01=0000FF\n");
            main.OpenPaletteByName(p.dir / "0.plt");
            // The answer must be waiting before the trigger, since the command asks for its file
            // name while it runs. The export writes 0.bmp, which the import then reads, so the two
            // commands cannot change places.
            p.dialogs->Answer(FileDialog::SaveBMP, p.dir / "0.bmp");
            main.MExportImage->trigger();
            p.dialogs->Answer(FileDialog::OpenBMP, p.dir / "0.bmp");
            main.MImportImage->trigger();
            // Checked before the counts, so that a command that failed shows its own error text
            // instead of a wrong number.
            QCOMPARE(p.dialogs->errors, QStringList());
            QCOMPARE(p.dialogs->messages.size(), 1);
            QCOMPARE(p.dialogs->questions.size(), 1);
            const QString message = p.dialogs->messages[0], question = p.dialogs->questions[0];
            if (language == Language::English) {
                QVERIFY2(QRegularExpression("^Packed data size: \\d+$").match(message).hasMatch(), qPrintable(message));
                QVERIFY2(question.startsWith("Packed picture size: ") && !question.contains(kCyrillic),
                         qPrintable(question));
            } else {
                QVERIFY2(message.startsWith(QString::fromUtf8("Размер запакованных данных: ")), qPrintable(message));
                QVERIFY2(question.startsWith(QString::fromUtf8("Размер сжатого изображения: ")), qPrintable(question));
            }
        }
    }

    void theImportsStreamLinesSpeakTheWindowsLanguage_data() {
        QTest::addColumn<korvane::StreamSlot>("slot");
        QTest::addColumn<QString>("english");
        // Fills a slot directly. past and overwritten are given, not worked out from the sizes:
        // newPacked is 0x40 in every row. An old size of nullopt means that no stream was found at
        // the offset.
        const auto slot = [](std::uint64_t position, std::uint64_t fileSize, std::optional<std::uint32_t> old,
                             std::uint64_t past, std::uint64_t overwritten) {
            korvane::StreamSlot s;
            s.position = position;
            s.fileSize = fileSize;
            s.oldPacked = old;
            s.newPacked = 0x40;
            s.past = past;
            s.overwritten = overwritten;
            return s;
        };
        // The offset 0x800 lies beyond the file's 0x400 bytes. Offsets are worded in hexadecimal,
        // byte counts in decimal.
        QTest::newRow("past the end") << slot(0x800, 0x400, std::nullopt, 0, 0)
                                      << "The file ends before offset 800 and will grow.";
        QTest::newRow("no stream") << slot(0x100, 0x400, std::nullopt, 0, 0)
                                   << "No packed stream starts at offset 100: the offset may be mistyped.";
        // The rows with 1, 2, 12 and 22 bytes cover the forms of the Russian word for byte, which
        // all have to be recognised, and the English singular.
        QTest::newRow("1 byte") << slot(0x100, 0x400, 0x20u, 1, 1)
                                << "The new stream runs 1 byte past the end of the old one; that data will be overwritten.";
        QTest::newRow("2 bytes (байта)")
            << slot(0x100, 0x400, 0x20u, 2, 2)
            << "The new stream runs 2 bytes past the end of the old one; that data will be overwritten.";
        QTest::newRow("12 bytes (байт)")
            << slot(0x100, 0x400, 0x20u, 12, 12)
            << "The new stream runs 12 bytes past the end of the old one; that data will be overwritten.";
        // The old stream ends at 0x3F0 + 0x06 = 0x3F6, which leaves 0x400 - 0x3F6 = 10 bytes of
        // the file after it. The other 12 of the 22 lie beyond its end, so the sentence gets its
        // bracket.
        QTest::newRow("22 bytes, 10 in the file")
            << slot(0x3F0, 0x400, 0x06u, 22, 10)
            << "The new stream runs 22 bytes past the end of the old one (10 of them within the file); that data "
               "will be overwritten.";
    }
    void theImportsStreamLinesSpeakTheWindowsLanguage() {
        QFETCH(korvane::StreamSlot, slot);
        QFETCH(QString, english);
        // The line comes from the core itself and is not typed here, so a change of its Russian
        // wording that CoreText does not follow fails this test.
        const std::string line = korvane::SlotQuestionLine(slot);
        const std::string question = "Размер сжатого изображения: 5C, хотите записать его в файл?\n" + line;
        // In Russian the text must come back unchanged; cleanup has left Russian set for each row.
        QCOMPARE(korvane::ui::CoreText(question), QString::fromStdString(question));
        SetLanguage(Language::English);
        QCOMPARE(korvane::ui::CoreText(question), "Packed picture size: 5C. Write it into the file?\n" + english);
        // Any other text of the core stays as it is.
        QCOMPARE(korvane::ui::CoreText("File not found"), "File not found");
    }

    void qtDialogsFollowTheLanguage() {
        SetLanguage(Language::English);
        const QStringList english = FileDialogTexts();
        // Qt's own button text still has its mnemonic mark, hence the ampersand.
        QVERIFY2(english.contains("QFileDialog: &Open"), qPrintable(english.join(" | ")));
        QVERIFY(english.contains("QFileDialog: Cancel"));
        QVERIFY(english.contains("QFileDialog: All supported formats (*.gba; *.bin) (*.gba *.bin)"));
        QCOMPARE(Foreign(english, Language::English), QStringList());

        SetLanguage(Language::Russian);
        const QStringList russian = FileDialogTexts();
        // The program's own filter is checked before the possible skip, because it does not depend
        // on Qt's translation file.
        QVERIFY(russian.contains(QString::fromUtf8("QFileDialog: Все поддерживаемые форматы (*.gba; *.bin) (*.gba *.bin)")));
        if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm"))
            QSKIP("Qt's Russian texts are not installed (qt6-translations-l10n)");
        // Needs Qt's Russian file: without it the buttons and labels stay English and would be
        // listed as foreign.
        QCOMPARE(Foreign(russian, Language::Russian).join(" / "), QString());
        QVERIFY2(russian.contains(QString::fromUtf8("QFileDialog: Отмена")), qPrintable(russian.join(" | ")));
    }
};

QTEST_MAIN(LanguageTest)
#include "language_test.moc"
