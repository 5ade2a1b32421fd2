// The real file dialogs and boxes: their texts, buttons and options, and
// that each file dialog offers its last name and filter again.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "support/temp_dir.h"
#include "ui/dialogs.h"

using korvane::FileDialog;
using korvane::testing::TempDir;
using korvane::ui::QtDialogProvider;

namespace {

// Runs inspect on the modal dialog that the next call opens.
template <typename Dialog>
void WhenOpen(std::function<void(Dialog*)> inspect) {
    // The dialog calls under test block in their own event loop until the dialog ends, so the
    // inspector has to be queued before the call. A zero timer fires once that loop runs, when the
    // dialog is already up. The timer keeps its own copy of inspect, because WhenOpen has returned
    // by then; whatever inspect captures by reference must live until the dialog call returns.
    QTimer::singleShot(0, [inspect] {
        // The cast gives null both when no modal widget is open and when it is of another type, so
        // the check below covers both.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        inspect(dialog);
        // An inspector that only reads leaves the dialog open, and this ends the blocked call as a
        // cancel. One that accepted, clicked or closed has already hidden the dialog; rejecting it
        // again would replace its result.
        if (dialog->isVisible()) dialog->reject();
    });
}

QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

// The tests that open a dialog keep one order: queue the inspector with WhenOpen, make the
// blocking provider call, then compare what it returned. The class has no fields, so nothing
// passes between tests through it.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Captions and filters are separate columns because the type list shows a filter without its
    // last bracket, which is the pattern Qt matches by. "GBA (*.gba) (*.gba)" is shown as "GBA
    // (*.gba)". Both lists are compared by position, so they must keep the same order.
    void fileDialogsShowTheirFiltersExactly_data() {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("save");
        // In the third entry the caption and the pattern differ: it reads *.* but matches *.bin.
        // The row pins both.
        QTest::newRow("OpenRom") << int(FileDialog::OpenRom)
                                 << QStringList{"Все поддерживаемые форматы (*.gba; *.bin)", "GBA (*.gba)",
                                                "Бинарные файлы (*.*)", "Все файлы (*.*)"}
                                 << QStringList{"Все поддерживаемые форматы (*.gba; *.bin) (*.gba *.bin)",
                                                "GBA (*.gba) (*.gba)", "Бинарные файлы (*.*) (*.bin)",
                                                "Все файлы (*.*) (*)"}
                                 << "" << false;
        QTest::newRow("OpenBMP") << int(FileDialog::OpenBMP)
                                 << QStringList{"Картинки BMP (*.bmp)", "Все файлы (*.*)", "Картинки PNG (*.png)"}
                                 << QStringList{"Картинки BMP (*.bmp) (*.bmp)", "Все файлы (*.*) (*)",
                                                "Картинки PNG (*.png) (*.png)"}
                                 << "" << false;
        // Here the caption for all files has no bracket, unlike the one of OpenBMP, so its filter
        // carries the single "(*)" and the list shows the bare words.
        QTest::newRow("SaveBMP") << int(FileDialog::SaveBMP)
                                 << QStringList{"Картинки BMP (*.bmp)", "Все файлы", "Картинки PNG (*.png)"}
                                 << QStringList{"Картинки BMP (*.bmp) (*.bmp)", "Все файлы (*)",
                                                "Картинки PNG (*.png) (*.png)"}
                                 << "bmp" << true;
        QTest::newRow("SaveData") << int(FileDialog::SaveData)
                                  << QStringList{"Бинарные файлы (*.bin)", "Все файлы (*.*)"}
                                  << QStringList{"Бинарные файлы (*.bin) (*.bin)", "Все файлы (*.*) (*)"} << "bin"
                                  << true;
        // Shared by the two palette rows: the open dialog puts three entries before these, the
        // save dialog one.
        const QStringList palettes{"Палитры JASC-PAL (*.pal)", "Палитры GIMP (*.gpl)", "Палитры Adobe (*.act)",
                                   "Палитры GBA (*.gbapal)"};
        const QStringList paletteFilters{"Палитры JASC-PAL (*.pal) (*.pal)", "Палитры GIMP (*.gpl) (*.gpl)",
                                         "Палитры Adobe (*.act) (*.act)", "Палитры GBA (*.gbapal) (*.gbapal)"};
        QTest::newRow("OpenPLT") << int(FileDialog::OpenPLT) << QStringList{"Палитры (*.plt)", "Все палитры (*.plt; *.pal; *.gpl; *.act; *.gbapal)", "Все файлы"} + palettes
                                 << QStringList{"Палитры (*.plt) (*.plt)",
                                                "Все палитры (*.plt; *.pal; *.gpl; *.act; *.gbapal) (*.plt *.pal *.gpl *.act *.gbapal)",
                                                "Все файлы (*)"} + paletteFilters << ""
                                 << false;
        // The last entry here is the longest extension, so the suffix step of the test expects
        // "gbapal" after starting from "plt".
        QTest::newRow("SavePLT") << int(FileDialog::SavePLT) << QStringList{"Палитры (*.plt)"} + palettes
                                 << QStringList{"Палитры (*.plt) (*.plt)"} + paletteFilters << "plt" << true;
    }
    void fileDialogsShowTheirFiltersExactly() {
        QFETCH(int, dialog);
        QFETCH(QStringList, descriptions);
        QFETCH(QStringList, filters);
        QFETCH(QString, suffix);
        QFETCH(bool, save);
        QFileDialog fileDialog;
        // The dialog is configured but not shown, so its state can be read without an event loop.
        korvane::ui::ConfigureFileDialog(fileDialog, FileDialog(dialog));
        QCOMPARE(fileDialog.nameFilters(), filters);
        // fileTypeCombo is the object name inside Qt's own widget dialog. A native platform dialog
        // has no such child, so the next check fails if the configuration lets one be used.
        auto* combo = fileDialog.findChild<QComboBox*>("fileTypeCombo");
        QVERIFY(combo);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
        QCOMPARE(shown, descriptions);
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(fileDialog.defaultSuffix(), suffix);
        QCOMPARE(fileDialog.acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // The open dialogs use AnyFile too; with ExistingFile Qt would refuse a typed name that
        // does not exist.
        QCOMPARE(fileDialog.fileMode(), QFileDialog::AnyFile);
        QVERIFY(fileDialog.testOption(QFileDialog::DontConfirmOverwrite));
        if (save) {
            // Choosing an entry gives a name without extension that entry's.
            combo->setCurrentIndex(combo->count() - 1);
            // setCurrentIndex does not emit textActivated, which Qt keeps for a choice made by the
            // user, so the test emits it itself.
            emit combo->textActivated(combo->itemText(combo->count() - 1));
            const QString last = filters.last();
            // The part after the last "*." of "Картинки PNG (*.png) (*.png)" is "png)", and
            // dropping the bracket leaves "png". A filter ending in "(*)" names no extension, so
            // the suffix stays as it was: SaveData keeps "bin".
            QCOMPARE(fileDialog.defaultSuffix(), last.endsWith("(*)") ? suffix : last.section("*.", -1).chopped(1));
        }
    }

    void openDialogsAcceptANameThatDoesNotExist() {
        TempDir dir;
        QtDialogProvider provider;
        // The file is not created, so the name can come back only if the dialog does not insist on
        // an existing file.
        const auto missing = dir / "missing.gba";
        WhenOpen<QFileDialog>([&](QFileDialog* d) {
            d->findChild<QLineEdit*>("fileNameEdit")->setText(Q(missing));
            // QFileDialog declares accept as protected, while it is public in QDialog. The call is
            // virtual, so the file dialog's own accept still runs, with its handling of the typed
            // name and the suffix.
            static_cast<QDialog*>(d)->accept();
        });
        QCOMPARE(provider.AskFileName(nullptr, FileDialog::OpenRom), std::optional(missing));

        WhenOpen<QFileDialog>([](QFileDialog* d) { d->reject(); });
        QCOMPARE(provider.AskFileName(nullptr, FileDialog::OpenPLT), std::nullopt);
    }

    void saveDialogsAddTheSuffixAndReplaceWithoutAsking() {
        TempDir dir;
        // The target has to exist beforehand, or there would be nothing to replace and no reason
        // for a question.
        korvane::testing::WriteText(dir / "old.bin", "x");
        QtDialogProvider provider;
        WhenOpen<QFileDialog>([&](QFileDialog* d) {
            // The name typed next is relative, so the directory must be set for it to mean the
            // file in dir. "old" then becomes "old.bin" through the default suffix "bin".
            d->setDirectory(Q(dir.path()));
            d->findChild<QLineEdit*>("fileNameEdit")->setText("old");
            static_cast<QDialog*>(d)->accept();
        });
        QCOMPARE(provider.AskFileName(nullptr, FileDialog::SaveData), std::optional(dir / "old.bin"));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);  // no overwrite question was left open
    }

