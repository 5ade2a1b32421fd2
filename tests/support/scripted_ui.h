// A stand-in for the window: dialogs answer from a script, everything the
// commands do to the user interface is recorded in order.
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/gauge.h"
#include "app/user_interface.h"

namespace korvane::testing {

// Answers are queued before a command runs, and what it did is read from the recording fields
// afterwards. Calls of several kinds share the events list, so a test can check their order, while
// the separate lists keep the bare values. KnownFileName, SetProgress and EnableMenuItem add no
// event, so their place among the other calls can't be read from it.
class ScriptedUi : public UserInterface {
public:
    // Answers for the next AskFileName of each dialog; none queued = cancel.
    std::map<FileDialog, std::deque<std::optional<std::filesystem::path>>> fileAnswers;
    std::deque<bool> confirmAnswers;  // none queued = No
    // What KnownFileName gives, as a script's arguments would; none = nothing.
    std::map<FileDialog, std::filesystem::path> knownFiles;

    std::vector<std::string> messages;
    std::vector<std::string> warnings;
    std::vector<std::string> questions;
    std::vector<FileDialog> dialogsAsked;
    std::vector<MenuItem> enabled;
    // The values as passed in, not as the gauge holds them; a new maximum does not clear them, so
    // several runs follow one another here.
    std::vector<std::int32_t> progressValues;
    std::vector<std::string> events;  // "max N", "show", "hide", "ask ...", "message ...", "warn ..."
    GaugeModel gauge;
    bool progressVisible = false;

    // Queueing nullopt scripts a cancel ahead of a later answer: nullopt and then a path make the
    // first ask cancel and the second succeed.
    void Answer(FileDialog dialog, std::optional<std::filesystem::path> path) {
        fileAnswers[dialog].push_back(std::move(path));
    }

    std::optional<std::filesystem::path> AskFileName(FileDialog dialog) override {
        dialogsAsked.push_back(dialog);
        // The event does not say which dialog it was; the nth "dialog" here belongs to the nth
        // entry of dialogsAsked.
        events.push_back("dialog");
        auto& queue = fileAnswers[dialog];
        if (queue.empty()) return std::nullopt;
        // A copy, because pop_front destroys the element that front refers to.
        auto answer = queue.front();
        queue.pop_front();
        return answer;
    }
    // Unlike a queued answer, a known name is not used up: each call gives the same path.
    std::optional<std::filesystem::path> KnownFileName(FileDialog dialog) override {
        const auto found = knownFiles.find(dialog);
        if (found == knownFiles.end()) return std::nullopt;
        return found->second;
    }
    void ShowMessage(const std::string& text) override {
        messages.push_back(text);
        events.push_back("message " + text);
    }
    void Warn(const std::string& text) override {
        warnings.push_back(text);
        events.push_back("warn " + text);
    }
    bool Confirm(const std::string& question) override {
        questions.push_back(question);
        events.push_back("ask " + question);
        if (confirmAnswers.empty()) return false;
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    void SetProgressMax(std::int32_t maximum) override {
        gauge.SetMaximum(maximum);
        events.push_back("max " + std::to_string(maximum));
    }
    void ShowProgress() override {
        progressVisible = true;
        events.push_back("show");
    }
    void SetProgress(std::int32_t value) override {
        gauge.SetProgress(value);
        progressValues.push_back(value);
    }
    void HideProgress() override {
        progressVisible = false;
        events.push_back("hide");
    }
    void EnableMenuItem(MenuItem item) override { enabled.push_back(item); }

    bool WasEnabled(MenuItem item) const {
        for (MenuItem m : enabled)
            if (m == item) return true;
        return false;
    }
};

}  // namespace korvane::testing
