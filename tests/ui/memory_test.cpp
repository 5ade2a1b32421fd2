// What the window remembers from one run to the next, kept in a settings file
// of the test's own: the recent files of the "Файл" menu and the names and
// filters the file dialogs last took. The fields always start at their
// defaults.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <memory>

#include "scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/program.h"

using korvane::FileDialog;
using korvane::testing::TempDir;
using korvane::testing::WriteBytes;
using korvane::ui::ProgramWindows;
using korvane::ui::QtDialogProvider;
using korvane::ui::testing::ScriptedDialogs;

namespace {

// Plays two runs of the program inside one process. Each test builds its windows or dialog
// provider over a settings object on one path, lets an inner scope destroy them, then builds a
// second set over the same path and asks what came back. The temporary directory is declared
// before everything that uses it, so it outlives both runs. Each call here makes a new settings
// object, so the runs share the path but not the object.
std::shared_ptr<QSettings> Memory(const TempDir& dir) {
    return std::make_shared<QSettings>(QString::fromStdString((dir / "korvane.conf").string()), QSettings::IniFormat);
}

// Keeps the menu's own order and takes every action, so comparing the result with a list also
// proves that the menu holds no extra entries.
QStringList Captions(QMenu* menu) {
    QStringList captions;
    for (QAction* item : menu->actions()) captions << item->text();
    return captions;
}

QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

class MemoryTest : public QObject {
    Q_OBJECT

private slots:
    void recentFilesSurviveARestart() {
        TempDir dir;
        QStringList expected;
        // Nine files for a list that keeps eight: the first one opened, rom0, has to fall off the
        // end.
        for (int i = 0; i < 9; ++i) WriteBytes(dir / ("rom" + std::to_string(i) + ".gba"), {1, 2, 3});
        {
            ProgramWindows windows{std::make_unique<ScriptedDialogs>(), Memory(dir)};
            QVERIFY(!windows.FMain.MRecent->isEnabled());
            for (int i = 0; i < 9; ++i) windows.FMain.OpenFileByName(dir / ("rom" + std::to_string(i) + ".gba"));
            windows.FMain.OpenFileByName(dir / "rom4.gba");        // again: moves to the top
            windows.FMain.OpenFileByName(dir / "missing.gba");     // not opened: not remembered
            // The result is rom4, rom8, rom7, rom6, rom5, rom3, rom2, rom1, newest first, with
            // rom4 listed once.
            expected << Q(dir / "rom4.gba");
            for (int i = 8; i >= 1; --i)
                if (i != 4) expected << Q(dir / ("rom" + std::to_string(i) + ".gba"));
            QCOMPARE(windows.FMain.RecentFiles(), expected);
        }
        ProgramWindows again{std::make_unique<ScriptedDialogs>(), Memory(dir)};
        QCOMPARE(again.FMain.RecentFiles(), expected);
        QVERIFY(again.FMain.MRecent->isEnabled());
        QCOMPARE(Captions(again.FMain.MRecent), expected);
        QCOMPARE(again.FMain.GoOff->text(), "0");  // the fields start as always
        // Entry 3 is rom6. Opening it moves it to the front of the live list, while `expected`
        // keeps the old order to compare with.
        again.FMain.MRecent->actions().at(3)->trigger();
        QCOMPARE(Q(again.FMain.workspace().RomFileName), expected.at(3));
        QCOMPARE(again.FMain.RecentFiles().front(), expected.at(3));
    }

    void dialogsOfferTheirLastChoiceInTheNextRun() {
        TempDir dir;
        const auto chosen = dir / "sprites.bin";
        {
            QtDialogProvider provider(Memory(dir));
            // Has to be queued before the call below, which blocks in the modal dialog's own event
            // loop; the timer fires inside that loop.
            QTimer::singleShot(0, [&] {
                auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(d);
                d->selectNameFilter(d->nameFilters().at(1));
                d->selectFile(Q(chosen));
                // accept() is protected in QFileDialog but public in QDialog, so the call goes
                // through the base and still reaches the override.
                static_cast<QDialog*>(d)->accept();
            });
            QCOMPARE(provider.AskFileName(nullptr, FileDialog::SaveData), std::optional(chosen));
        }
        QtDialogProvider provider(Memory(dir));
        QString offeredFile, offeredFilter, otherFile;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            offeredFile = d->selectedFiles().value(0);
            // The object name belongs to Qt's own widget dialog; a native dialog has no such
            // child.
            offeredFilter = d->findChild<QComboBox*>("fileTypeCombo")->currentText();
            d->reject();
        });
        QCOMPARE(provider.AskFileName(nullptr, FileDialog::SaveData), std::nullopt);
        QCOMPARE(offeredFile, Q(chosen));
        QCOMPARE(offeredFilter, QString::fromUtf8("Все файлы (*.*)"));
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            otherFile = d->findChild<QLineEdit*>("fileNameEdit")->text();
            d->reject();
        });
        QCOMPARE(provider.AskFileName(nullptr, FileDialog::OpenRom), std::nullopt);
        QCOMPARE(otherFile, "");  // each dialog keeps its own
    }
};

QTEST_MAIN(MemoryTest)
#include "memory_test.moc"