    void eachDialogOffersItsLastNameAndFilterAgain() {
        TempDir dir;
        // One provider serves all three calls, since the later ones must find what the first one
        // left.
        QtDialogProvider provider;
        const auto first = dir / "unpacked.bin";
        WhenOpen<QFileDialog>([&](QFileDialog* d) {
            // Index 1 is the all files entry, not the default 0, so that a remembered filter can
            // be told from a fresh dialog's.
            d->selectNameFilter(d->nameFilters().at(1));
            d->selectFile(Q(first));
            static_cast<QDialog*>(d)->accept();
        });
        QCOMPARE(provider.AskFileName(nullptr, FileDialog::SaveData), std::optional(first));

        // The pack command's dialog is the same SaveData: it offers that name.
        QString offeredFile, offeredFilter;
        WhenOpen<QFileDialog>([&](QFileDialog* d) {
            // value(0) gives an empty string when nothing is selected, where indexing the empty
            // list would be out of range.
            offeredFile = d->selectedFiles().value(0);
            offeredFilter = d->findChild<QComboBox*>("fileTypeCombo")->currentText();
            d->reject();
        });
        QCOMPARE(provider.AskFileName(nullptr, FileDialog::SaveData), std::nullopt);
        QCOMPARE(offeredFile, Q(first));
        QCOMPARE(offeredFilter, "Все файлы (*.*)");

        // Another dialog keeps its own: the first filter, no name.
        WhenOpen<QFileDialog>([&](QFileDialog* d) {
            offeredFilter = d->findChild<QComboBox*>("fileTypeCombo")->currentText();
            // The name field is read here instead of selectedFiles, which falls back to the shown
            // directory when no name is entered. This inspector closes nothing, so WhenOpen
            // cancels the dialog and the call returns nullopt.
            offeredFile = d->findChild<QLineEdit*>("fileNameEdit")->text();
        });
        QCOMPARE(provider.AskFileName(nullptr, FileDialog::SaveBMP), std::nullopt);
        QCOMPARE(offeredFilter, "Картинки BMP (*.bmp)");
        QCOMPARE(offeredFile, "");
    }

