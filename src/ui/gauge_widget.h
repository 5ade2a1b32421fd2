// The horizontal bar gauge of the progress window: black on white with the
// percentage in the middle, drawn in the colour opposite to what lies under
// it. State and percentage come from GaugeModel.
#pragma once

#include <QWidget>
#include <cstdint>

#include "app/gauge.h"

namespace korvane::ui {

class Gauge : public QWidget {
    Q_OBJECT

public:
    explicit Gauge(QWidget* parent = nullptr);

    const GaugeModel& Model() const { return model_; }

    // Both draw at once, inside the call, when what is shown changes: the
    // callers' loops do not return to the event loop while they run.
    // SetMaximum throws Error below 0 and keeps the old maximum.
    void SetMaximum(std::int32_t maximum);
    void SetProgress(std::int32_t progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GaugeModel model_;
};

}  // namespace korvane::ui
