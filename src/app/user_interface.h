// What the commands ask of whoever drives them: the window, korvane-cli, or a
// scripted stand-in in the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane {

// The window's lasting file dialogs; each remembers its last answer.
enum class FileDialog { OpenRom, OpenPLT, OpenBMP, SaveData, SaveBMP, SavePLT };

// The menu entries that start disabled.
enum class MenuItem { MOpenPLT, MImage, MExportImage, MImportImage };

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // A confirmed path, or nothing when the dialog was cancelled. An open
    // dialog may return a path that names no file.
    virtual std::optional<std::filesystem::path> AskFileName(FileDialog dialog) = 0;

    // The path AskFileName would give, where it is known without asking
    // anyone (a script's argument), so that a command can start writing the
    // file before it would ask; nothing where the user would be asked.
    virtual std::optional<std::filesystem::path> KnownFileName(FileDialog /*dialog*/) { return std::nullopt; }

    // The plain message box with its OK button.
    virtual void ShowMessage(const std::string& text) = 0;

    // Something the command did that the user may not expect, reported
    // without stopping it: korvane-cli prints it on standard error, the
    // window shows it in its status bar until the next command.
    virtual void Warn(const std::string& text) = 0;

    // The confirmation box; true only for Yes.
    virtual bool Confirm(const std::string& question) = 0;

    // The progress window. SetProgressMax throws Error for a value below 0.
    virtual void SetProgressMax(std::int32_t maximum) = 0;
    virtual void ShowProgress() = 0;
    virtual void SetProgress(std::int32_t value) = 0;
    virtual void HideProgress() = 0;

    virtual void EnableMenuItem(MenuItem item) = 0;
};

// Hides the progress window when a command leaves its scope, however it leaves.
class ProgressWindowScope {
public:
    explicit ProgressWindowScope(UserInterface& ui) : ui_(ui) { ui_.ShowProgress(); }
    ~ProgressWindowScope() { Hide(); }
    void Hide() {
        if (shown_) ui_.HideProgress();
        shown_ = false;
    }
    ProgressWindowScope(const ProgressWindowScope&) = delete;
    ProgressWindowScope& operator=(const ProgressWindowScope&) = delete;

private:
    UserInterface& ui_;
    bool shown_ = true;
};

}  // namespace korvane