    void boxesHaveTheirCaptionIconAndButtons() {
        QtDialogProvider provider;
        WhenOpen<QMessageBox>([](QMessageBox* box) {
            QCOMPARE(box->windowTitle(), "Korvane");
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->text(), "File not found.");
            QCOMPARE(box->standardButtons(), QMessageBox::Ok);
            // The click ends the box's loop and lets ShowError return.
            box->button(QMessageBox::Ok)->click();
        });
        provider.ShowError(nullptr, "File not found.");

        WhenOpen<QMessageBox>([](QMessageBox* box) {
            QCOMPARE(box->windowTitle(), "Korvane");
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->standardButtons(), QMessageBox::Ok);
            QCOMPARE(box->text(), QString::fromUtf8("Размер запакованных данных: 7"));
            box->button(QMessageBox::Ok)->click();
        });
        provider.ShowMessage(nullptr, QString::fromUtf8("Размер запакованных данных: 7"));
    }

    void aBoxForAShortMessageHasRoomForItsWholeCaption() {
        // A title bar holds an icon and up to three buttons beside the
        // caption, about 28 pixels each, in a font often bold and larger.
        const auto roomNeeded = [](const QMessageBox* box) {
            QFont titleFont = box->font();
            titleFont.setBold(true);
            titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
            // Four places of 28 pixels, for the icon and three buttons, and 16 more make 128
            // pixels beside the caption's own width.
            return QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + 4 * 28 + 16;
        };
        // The texts are one character long, so the text cannot be what makes a box wide enough.
        const std::function<void(QtDialogProvider&)> boxes[] = {
            [](QtDialogProvider& p) { p.ShowError(nullptr, "."); },
            [](QtDialogProvider& p) { p.ShowMessage(nullptr, "7"); },
            [](QtDialogProvider& p) { p.Confirm(nullptr, "?"); },
        };
        for (const auto& open : boxes) {
            QtDialogProvider provider;
            int width = 0, needed = 0;
            WhenOpen<QMessageBox>([&](QMessageBox* box) {
                // The width is read while the box is open, after its layout has settled; both
                // numbers are compared once the call has returned.
                width = box->width();
                needed = roomNeeded(box);
                box->close();
            });
            open(provider);
            QVERIFY2(width >= needed, qPrintable(QString("%1 < %2").arg(width).arg(needed)));
        }
    }

    void confirmationIsYesOnlyForYes_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("yes");
        QTest::newRow("Enter takes the default Yes") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    }
    void confirmationIsYesOnlyForYes() {
        QFETCH(int, key);
        QFETCH(bool, yes);
        QtDialogProvider provider;
        WhenOpen<QMessageBox>([key](QMessageBox* box) {
            QCOMPARE(box->windowTitle(), "Confirm");
            QCOMPARE(box->icon(), QMessageBox::Question);
            QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
            // The key goes to the box itself. Return presses the default button, Yes, and Escape
            // presses No, which Qt takes as the escape button of a Yes and No box.
            QTest::keyClick(box, Qt::Key(key));
        });
        QCOMPARE(provider.Confirm(nullptr, "?"), yes);

        // Closing the box without pressing a button must count as No, like Escape.
        WhenOpen<QMessageBox>([](QMessageBox* box) { box->close(); });
        QCOMPARE(provider.Confirm(nullptr, "?"), false);
    }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
