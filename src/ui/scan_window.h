// The window "Поиск LZ77-потоков": scans the open file for LZ77 streams away
// from the UI thread, lists them in a table that sorts by any column, and
// puts the offset of a chosen row into the main window's offset field.
#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/workspace.h"
#include "scan/stream_scan.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace korvane::ui {

class ScanWindow : public QWidget {
    Q_OBJECT
public:
    // chosen receives the offset of the row the user picks.
    ScanWindow(const Workspace& workspace, std::function<void(std::uint32_t)> chosen, QWidget* parent = nullptr);
    ~ScanWindow() override;

    // Starts a scan of the file as it is now with the options of the fields.
    void Start();
    // Asks a running scan to stop; what it found so far stays listed.
    void Stop();
    bool Running() const { return running_ != nullptr; }
    // Forgets the list and any scan under way (waiting for it to stop): the
    // file it was of has changed.
    void Clear();

    QTableWidget* Table() const { return table_; }
    QComboBox* Alignment() const { return alignment_; }
    QLineEdit* MinSize() const { return minSize_; }
    QLineEdit* MaxSize() const { return maxSize_; }
    QCheckBox* All() const { return all_; }
    QComboBox* Codecs() const { return codecs_; }
    QPushButton* StartButton() const { return start_; }
    QString StatusText() const;

signals:
    void Finished();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Run;
    // What the status line says of the last search, while it says it.
    struct Tally {
        std::size_t streams;
        bool stopped;
    };
    void Show(const ScanResult& result, const std::vector<PointerTally>& pointers);
    void ShowTally();
    // The texts of the cells that are words, in the language in force.
    void ShowCellTexts();
    void ChooseRow(int row);
    void ShowError(const QString& text);

    const Workspace& workspace_;
    std::function<void(std::uint32_t)> chosen_;
    QComboBox* alignment_;
    QLineEdit* minSize_;
    QLineEdit* maxSize_;
    QCheckBox* all_;
    QComboBox* codecs_;  // data: the scan's codec bits
    QPushButton* start_;
    QProgressBar* progress_;
    QTableWidget* table_;
    QLabel* status_;
    QTimer* poll_;
    std::shared_ptr<Run> running_;
    std::optional<Tally> tally_;
};

}  // namespace korvane::ui
