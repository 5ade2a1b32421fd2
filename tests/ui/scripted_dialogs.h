// Dialogs and boxes that answer from a script and record what they were
// asked, so that a test drives the real window without a modal box open.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "ui/dialogs.h"

namespace korvane::ui::testing {

class ScriptedDialogs : public DialogProvider {
public:
    // Answers for the next use of each dialog; none queued = cancelled.
    std::map<FileDialog, std::deque<std::optional<std::filesystem::path>>> fileAnswers;
    std::deque<bool> confirmAnswers;  // none queued = No
    std::deque<RomPaletteChoice> romPaletteAnswers;  // none queued = cancelled
    std::deque<std::filesystem::path> folderAnswers;   // none queued = cancelled
    // Runs while a dialog or box is "open", before it answers.
    std::function<void()> beforeAnswer;

    std::vector<FileDialog> dialogsAsked;
    QStringList messages;
    QStringList questions;
    std::vector<bool> questionsWarned;  // for each question: asked with No as the default
    QStringList errors;

    void Answer(FileDialog dialog, std::optional<std::filesystem::path> path) {
        fileAnswers[dialog].push_back(std::move(path));
    }

    std::optional<std::filesystem::path> AskFileName(QWidget*, FileDialog dialog) override {
        dialogsAsked.push_back(dialog);
        if (beforeAnswer) beforeAnswer();
        auto& queue = fileAnswers[dialog];
        if (queue.empty()) return std::nullopt;
        auto answer = queue.front();
        queue.pop_front();
        return answer;
    }
    void ShowMessage(QWidget*, const QString& text) override {
        if (beforeAnswer) beforeAnswer();
        messages << text;
    }
    bool ConfirmWarned(QWidget* parent, const QString& question) override {
        const bool answer = Confirm(parent, question);
        questionsWarned.back() = true;
        return answer;
    }
    bool Confirm(QWidget*, const QString& question) override {
        if (beforeAnswer) beforeAnswer();
        questions << question;
        questionsWarned.push_back(false);
        if (confirmAnswers.empty()) return false;
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    void ShowError(QWidget*, const QString& text) override { errors << text; }
    std::optional<RomPaletteChoice> AskRomPalette(QWidget*) override {
        if (romPaletteAnswers.empty()) return std::nullopt;
        const RomPaletteChoice answer = romPaletteAnswers.front();
        romPaletteAnswers.pop_front();
        return answer;
    }
    std::optional<std::filesystem::path> AskFolder(QWidget*, const QString&) override {
        if (folderAnswers.empty()) return std::nullopt;
        const std::filesystem::path answer = folderAnswers.front();
        folderAnswers.pop_front();
        return answer;
    }
};

}  // namespace korvane::ui::testing
