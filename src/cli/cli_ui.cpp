/*
 * Looks up file paths stored beforehand and keeps a one-line progress bar on standard error. The
 * gauge follows the progress even while no bar is shown, and a shown bar is redrawn only when the
 * gauge reports a change. The bar rewrites its own line without a newline, so other text has to
 * erase it first, as Warn does.
 */
#include "cli/cli_ui.h"

#include <unistd.h>

#include <cstdio>

namespace korvane::cli {

CliUi::CliUi() : barEnabled_(::isatty(STDERR_FILENO) == 1) {}

std::optional<std::filesystem::path> CliUi::AskFileName(FileDialog dialog) {
    auto found = paths_.find(dialog);
    if (found == paths_.end()) return std::nullopt;
    return found->second;
}

bool CliUi::Confirm(const std::string&) { return confirmAnswer_; }

void CliUi::Warn(const std::string& text) {
    if (barShown_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "korvane-cli: warning: %s\n", text.c_str());
    if (barShown_) DrawBar();
    std::fflush(stderr);
}

void CliUi::SetProgressMax(std::int32_t maximum) {
    if (gauge_.SetMaximum(maximum) && barShown_) DrawBar();
}

void CliUi::ShowProgress() {
    if (!barEnabled_ || barShown_) return;
    barShown_ = true;
    DrawBar();
}

void CliUi::SetProgress(std::int32_t value) {
    if (gauge_.SetProgress(value) && barShown_) DrawBar();
}

void CliUi::HideProgress() {
    if (!barShown_) return;
    barShown_ = false;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

// Both divisions round down: 50% gives 20 marks and 99% gives 39, so the bar is full only at 100%.
void CliUi::DrawBar() {
    constexpr int kWidth = 40;
    const int percent = gauge_.Percent();
    const int filled = percent * kWidth / 100;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\rpacking [%s] %3d%%", bar, percent);
    std::fflush(stderr);
}

}  // namespace korvane::cli
