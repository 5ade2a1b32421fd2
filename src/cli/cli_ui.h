// The user-interface operations answered from the command line: each file
// dialog gets the path given for it, the question gets a fixed answer, and
// progress goes to standard error as a bar when that is a terminal.
#pragma once

#include <map>

#include "app/gauge.h"
#include "app/user_interface.h"

namespace korvane::cli {

class CliUi : public UserInterface {
public:
    CliUi();

    void SetPath(FileDialog dialog, std::filesystem::path path) { paths_[dialog] = std::move(path); }
    void SetConfirmAnswer(bool yes) { confirmAnswer_ = yes; }

    std::optional<std::filesystem::path> AskFileName(FileDialog dialog) override;
    std::optional<std::filesystem::path> KnownFileName(FileDialog dialog) override { return AskFileName(dialog); }
    void ShowMessage(const std::string& text) override { lastMessage_ = text; }
    // "korvane-cli: warning: ..." on standard error, clear of the progress bar.
    void Warn(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    void SetProgressMax(std::int32_t maximum) override;
    void ShowProgress() override;
    void SetProgress(std::int32_t value) override;
    void HideProgress() override;
    // MImage is enabled by every completed reading of the ROM file.
    void EnableMenuItem(MenuItem item) override { romRead_ = romRead_ || item == MenuItem::MImage; }

    // Whether the ROM file has been read whole at least once.
    bool RomRead() const { return romRead_; }

    const std::string& LastMessage() const { return lastMessage_; }

private:
    void DrawBar();

    std::map<FileDialog, std::filesystem::path> paths_;
    bool confirmAnswer_ = true;
    bool barEnabled_ = false;
    bool barShown_ = false;
    bool romRead_ = false;
    GaugeModel gauge_;
    std::string lastMessage_;
};

}  // namespace korvane::cli
